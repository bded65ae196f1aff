/*
 * Resolves each deployment role to a string by layering built-in defaults, a settings file and
 * environment variables, then answers lookups from that cached result. The getters take gLock and
 * go through current(), which does the layering on the first call and after a reload. Numeric and
 * CA bundle lookups build on tsDeploymentValue, so they hold no lock themselves. Results are
 * handed out as copies, so a later reload does not disturb a caller.
 */
#include "tessor2/base/tsDeployment.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <strings.h>

#include "engine2/ioSys/dataBlock.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsSysPath.h"

namespace
{
struct RoleRow
{
  const char *key;
  const char *defaultValue;
};

// One row per role, in the order of TsDeployRole.
constexpr RoleRow kRoles[] = {
  {"auth_host", "auth.vornak.invalid"},
  {"api_host", "api.vornak.invalid"},
  {"purchase_host", "store.vornak.invalid"},
  {"web_host", "www.vornak.invalid"},
  {"package_master_host", "packages.vornak.invalid"},
  {"cdn_config_host", "cdn.vornak.invalid"},
  {"launcher_update_host", "update.vornak.invalid"},
  {"statsd_host", "statsd.vornak.invalid"},
  {"event_log_host", "eventlog.vornak.invalid"},
  {"crash_submit_url", "https://crash.vornak.invalid/submit"},
  {"failback_ip", "192.0.2.1"},
  {"dht_router", "dht.vornak.invalid:6881"},
  {"launcher_update_ca_bundle", ""},
  {"port_mapping", "on"},
  {"tencent_proxy_library", "libTenProxy.so"},
  {"package_ca_bundle", ""},
  {"local_discovery", "on"},
  {"http_low_speed_limit", "1024"},
  {"http_low_speed_time", "60"},
  {"download_report_interval", "60"},
  {"web_seed_retry", "30"},
};
// Only the number of rows is checked here, not their order. A new role needs its row at the same
// position as its enumerator, because roles index this table directly.
static_assert(sizeof(kRoles) / sizeof(kRoles[0]) == static_cast<size_t>(TsDeployRole::Count));

constexpr const char *kTrustedKey = "trusted_web_host";

struct Values
{
  bool loaded = false;
  std::string role[static_cast<size_t>(TsDeployRole::Count)];
  std::vector<std::string> trusted;
};

// Guards gValues. The mutex is not recursive, so code holding it must call current() and not one
// of the public getters.
std::mutex gLock;
Values gValues;

// Only a to z are changed, so "auth_host" becomes "VORNAK_AUTH_HOST".
std::string envName(const char *key)
{
  std::string name = "VORNAK_";
  for (const char *p = key; *p; ++p)
    name += static_cast<char>(*p >= 'a' && *p <= 'z' ? *p - 'a' + 'A' : *p);
  return name;
}

std::string settingsFile()
{
  const char *named = getenv("VORNAK_DEPLOYMENT_FILE");
  if (named && *named)
    return named;
  std::string exe = tsGetExePath();
  if (exe.empty())
    return {};
  return tsSysPathJoin(tsSysPathGetParent(exe), kDeploymentFileName);
}

// Reads the settings file into v; a missing file is not an error, a broken one is logged and skipped.
void readFile(Values &v)
{
  std::string path = settingsFile();
  if (path.empty() || !tsPathExists(path))
    return;
  std::vector<uint8_t> bytes;
  DataBlock blk;
  if (!tsReadFile(path, bytes) ||
      !blk.loadTextBytes(reinterpret_cast<const char *>(bytes.data()), static_cast<int>(bytes.size()),
                         path.c_str()))
  {
    tsLog("Couldn't read deployment settings %s", path.c_str());
    return;
  }
  for (size_t i = 0; i < std::size(kRoles); ++i)
  {
    // An empty value counts as not given, so a file cannot blank out a default; readEnvironment
    // applies the same rule.
    const char *value = blk.getStr(kRoles[i].key, nullptr);
    if (value && *value)
      v.role[i] = value;
  }
  int nameId = blk.getNameId(kTrustedKey);
  // Passing the last index back to findParam moves on to the next repetition of the key, and a
  // negative index ends the loop. Parameters of another type and empty strings are skipped.
  for (int i = nameId < 0 ? -1 : blk.findParam(nameId); i >= 0; i = blk.findParam(nameId, i))
    if (blk.getParamType(i) == DataBlock::TYPE_STRING && *blk.getStr(i))
      v.trusted.push_back(blk.getStr(i));
}

void readEnvironment(Values &v)
{
  for (size_t i = 0; i < std::size(kRoles); ++i)
  {
    const char *value = getenv(envName(kRoles[i].key).c_str());
    if (value && *value)
      v.role[i] = value;
  }
  const char *list = getenv("VORNAK_TRUSTED_WEB_HOSTS");
  if (list && *list)
  {
    // The environment list replaces the names from the file and does not add to them. If it holds
    // nothing but commas, the list stays empty and current() falls back to the role hosts.
    v.trusted.clear();
    std::string all = list;
    for (size_t start = 0; start <= all.size();)
    {
      size_t end = all.find(',', start);
      if (end == std::string::npos)
        end = all.size();
      // Empty items are dropped: "a,,b" gives "a" and "b". After the last item start becomes size
      // + 1, which ends the loop.
      if (end > start)
        v.trusted.push_back(all.substr(start, end - start));
      start = end + 1;
    }
  }
}

// The host part of "name" or "name:port" (an IPv6 literal in brackets keeps its brackets).
std::string hostOnly(const std::string &value)
{
  if (!value.empty() && value[0] == '[')
  {
    // Colons inside the brackets belong to the address, so "[::1]:8080" gives "[::1]".
    size_t close = value.find(']');
    return close == std::string::npos ? value : value.substr(0, close + 1);
  }
  size_t colon = value.find(':');
  return colon == std::string::npos ? value : value.substr(0, colon);
}

// The unused parameter makes callers show that they hold gLock. The returned reference may be used
// only while that lock is held.
const Values &current(std::unique_lock<std::mutex> &)
{
  if (!gValues.loaded)
  {
    // The values are assembled in a local object and moved over at the end, so an exception on the
    // way leaves gValues unloaded and the next call starts afresh.
    Values v;
    for (size_t i = 0; i < std::size(kRoles); ++i)
      v.role[i] = kRoles[i].defaultValue;
    readFile(v);
    readEnvironment(v);
    // This must follow both readers, so that the fallback picks up overridden role hosts and not
    // just the defaults. Ports are stripped afterwards for either source.
    if (v.trusted.empty())
      for (TsDeployRole r : {TsDeployRole::WebSite, TsDeployRole::Auth, TsDeployRole::Api, TsDeployRole::Purchase})
        v.trusted.push_back(v.role[static_cast<size_t>(r)]);
    for (std::string &host : v.trusted)
      host = hostOnly(host);
    v.loaded = true;
    gValues = std::move(v);
  }
  return gValues;
}
} // namespace

