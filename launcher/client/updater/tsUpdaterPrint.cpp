#include <cstdarg>
#include <cstdio>

#include "tessor2/base/tsLog.h"
#include "updater/tsUpdater.h"

namespace
{
// The text of a non-empty format, to the library log and to standard output.
void logAndPrint(const char *format, va_list args)
{
  va_list copy;
  va_copy(copy, args);
  tsLogV(format, copy);
  va_end(copy);
  std::vfprintf(stdout, format, args);
}
} // namespace

void tsUpdaterPrintLine(const char *format, ...)
{
  if (!format) return;
  if (*format)
  {
    va_list args;
    va_start(args, format);
    logAndPrint(format, args);
    va_end(args);
  }
  std::fputc('\n', stdout);
}

void tsUpdaterPrint(const char *format, ...)
{
  if (!format || !*format) return;
  va_list args;
  va_start(args, format);
  logAndPrint(format, args);
  va_end(args);
}

void tsUpdaterPrintFlush(const char *format, ...)
{
  if (!format || !*format) return;
  va_list args;
  va_start(args, format);
  logAndPrint(format, args);
  va_end(args);
  std::fflush(stdout);
}
