/*
 * Formats printf-style messages and passes the finished text first to the library log, then to the
 * console: the hook when one is set, else stdout. tsUpdaterConsole takes ready text and skips both
 * formatting and log. The hook is atomic, so it can be set while other threads print.
 */
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "tessor2/base/tsLog.h"
#include "updater/tsUpdater.h"

namespace
{
std::atomic<TsUpdaterConsoleHook> g_consoleHook{nullptr};

std::string formatText(const char *format, va_list args)
{
  // The measuring call uses up the list it reads, so it gets a copy and args stays usable for the
  // second call. "%d%%" with 50 measures 3, needs 4 bytes with the terminator, and is cut back to
  // 3.
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0) return std::string();
  std::string text(size_t(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(size_t(length));
  return text;
}

void toConsole(const std::string &text, bool flush)
{
  // Loaded once, so a hook cleared meanwhile can't be null at the call. flush matters for stdout
  // alone.
  if (TsUpdaterConsoleHook hook = g_consoleHook.load())
  {
    hook(text.c_str());
    return;
  }
  std::fputs(text.c_str(), stdout);
  if (flush) std::fflush(stdout);
}

// The text of a non-empty format, to the library log; the console text follows it.
std::string logged(const char *format, va_list args)
{
  std::string text = formatText(format, args);
  tsLog("%s", text.c_str());
  return text;
}
} // namespace

void tsUpdaterSetConsoleHook(TsUpdaterConsoleHook hook)
{
  g_consoleHook.store(hook);
}

void tsUpdaterConsole(const char *text)
{
  if (text && *text) toConsole(text, false);
}

void tsUpdaterPrintLine(const char *format, ...)
{
  if (!format) return;
  std::string text;
  // An empty format still ends the console line but logs nothing.
  if (*format)
  {
    va_list args;
    va_start(args, format);
    text = logged(format, args);
    va_end(args);
  }
  toConsole(text + "\n", false);
}

void tsUpdaterPrint(const char *format, ...)
{
  if (!format || !*format) return;
  va_list args;
  va_start(args, format);
  const std::string text = logged(format, args);
  va_end(args);
  toConsole(text, false);
}

void tsUpdaterPrintFlush(const char *format, ...)
{
  if (!format || !*format) return;
  va_list args;
  va_start(args, format);
  const std::string text = logged(format, args);
  va_end(args);
  toConsole(text, true);
}
