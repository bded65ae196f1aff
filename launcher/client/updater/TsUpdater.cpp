#include "updater/TsUpdater.h"

#include <atomic>

#include "tessor2/session/ITessor2Session.h"

namespace
{
std::atomic<updater_internal::TsUpdaterFactory> g_factory{nullptr};
} // namespace

TsUpdater::TsUpdater(const TsUpdaterOptions &options) : options_(options) {}

TsUpdater::~TsUpdater()
{
  if (session_) session_->release();
}

// The sequence drives the downloader's project; it is set up here together with the downloader
// object. Until then no job can be set up, and a run ends after its options with exit code 2.
bool TsUpdater::init()
{
  return false;
}

bool TsUpdater::run()
{
  return false;
}

namespace updater_internal
{

void setUpdaterFactory(TsUpdaterFactory factory)
{
  g_factory.store(factory);
}

std::unique_ptr<TsUpdater> makeUpdater(const TsUpdaterOptions &options)
{
  if (TsUpdaterFactory factory = g_factory.load()) return factory(options);
  return std::make_unique<TsUpdater>(options);
}

} // namespace updater_internal
