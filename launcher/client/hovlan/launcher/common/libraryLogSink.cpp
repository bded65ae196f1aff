/*
 * Forwards each line as an argument, not as the format, so a '%' in it is printed literally.
 */
#include "hovlan/launcher/common/libraryLogSink.h"

#include "engine2/kernel/debug.h"

void library_log_sink(const char *line)
{
  logmessage(LOGLEVEL_DEBUG, "%s", line);
}
