#include "gameLibs/breakpad/binder/binder.h"

#include "engine2/kernel/buildTime.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

namespace breakpad
{
namespace
{
// Year, month name, day, hour, minute and second of this build, without separators: "Jun 21 2018" and
// "22:12:15" give "2018Jun21221215".
String build_stamp()
{
  char month[4] = {};
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  sscanf(build_date(), "%3s %d %d", month, &day, &year);
  sscanf(build_time(), "%d:%d:%d", &hour, &minute, &second);
  char buf[32];
  snprintf(buf, sizeof(buf), "%d%s%02d%02d%02d%02d", year, month, day, hour, minute, second);
  return String(buf);
}
} // namespace

ProductInfo::ProductInfo()
    : Version("0.0.0.0"), ProductName("Unknown"), BuildID(build_stamp()), ReleaseChannel("dev"),
      CommandLine(aux_allocator)
{
  char buf[32];
  snprintf(buf, sizeof(buf), "%llu", (unsigned long long)time(nullptr));
  StartupTime = buf;
}

ProductInfo::ProductInfo(NoDefaults) : CommandLine(aux_allocator) {}

BinderConfig::BinderConfig() : extraFiles(aux_allocator) {}
} // namespace breakpad
