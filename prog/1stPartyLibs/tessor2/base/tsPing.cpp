/*
 * Sends echo requests to one host through a replaceable seam that supplies name resolution and the
 * echo itself. The seam pointer is the only state shared between calls, and a ping loads it once,
 * so a swap during a ping affects only later ones. A failed resolution skips the echo loop but
 * still reaches the closing log line.
 */
#include "tessor2/base/tsPing.h"

#include "tessor2/base/internal/tsPingSeam.h"
#include "tessor2/base/tsLog.h"

#include <atomic>

namespace
{
std::atomic<const ts_internal::PingSeam *> gSeam{nullptr};
constexpr int kEchoTimeoutMs = 1500;
constexpr int kMaxTimeouts = 4;
} // namespace

void ts_internal::set_ping_seam(const PingSeam *seam)
{
  // Only the pointer is kept, so the seam must outlive every ping that may use it; null brings
  // back the system seam.
  gSeam.store(seam);
}

bool tsPingHost(const char *host)
{
  using ts_internal::EchoOutcome;
  const ts_internal::PingSeam *seam = gSeam.load();
  if (!seam) seam = &ts_internal::system_ping_seam();
  if (!host) host = "";

  bool result = false;
  in_addr addr{};
  if (const int err = seam->resolve(host, &addr); err != 0)
    tsLog("Couldn't resolve host %s; error #%d", host, err);
  else
  {
    for (int timeouts = 0;;)
    {
      const ts_internal::EchoResult r = seam->echo(addr, kEchoTimeoutMs);
      if (r.outcome == EchoOutcome::OpenFailed)
      {
        tsLog("Couldn't open an ICMP request to %s error #%d", host, r.code);
        break;
      }
      if (r.outcome == EchoOutcome::Reply)
      {
        // A reply carrying a nonzero code ends the loop too, but counts as failure.
        result = r.code == 0;
        if (!result) tsLog("Ping error status %d", r.code);
        break;
      }
      if (r.outcome == EchoOutcome::Timeout)
      {
        // The fourth time-out in a row ends it: four attempts in all.
        if (++timeouts == kMaxTimeouts)
        {
          tsLog("Couldn't ping %s due to 3 recurring timeouts", host);
          break;
        }
        continue;
      }
      tsLog("Couldn't ping %s, error#%d", host, r.code);
      break;
    }
  }
  tsLog("Ping to %s: %d", host, result ? 1 : 0);
  return result;
}
