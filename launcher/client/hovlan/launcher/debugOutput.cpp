/*
 * Puts each page message into one log line; codes without their own word take the last, so 1, 5
 * gives "[css(s)] ERROR:".
 */
#include "hovlan/launcher/debugOutput.h"

#include "engine2/kernel/debug.h"

void sciter_debug_output(int subsystem, int severity, const std::string &text)
{
  const char *source = subsystem == 3 ? "[tiscript]" : subsystem == 0 ? "[dom]" : "[css(s)]";
  const char *level = severity == 0 ? "INFO:" : severity == 1 ? "WARNING:" : "ERROR:";
  logdbg("[sciter]%s %s %s", source, level, text.c_str());
}