const char *tsDeploymentKey(TsDeployRole role)
{
  size_t i = static_cast<size_t>(role);
  return i < std::size(kRoles) ? kRoles[i].key : "";
}

std::string tsDeploymentValue(TsDeployRole role)
{
  size_t i = static_cast<size_t>(role);
  if (i >= std::size(kRoles))
    return {};
  std::unique_lock<std::mutex> lock(gLock);
  return current(lock).role[i];
}

std::string tsDeploymentCaBundle(TsDeployRole role)
{
  switch (role)
  {
  case TsDeployRole::PackageMaster:
  case TsDeployRole::CdnConfig:
    return tsDeploymentValue(TsDeployRole::PackageCa);
  case TsDeployRole::LauncherUpdate:
    return tsDeploymentValue(TsDeployRole::LauncherUpdateCa);
  default:
    return {};
  }
}

long tsDeploymentNumber(TsDeployRole role)
{
  const auto number = [](const std::string &text, long &out)
  {
    // strtol would turn empty text into 0 without an error, so it is refused first. The later test
    // rejects trailing text ("60s"), overflow and negative numbers.
    if (text.empty()) return false;
    char *end = nullptr;
    errno = 0;
    const long value = strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < 0) return false;
    out = value;
    return true;
  };
  long value = 0;
  // With "http_low_speed_limit" set to "1k", parsing stops at the 'k' and the default 1024 is
  // returned. A role whose default is a host name ends at 0.
  if (number(tsDeploymentValue(role), value)) return value;
  const size_t i = static_cast<size_t>(role);
  return i < std::size(kRoles) && number(kRoles[i].defaultValue, value) ? value : 0;
}

std::vector<std::string> tsDeploymentTrustedWebHosts()
{
  std::unique_lock<std::mutex> lock(gLock);
  return current(lock).trusted;
}

bool tsDeploymentIsTrustedWebHost(const std::string &host)
{
  std::string name = hostOnly(host);
  // A list entry such as ":80" is reduced to an empty name, and without this check an empty host
  // would match it.
  if (name.empty())
    return false;
  std::unique_lock<std::mutex> lock(gLock);
  for (const std::string &trusted : current(lock).trusted)
    if (strcasecmp(trusted.c_str(), name.c_str()) == 0)
      return true;
  return false;
}

void tsDeploymentReload()
{
  std::lock_guard<std::mutex> lock(gLock);
  gValues = Values{};
}

void tsSplitHostPort(const std::string &value, int defaultPort, std::string &host, int &port)
{
  host = value;
  port = defaultPort;
  // Taking the last colon lets "[::1]:80" split into "[::1]" and 80, while "[::1]" stays whole
  // because ']' is not a digit.
  size_t colon = host.rfind(':');
  if (colon == std::string::npos || colon + 1 >= host.size())
    return;
  int p = 0;
  for (size_t i = colon + 1; i < host.size(); i++)
  {
    // The limit is tested after every digit, so p stays small enough never to overflow an int.
    // Leaving early keeps the full name and defaultPort set above.
    if (host[i] < '0' || host[i] > '9' || (p = p * 10 + (host[i] - '0')) > 65535)
      return;
  }
  port = p;
  host.resize(colon);
}
