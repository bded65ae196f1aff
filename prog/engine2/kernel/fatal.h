// Fatal-error path, orderly exit and the default assertion handler.
//
// report_fatal_error_at() (declared in debug.h, used by the fatal() macro) records the source position,
// captures the call stack, logs "FATAL ERROR:\n<file>,<line>:\n    <message>\n<call stack>" at level
// fatal, calls the hooks below and ends the process with exit code 1. Each hook is guarded: a fatal error
// raised inside a hook runs the rest of the path without calling that hook again. Threads failing at
// the same time each report their own position, message and call stack (the recorded position is
// written under the quit lock).
#pragma once

#include "engine2/kernel/debug.h"

// Called first, before the message is formatted.
extern void (*engine_pre_fatal_hook)();
// Appends program text at the end of the message: (end of message, room left, 0) -> characters added.
extern int (*engine_fatal_text_hook)(char *end, int room, int reserved);
// Called after the fatal line is logged with (message, call-stack text, file, line). true: go on and
// quit; false: report_fatal_error_at returns to its caller.
extern bool (*engine_fatal_hook)(const char *msg, const char *call_stack, const char *file, int line);
// Called last before the exit with ("FATAL ERROR", message, call-stack text).
extern void (*engine_fatal_box_hook)(const char *title, const char *msg, const char *call_stack);
// Called (first, then second) by the orderly exit and by the fatal path.
extern void (*engine_quit_hook1)();
extern void (*engine_quit_hook2)();

// Turns the quit lock on: from then on the first fatal error holds it until the process ends, so two
// simultaneous fatal errors are reported one after the other. Call once at start-up.
void init_quit_lock();

// Source position of the most recent fatal error ("<unknown>" and 0 before the first).
const char *get_fatal_file();
int get_fatal_line();

// Default assertion hook: formats "<assert|verify> failed in <file>:<line>,<func>() :\n\"<expr>\"" with the
// message, and raises a fatal error at the assertion's position (which does not return unless the fatal
// hook answers false). Returns false.
bool default_assertion_handler(bool verify, const char *file, int line, const char *func, const char *expr,
                               const char *fmt, const TalunSafeArg *args, int count);

// Orderly exit: unless code is -1, runs the quit hooks; logs "Exit with code <code>", flushes and closes
// the log files and the standard streams, and ends the process through exit() (static destructors run).
// An exit code of -1 reaches the parent as 255.
[[noreturn]] void quit_process(int code);
