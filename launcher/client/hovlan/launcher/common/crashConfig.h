// The crash-report configuration the suite's programs share.
#pragma once

#include "gameLibs/breakpad/binder/binder.h"

#include <string>

// The binder's configuration of a program: dumps into the engine log's folder with the current log file
// attached, the sender "dumpsend" beside the executable (exePath), the deployment's crash_submit_url, the
// user agent given, not silent, no full dump, breakpoints handled and reported as hangs of the calling
// thread. The program adds its callbacks. Call after the log is open.
breakpad::BinderConfig program_crash_config(const char *userAgent, const std::string &exePath);
