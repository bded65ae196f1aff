// The page's debug output (console messages, failed loads) in the launcher's log.
#pragma once

#include <string>

// Writes one engine-log line at the debug level, "[sciter]%s %s %s": the subsystem word ("[tiscript]"
// for 3, the page script; "[dom]" for 0, the document; "[css(s)]" for any other value), the severity
// word ("INFO:" for 0, "WARNING:" for 1, "ERROR:" for any other value) and the text. UI thread.
void sciter_debug_output(int subsystem, int severity, const std::string &text);
