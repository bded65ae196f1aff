/*
 * Gives the web-process extension a limited time and number of process starts to report in. arm()
 * begins the wait and reportedIn() ends it; a timeout, a page shown too early or too many process
 * ends lead to fail(), which is final: afterwards arm() does nothing and restartAllowed() answers
 * false.
 */
#include "hovlan/pageHost/internal/ExtensionWatch.h"

ExtensionWatch::ExtensionWatch(int limitMs, std::function<void(const std::string &why)> failed)
    : limitMs_(limitMs), failedCallback_(std::move(failed))
{
}

ExtensionWatch::~ExtensionWatch()
{
  stopTimer();
}

void ExtensionWatch::arm()
{
  if (failed_ || waiting_) return;
  waiting_ = true;
  starts_ = 1;
  timer_ = g_timeout_add(guint(limitMs_), onLimit, this);
}

void ExtensionWatch::reportedIn()
{
  waiting_ = false;
  stopTimer();
}

bool ExtensionWatch::restartAllowed() const
{
  return !failed_ && (!waiting_ || starts_ < MAX_STARTS);
}

// An end during the wait adds a start under the timer already running; an end after reportedIn()
// begins a new wait at one start.
bool ExtensionWatch::processEnded()
{
  if (!restartAllowed())
  {
    if (!failed_)
      fail("its web process ended " + std::to_string(starts_) + " times before the page's channel opened");
    return false;
  }
  if (waiting_)
    starts_++;
  else
    arm();
  return true;
}

void ExtensionWatch::pageLoaded()
{
  if (waiting_)
    fail("the page was shown without it (its web process could not load it, or it never reported in)");
}

void ExtensionWatch::fail(const std::string &why)
{
  waiting_ = false;
  failed_ = true;
  stopTimer();
  if (failedCallback_) failedCallback_(why);
}

void ExtensionWatch::stopTimer()
{
  if (timer_) g_source_remove(timer_);
  timer_ = 0;
}

gboolean ExtensionWatch::onLimit(gpointer data)
{
  auto *self = static_cast<ExtensionWatch *>(data);
  // Cleared before fail(), so its stopTimer() leaves this source to G_SOURCE_REMOVE.
  self->timer_ = 0;
  self->fail("the page's channel did not open within " + std::to_string(self->limitMs_ / 1000) + " s");
  return G_SOURCE_REMOVE;
}
