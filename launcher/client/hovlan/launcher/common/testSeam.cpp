/*
 * Reads a bounded whole number from the environment and falls back to the caller's value.
 */
#include "hovlan/launcher/common/testSeam.h"

#include <cerrno>
#include <cstdlib>

int test_seam_ms(const char *variable, int lowest, int highest, int otherwise)
{
  const char *text = getenv(variable);
  if (!text || !*text) return otherwise;
  char *end = nullptr;
  errno = 0;
  const long ms = strtol(text, &end, 10);
  // errno catches a number too large for long, and *end catches trailing text such as "100ms".
  if (errno || *end || ms < lowest || ms > highest) return otherwise;
  return int(ms);
}
