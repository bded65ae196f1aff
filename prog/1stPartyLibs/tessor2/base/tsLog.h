// The library log: one process-wide printf-style log whose lines go to one replaceable sink.
//
// tsLog adds nothing to a line (no time, level or prefix). Until a program installs its own sink,
// lines go to standard error. Any thread may log.
//
//   TsLogSink old = tsSetLogSink(my_sink);   // my_sink must be thread-safe (see tsLogNoLock)
//   tsLogAddNewline = false;                 // my_sink gets lines without a separate "\n"
//   tsLog("Downloading %s", url.c_str());
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>

#include "tessor2/base/tsCriticalSection.h"

// Receives one zero-terminated line. A sink may be called from two threads at once (tsLogNoLock
// does not take the log lock), so it must be thread-safe.
using TsLogSink = void (*)(const char *line);

// When set (the default), the sink receives a separate "\n" after every line.
extern std::atomic<bool> tsLogAddNewline;

// Serialises formatting, sink calls and sink replacement. Re-entrant, so a sink that logs on the
// same thread does not block.
extern TsCriticalSection tsLogLock;

// The initial sink: writes the line to standard error.
void tsLogStderrSink(const char *line);

// Formats a line with printf rules and hands it to the sink, holding tsLogLock. A line that formats
// to the empty text is dropped. Lines have no length limit.
void tsLog(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// tsLog with a prepared argument list.
void tsLogV(const char *fmt, va_list args);

// tsLog without taking tsLogLock: for the last line of a worker thread and for code that must not
// wait for the lock (the watchdog).
void tsLogNoLock(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Writes raw bytes as one cleaned line, holding tsLogLock: at most the first 1024 bytes, every byte
// below 32 turned into a space. Shorter blocks go out in one call (with "\n" appended when
// tsLogAddNewline is set); a block of 1024 bytes or more gives the 1024 cleaned bytes in one call,
// then "\n" (or an empty line when tsLogAddNewline is clear). A length of 0 writes nothing.
void tsLogRaw(const void *bytes, size_t length);

// Replaces the sink (nullptr silences the log) and returns the one it replaced. Takes effect for the
// next line; a line being emitted on another thread finishes with the old sink.
TsLogSink tsSetLogSink(TsLogSink sink);

// Hands a finished line to the sink (then "\n" when tsLogAddNewline is set); a null or empty line
// is dropped. Internal to the log; callers hold tsLogLock or accept unlocked delivery.
void tsLogEmit(const char *line);
