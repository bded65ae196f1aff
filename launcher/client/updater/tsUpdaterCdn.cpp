#include "updater/tsUpdaterCdn.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <strings.h>
#include <vector>

#include "engine2/kernel/debug.h"
#include "tessor2/base/TsJson.h"
#include "tessor2/base/tsDeployment.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsString.h"
#include "tessor2/base/tsUrl.h"
#include "tessor2/http/TspmasterGetFile.h"
#include "tessor2/downloader/ITessor2Downloader.h"
#include "updater/TsUpdaterOptions.h"
#include "updater/internal/CdnConf.h"
#include "updater/internal/runEnd.h"
#include "updater/internal/updaterGlobals.h"
#include "updater/internal/updaterProbes.h"
#include "updater/tsUpdater.h"

namespace updater_internal
{
namespace
{
// The largest answer of a driver request (a CDN configuration of a few seeds and trackers) taken.
constexpr size_t kMaxAnswerBytes = size_t(1) << 20;

// A threshold as the loader takes it: negative values count as 0.
uint32_t threshold(int64_t value)
{
  return static_cast<uint32_t>(std::clamp<int64_t>(value, 0, INT32_MAX));
}

// True when the URL has one of the schemes (compared without letter case) and a host.
bool hasScheme(const std::string &url, std::initializer_list<const char *> schemes)
{
  const std::string scheme = tsUrlGetScheme(url);
  if (url.compare(scheme.size(), 3, "://") != 0 || tsUrlGetHost(url).empty()) return false;
  return std::any_of(schemes.begin(), schemes.end(),
                     [&](const char *s) { return strcasecmp(scheme.c_str(), s) == 0; });
}

// Adds the URL to the set when its scheme is one the downloader may be pointed at from outside.
void addAddress(std::set<std::string> &to, const std::string &url,
                std::initializer_list<const char *> schemes)
{
  if (hasScheme(url, schemes))
    to.insert(url);
  else
    tsLog("CDN address %s ignored", url.c_str());
}

// The first bytes of an answer, for a reason that says what came instead of a configuration: printable
// ASCII kept, any other byte shown as '?', at most 40 of them.
std::string answerStart(const std::vector<uint8_t> &body)
{
  constexpr size_t kShown = 40;
  std::string text;
  for (size_t i = 0; i < body.size() && i < kShown; i++)
    text += body[i] >= 0x20 && body[i] < 0x7f ? char(body[i]) : '?';
  return body.size() > kShown ? text + "..." : text;
}

// Why an answer that the JSON reader could not read (parsed false) or read as no object is no CDN
// configuration.
std::string unreadableReason(const std::vector<uint8_t> &body, bool parsed)
{
  if (body.empty()) return "the answer is empty";
  const std::string what = parsed ? "the answer is not a JSON object" : "the answer is not JSON";
  return what + " (it begins with \"" + answerStart(body) + "\")";
}

void addTrackerTexts(IUpdaterLoader &loader, const std::set<std::string> &urls)
{
  if (urls.empty()) return;
  std::vector<const char *> texts;
  for (const std::string &url : urls) texts.push_back(url.c_str());
  loader.addTrackers(texts.data(), static_cast<uint32_t>(texts.size()));
}
} // namespace

std::string cdnConfUrl()
{
  return "https://" + tsDeploymentValue(TsDeployRole::CdnConfig) + "/launcher/cdn_conf.php";
}

bool HttpReq::fetch(const std::string &url, const TsHttp::Fields &fields, bool get)
{
  TsHttp &client = TsHttp::instance();
  const TsHttp::RequestId request =
      get ? client.get(url, fields, this, kMaxAnswerBytes) : client.post(url, fields, this, kMaxAnswerBytes);
  if (request == TsHttp::RequestId::none) return false;
  TsEvent *events[] = {&done, &updaterStopEvent};
  // A request that was not performed because of a stop counts as stopped, not as finished.
  if (TsEvent::waitAny(events, 2, -1) == 0) return !skipped_;
  // Stopped: the request still reports to this object until its onFinish, so wait for that.
  client.cancel(request);
  done.wait(-1);
  return false;
}

bool HttpReq::onStart(const std::string &)
{
  if (!updaterStopEvent.isSet()) return true;
  skipped_ = true;
  return false;
}

void HttpReq::onError(const std::string &url, int code)
{
  const std::string reason = tsHttpFailureText(code, httpStatus_);
  reportError(UPDATER_ERROR_HTTP, reason.c_str(),
              "An error occured: " + url + " failed (HTTP client error " + std::to_string(code) + ": " +
                  reason + ")");
}

void HttpReq::onHttpStatus(const std::string &, int status)
{
  httpStatus_ = status;
}

void HttpReq::onFinish(const std::string &)
{
  done.set();
}

void CdnConf::onDone(const std::string &url, const std::vector<uint8_t> &body)
{
  // The reader is lenient (it skips bytes that start no value): an answer it reads as no object (an
  // error page, garbage) is no configuration either, and says why as one that it cannot read at all.
  TsJson json;
  const bool parsed = json.parse(body.data(), body.size());
  if (!parsed || !json.result.isDict())
  {
    const std::string reason = unreadableReason(body, parsed);
    tsLog("Couldn't parse answer of %s: %s", url.c_str(), reason.c_str());
    reportError(UPDATER_ERROR_HTTP,
                ("the CDN configuration at " + tsDeploymentValue(TsDeployRole::CdnConfig) +
                 " could not be read: " + reason)
                    .c_str(),
                "An error occured: the CDN configuration " + url + " could not be read (" + reason + ")");
    return;
  }
  const TsParserVal &root = json.result;
  const std::string status = root.findMember("status").toString();
  if (status != "OK")
  {
    const std::string error = root.findMember("error").toString();
    tsLog("CDN config error: %s (%s)", error.c_str(), status.c_str());
    refusal = "the CDN configuration answered: " + (error.empty() ? std::string("no error text") : error) +
              " (" + (status.empty() ? std::string("no status") : status) + ")";
    return;
  }
  // Seeds and trackers reach the downloader and, through it, libcurl and the BitTorrent session:
  // only network schemes are taken from the answer, never file:// or the like.
  for (const TsParserVal &t : root.findMember("trackers").getArray())
    addAddress(trackers, t.toString(), {"http", "https", "udp"});
  for (const TsParserVal &s : root.findMember("high_seeds").getArray())
    addAddress(highSeeds, s.toString(), {"http", "https"});
  for (const TsParserVal &s : root.findMember("seeds").getArray())
  {
    const std::string seed = s.findMember("url").toString();
    if (seed.empty()) continue;
    const int tier = static_cast<int>(std::clamp<int64_t>(s.findMember("tier").getInt(), 1, INT_MAX));
    addAddress(seeds[tier], seed, {"http", "https"});
  }
  std::erase_if(seeds, [](const auto &tier) { return tier.second.empty(); });
  speedMin = threshold(root.findMember("speed_min").getInt());
  speedGood = threshold(root.findMember("speed_good").getInt());
  accepted = true;
}

} // namespace updater_internal

