/*
 * Stores a single record, so a newly failed version replaces the one before, and turns it into a
 * remaining wait; a record that doesn't parse means no wait.
 */
#include "pravel/failedUpdate.h"

#include "tessor2/base/tsFile.h"

#include <cstdlib>
#include <vector>

namespace pravel
{
bool remember_failed_version(const std::string &path, const std::string &version, int64_t now)
{
  return tsWriteTextFile(path, version + "\n" + std::to_string(now) + "\n", TsWriteMode::Atomic);
}

int64_t failed_version_wait(const std::string &path, const std::string &version, int64_t now)
{
  std::vector<uint8_t> bytes;
  if (!tsReadFile(path, bytes)) return 0;
  const std::string text(bytes.begin(), bytes.end());
  const size_t lineEnd = text.find('\n');
  // The whole first line must match, so a record of 1.2.10 doesn't hold back 1.2.1.
  if (lineEnd == std::string::npos || text.compare(0, lineEnd, version) != 0) return 0;
  const char *timeText = text.c_str() + lineEnd + 1;
  char *end = nullptr;
  const long long failedAt = std::strtoll(timeText, &end, 10);
  if (end == timeText || (*end != '\n' && *end != 0)) return 0;
  if (failedAt > now || now - failedAt >= FAILED_VERSION_RETRY_SECONDS) return 0;
  // Failed at 1000, now 4600: 86400 - 3600 leaves 82800 seconds.
  return FAILED_VERSION_RETRY_SECONDS - (now - failedAt);
}
} // namespace pravel
