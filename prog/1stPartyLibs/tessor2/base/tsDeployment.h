// Deployment settings: where the web services of this deployment live, one value per role.
//
// Every program reads its service addresses from here instead of carrying host names of its own.
// Each role has a built-in default under the reserved ".invalid" domain (the failback address is a
// documentation address), so an unconfigured build never reaches a real host. A deployment
// overrides the defaults, in this order (later wins):
//   1. the BLK file named by the environment variable VORNAK_DEPLOYMENT_FILE, or else the file
//      "deployment.blk" beside the running executable, when it exists; its top-level string
//      parameters use the role keys below, and "trusted_web_host" may be repeated;
//   2. environment variables "VORNAK_" + the key in capitals (VORNAK_AUTH_HOST=...);
//      VORNAK_TRUSTED_WEB_HOSTS takes a comma-separated list.
// A host value is "name" or "name:port". Values are read once, on first use; tsDeploymentReload
// reads them again (tests point the roles at loopback servers this way).
//
//   std::string url = "https://" + tsDeploymentValue(TsDeployRole::Auth) + "/login.php";
//
// All functions are thread-safe.
#pragma once

#include <string>
#include <vector>

// File name of the deployment settings beside an executable.
inline constexpr char kDeploymentFileName[] = "deployment.blk";

enum class TsDeployRole
{
  Auth,           // "auth_host": authentication host of the account service
  Api,            // "api_host": account API host (short tokens)
  Purchase,       // "purchase_host": store and purchase host
  WebSite,        // "web_host": the deployment's web site
  PackageMaster,  // "package_master_host": package versions and manifests
  CdnConfig,      // "cdn_config_host": CDN configuration of the updater
  LauncherUpdate, // "launcher_update_host": update service of the self-updater
  Statsd,         // "statsd_host": statsd metrics collector (UDP)
  EventLog,       // "event_log_host": event-log collector of the self-updater
  CrashSubmit,    // "crash_submit_url": address the crash-report sender posts to
  FailbackIp,     // "failback_ip": second address for authentication requests
  DhtRouter,      // "dht_router": DHT bootstrap router ("name:port")
  LauncherUpdateCa, // "launcher_update_ca_bundle": CA bundle file that verifies the update service
                    // (empty: the system's trusted authorities)
  PortMapping,    // "port_mapping": "off" keeps UPnP and NAT-PMP off (closed networks, tests)
  TencentProxyLibrary, // "tencent_proxy_library": the Tencent client's local proxy library (a bare
                       // file name is looked for beside the executable)
  PackageCa,      // "package_ca_bundle": CA bundle file that verifies the package master and the CDN
                  // configuration hosts (empty: the system's trusted authorities)
  LocalDiscovery, // "local_discovery": "off" keeps BitTorrent local service discovery off (closed
                  // networks, tests)
  HttpLowSpeedLimit, // "http_low_speed_limit": bytes per second below which an HTTP transfer counts as
                     // stalled (1024)
  HttpLowSpeedTime,  // "http_low_speed_time": seconds a transfer may stay stalled before it ends (60)
  DownloadReportInterval, // "download_report_interval": seconds between the reports of a download that
                          // gets no new data (60; the first comes after at most 10 s without data)
  WebSeedRetry, // "web_seed_retry": seconds before a web seed that failed is tried again (30); a seed
                // that keeps failing waits twice as long after each failure, up to eight times this
  Count
};

// The setting key of a role ("auth_host", ...).
const char *tsDeploymentKey(TsDeployRole role);

// The current value of a role.
std::string tsDeploymentValue(TsDeployRole role);

// The value of a role as a whole number of at least 0; a value that is not one gives the role's
// built-in default (0 when that is not a number either).
long tsDeploymentNumber(TsDeployRole role);

// The CA bundle file that verifies the hosts of a service role: "package_ca_bundle" for the package
// master and the CDN configuration, "launcher_update_ca_bundle" for the update service; empty for every
// other role and when the deployment names none (the system's trusted authorities then verify).
std::string tsDeploymentCaBundle(TsDeployRole role);

// Host names (without port) that belong to this deployment and may receive the user's short-lived
// tokens in URLs opened in a browser: the "trusted_web_host" list when one is set, else the hosts of
// the web site, authentication, API and purchase roles.
std::vector<std::string> tsDeploymentTrustedWebHosts();

// True when host (a name, compared without letter case; a ":port" suffix is ignored) is one of
// tsDeploymentTrustedWebHosts.
bool tsDeploymentIsTrustedWebHost(const std::string &host);

// Forgets the values read so far; the next call reads the file and the environment again.
void tsDeploymentReload();

// Splits a host value "name:port" (a port of up to 65535 after the last ':') into its name and port;
// any other value is the whole name, with defaultPort.
void tsSplitHostPort(const std::string &value, int defaultPort, std::string &host, int &port);