// The run's downloader reaches the set-up through this adapter; instantiating it here checks that
// the downloader's operations keep the signatures the set-up calls.
template class UpdaterLoaderOf<ITessor2Downloader>;

using namespace updater_internal;

bool tsUpdaterFindLocalPeer(const std::shared_ptr<IUpdaterLoader> &loader, const std::string &peer, int port)
{
  if (!loader || peer.empty() || port < 0 || port > 65535) return false;
  if (port != 0)
    updaterProbePool.add(UpdaterProbe::findP2pPeer(loader, peer, static_cast<uint16_t>(port)));
  else
    updaterProbePool.add(UpdaterProbe::findHttpPeer(loader, peer));
  return true;
}

bool tsUpdaterSetupTsload(const TsUpdaterOptions &options, const std::shared_ptr<IUpdaterLoader> &loader,
                          std::string *refusal)
{
  if (refusal) refusal->clear();
  if (!loader) return false;
  addTrackerTexts(*loader, options.trackers);

  for (const std::string &peer : options.p2p_peers)
  {
    if (peer.empty()) continue;
    const std::vector<std::string> parts = tsSplitBy(peer, ":");
    if (parts.size() < 2)
    {
      logdbg("Warning: incorrect peer: \"%s\", valid format is <hostname>:<port>", peer.c_str());
      continue;
    }
    // A port the loader cannot take (above 65535 or negative) would otherwise wrap to another one.
    const int port = std::atoi(parts[1].c_str());
    if (port > 0 && port <= 65535) tsUpdaterFindLocalPeer(loader, parts[0], port);
  }
  for (const std::string &peer : options.http_peers)
    if (!peer.empty()) updaterProbePool.add(UpdaterProbe::findHttpPeer(loader, peer));
  if (!options.dev_tracker.empty())
    updaterProbePool.add(UpdaterProbe::findTracker(loader, options.dev_tracker));

  CdnConf conf;
  const TsHttp::Fields fields{{"proj", options.project}, {"tag", options.tag}};
  if (!conf.fetch(cdnConfUrl(), fields, true))
  {
    if (!localPeerThresholdsSet)
      loader->setSpeedThresholds(threshold(options.min_speed), threshold(options.desired_speed));
    return false;
  }
  if (refusal) *refusal = conf.refusal;
  addTrackerTexts(*loader, conf.trackers);
  for (const auto &[tier, urls] : conf.seeds)
    for (const std::string &url : urls) loader->addHttpSeed(url.c_str(), tier);
  for (const std::string &url : conf.highSeeds) loader->addHighBandSeed(url.c_str());
  if (!localPeerThresholdsSet)
  {
    // Without an accepted answer the options' thresholds apply, as after a stopped request.
    if (conf.accepted)
      loader->setSpeedThresholds(conf.speedMin, conf.speedGood);
    else
      loader->setSpeedThresholds(threshold(options.min_speed), threshold(options.desired_speed));
  }
  return true;
}
