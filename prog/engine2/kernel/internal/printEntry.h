// The print entry of the engine log and the fatal path: how a message format and its arguments become
// text. Not a public interface.
#pragma once

struct TalunSafeArg;

// Formats fmt into buf (of size bytes, terminated when size > 0) and returns the characters written.
// A count of 0 or more formats args[0..count) with TalunSafeArg::print_fmt. A negative count means no
// arguments, except in the agent's engine (VN_ENGINE_AGENT), where it means that args points at the
// caller's C va_list (a copy is used, so the caller's list is left as it was), formatted with the C
// library's printf rules.
int engine_print_entry(char *buf, int size, const char *fmt, const TalunSafeArg *args, int count);

// The characters engine_print_entry would write into a large enough buffer; for a va_list, which
// cannot be measured without formatting, 128 KiB.
int engine_print_entry_len(const char *fmt, const TalunSafeArg *args, int count);
