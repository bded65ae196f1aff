// Routes the library log (tsLog) into the engine log.
#pragma once

// A TsLogSink: writes the line as one engine-log record at the debug level with the format "%s".
// Installed with tsSetLogSink at start-up, which then clears tsLogAddNewline. Thread-safe.
void library_log_sink(const char *line);
