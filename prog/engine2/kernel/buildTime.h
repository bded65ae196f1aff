// When this build of the engine was compiled, as the compiler's date and time macros give it. Both
// live in one small source of their own: a source that names those macros gives a new object at each
// build, which a compile cache never serves (ccache also searches the headers a source includes for
// the macros' names, comments included, so they are not spelled out here).
#pragma once

// The compile date, "Mmm dd yyyy" ("Jun 21 2018").
const char *build_date();
// The compile time, "hh:mm:ss" ("22:12:15").
const char *build_time();
