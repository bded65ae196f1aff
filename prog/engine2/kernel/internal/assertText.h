// Internal: the text of a failed check, shared by the default assertion handlers of fatal.cpp and
// fatalSeam.cpp.
#pragma once

// Writes "<assert|verify> failed in <file>:<line>,<func>() :\n\"<expr>\"" followed by "\n\n<fmt>" when a
// message format is given, and "\n", into buf (cut at size - 1, always terminated for size > 0). With
// escape set, every '%' of the file, function and expression is doubled so that the text can serve as
// the format of the check's own arguments; the message format is kept as it is. Returns the length the
// whole text needs, as snprintf does.
int format_assert_text(char *buf, int size, bool verify, const char *file, int line, const char *func,
                       const char *expr, const char *fmt, bool escape);
