/*
 * Returns static string literals, stamped when this source is compiled, not when the program is
 * linked.
 */
#include "engine2/kernel/buildTime.h"

const char *build_date()
{
  return __DATE__;
}

const char *build_time()
{
  return __TIME__;
}
