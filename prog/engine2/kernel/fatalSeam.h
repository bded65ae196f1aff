// The two entry points through which engine code reports a fatal error or a failed assertion. Code that
// cannot depend on the full fatal path (the allocators, the containers) calls through these pointers.
// The defaults below write the message to stderr and end the process; the fatal-error module points
// them at the complete fatal path.
#pragma once

struct TalunSafeArg;

// Raises a fatal error at file:line with a message formatted from fmt and args. With quit set the
// process ends; the handler returns only when a fatal hook lets the program continue.
using engine_fatal_fn = void (*)(const char *file, int line, bool quit, const char *fmt,
                                 const TalunSafeArg *args, int count);
extern engine_fatal_fn engine_fatal_handler;

// Reports a failed assertion (verify true for a verify check). fmt may be null. A true answer asks the
// caller to break into the debugger.
using engine_assert_fn = bool (*)(bool verify, const char *file, int line, const char *func, const char *expr,
                                  const char *fmt, const TalunSafeArg *args, int count);
extern engine_assert_fn engine_assertion_hook;

// Default fatal handler: writes "FATAL ERROR: file,line: message" to stderr and ends the process with
// exit code 1 (255 when quit is false).
void default_engine_fatal(const char *file, int line, bool quit, const char *fmt, const TalunSafeArg *args,
                          int count);
// Default assertion hook: formats a short description of the failed check and raises a fatal error
// with it through engine_fatal_handler; returns false.
bool default_engine_assert(bool verify, const char *file, int line, const char *func, const char *expr,
                           const char *fmt, const TalunSafeArg *args, int count);

// Calls engine_assertion_hook (when set) for a failed check and breaks into the debugger when it asks.
void engine_report_assert(bool verify, const char *file, int line, const char *func, const char *expr,
                          const char *fmt = nullptr, const TalunSafeArg *args = nullptr, int count = 0);
