/*
 * Sets up and tears down the surroundings of the updater's tests and reads back what the tested
 * code sent or started. The fixture points environment variables at loopback receivers and
 * temporary folders, then reloads the deployment and resets the global program state, which the
 * tests share. Started programs are replaced by shell scripts that leave a record file, while
 * counters and event records are decoded from the received bytes.
 */
#include "pravelTestSupport.h"

#include "pravel/stats.h"

#include "engine2/ioSys/dataBlock.h"

#include "tessor2/base/tsDeployment.h"
#include "tessor2/base/tsThread.h"

#include <json/reader.h>

#include <fstream>
#include <sstream>
#include <stdlib.h>
#include <sys/stat.h>

void write_stand_in(const std::string &path, const std::string &extra)
{
  const std::string record = path + ".record";
  std::ofstream script(path);
  // One field per line; the record appears whole (written aside, then renamed).
  script << "#!/bin/sh\n"
         << "{ echo \"cwd=$(pwd)\"; echo \"DMM_USER_ID=${DMM_USER_ID-<unset>}\"; "
         << "echo \"DMM_TOKEN=${DMM_TOKEN-<unset>}\"; echo \"arg=$0\"; for a in \"$@\"; do echo \"arg=$a\"; "
            "done; } > \""
         << record << ".tmp\"\n"
         << "mv \"" << record << ".tmp\" \"" << record << "\"\n"
         << extra << "\n";
  // Closing flushes the script, and Linux refuses to execute a file that is still open for
  // writing.
  script.close();
  chmod(path.c_str(), 0755);
}

bool read_record(const std::string &path, StandInRecord &record, int wait_ms)
{
  // Looks first and sleeps after, so a wait of 0 still gets one look; with 25 the looks come at 0,
  // 10, 20 and 30.
  for (int waited = 0;; waited += 10)
  {
    std::ifstream in(path + ".record");
    if (in)
    {
      // Cleared first, so a record object used twice does not gather the arguments of both starts.
      record = StandInRecord{};
      std::string line;
      while (std::getline(in, line))
      {
        // rfind with position 0 is a starts-with test. Variables recorded as "<unset>" are left
        // out of env, while one set to nothing is kept as an empty string.
        if (line.rfind("cwd=", 0) == 0)
          record.cwd = line.substr(4);
        else if (line.rfind("arg=", 0) == 0)
          record.argv.push_back(line.substr(4));
        else if (size_t eq = line.find('='); eq != std::string::npos && line.substr(eq + 1) != "<unset>")
          record.env[line.substr(0, eq)] = line.substr(eq + 1);
      }
      return true;
    }
    if (waited >= wait_ms) return false;
    tsSleep(10);
  }
}

namespace
{
std::string loopback_host(int port)
{
  return "127.0.0.1:" + std::to_string(port);
}
} // namespace

// The switches are saved here, before the body changes them; the members are built in declaration
// order, so statsd_ and runtime_ exist when their port and path are read.
PravelTest::PravelTest()
    : blkSwitches_{DataBlock::fatalIfFileMissing, DataBlock::fatalIfLoadFails, DataBlock::fatalIfWrongType,
                   DataBlock::fatalIfParamMissing},
      statsdHost_("VORNAK_STATSD_HOST", loopback_host(statsd_.port()).c_str()),
      eventLogHost_("VORNAK_EVENT_LOG_HOST", "http://127.0.0.1:1"), display_("DISPLAY", nullptr),
      waylandDisplay_("WAYLAND_DISPLAY", nullptr), runtimeDir_("XDG_RUNTIME_DIR", runtime_.path().c_str())
{
  DataBlock::fatalIfFileMissing = DataBlock::fatalIfLoadFails = false;
  DataBlock::fatalIfWrongType = DataBlock::fatalIfParamMissing = false;
  tsDeploymentReload();
  pravel::reset_state();
  pravel::ProgramState &st = pravel::state();
  st.exePath = folder_.file("tresk");
  st.launcherFolder = folder_.path();
  st.packageBlkPath = folder_.file("package.blk");
}

PravelTest::~PravelTest()
{
  // The destructor's body runs before any member is destroyed, so the receiver and the folders
  // still exist here.
  pravel::shutdown_stats();
  pravel::reset_state();
  tsDeploymentReload();
  // The indices follow the order of the constructor's initialiser list.
  DataBlock::fatalIfFileMissing = blkSwitches_[0];
  DataBlock::fatalIfLoadFails = blkSwitches_[1];
  DataBlock::fatalIfWrongType = blkSwitches_[2];
  DataBlock::fatalIfParamMissing = blkSwitches_[3];
}

std::vector<std::string> PravelTest::counters()
{
  // Passes the longer wait until a first counter has come; the loop ends at the first receive that
  // yields nothing. Results gather in counters_, so a later call returns the earlier ones again.
  while (auto datagram = statsd_.receive(counters_.empty() ? 1000 : 100))
  {
    const std::string prefix = "production.pravel.linux.";
    std::string name = *datagram;
    // "production.pravel.linux.start:1|c" becomes "start"; a datagram with another prefix or value
    // keeps that part, so it shows up in a comparison.
    if (name.rfind(prefix, 0) == 0) name = name.substr(prefix.size());
    if (name.size() > 4 && name.substr(name.size() - 4) == ":1|c") name.resize(name.size() - 4);
    counters_.push_back(name);
  }
  return counters_;
}

EventLogServer::EventLogServer()
    : host_("VORNAK_EVENT_LOG_HOST", ("http://" + loopback_host(server_.port())).c_str())
{
  // The reply is in place before the reload makes this server the event-log host.
  server_.reply("/obj", {.body = "ok"});
  tsDeploymentReload();
}

EventLogServer::~EventLogServer()
{
  tsDeploymentReload();
}

std::vector<Json::Value> EventLogServer::events(size_t count, int wait_ms)
{
  // Counts requests, not decoded records: bodies that fail to decode are dropped below, so fewer
  // than count may be returned.
  for (int waited = 0; server_.requests("/obj").size() < count && waited < wait_ms; waited += 10) tsSleep(10);
  std::vector<Json::Value> metas;
  for (const TestHttpRequest &r : server_.requests("/obj"))
  {
    const std::string &b = r.body;
    Json::Value meta;
    if (b.size() < 4) continue;
    // The length is little-endian: bytes 2C 01 00 00 give 44 + 256 = 300. The unsigned casts keep
    // bytes from 0x80 up from being sign-extended.
    const size_t len = size_t((unsigned char)b[0]) | size_t((unsigned char)b[1]) << 8 |
                       size_t((unsigned char)b[2]) << 16 | size_t((unsigned char)b[3]) << 24;
    // The subtraction cannot wrap, as shorter bodies were skipped above; a 10-byte body may
    // announce at most 6 bytes of JSON, and anything after them is ignored.
    if (len <= b.size() - 4 && Json::Reader().parse(b.substr(4, len), meta)) metas.push_back(meta);
  }
  return metas;
}
