// The background update manager: the launcher's page asks for a game to be kept up to date in the
// background (or no longer), and one worker thread carries the requests out, one at a time, in the
// order they came, off the UI thread.
//
//   BgUpdateRoutine manager;                       // one per launcher, lives until shutdown
//   BgUpdateRequest r;
//   r.enable = bg_update_enable_arg(args[0]);
//   r.project = args[1].toString();
//   ...
//   r.onDone = [fn](const std::string &whyNot) { page.invoke(fn, ...); };   // on the worker, always
//   manager.request(std::move(r));
//   ...
//   manager.stop();                                // at shutdown: the queued work ends first
#pragma once

#include "hovlan/launcher/common/scriptValue.h"
#include "tessor2/base/tsThread.h"

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// One request of the page.
struct BgUpdateRequest
{
  bool enable = true;
  std::string project;
  std::string tag;
  // The game folder; empty: the launcher executable's folder.
  std::string folder;
  // The launcher configuration's language, taken when the request was made; empty: none.
  std::string language;
  // The environment the agent starts with ("NAME=value" entries).
  std::vector<std::string> environment;
  // Called on the worker thread once the request has been dealt with, whatever the outcome: with an
  // empty text when it was carried out, otherwise with why not, as the page says it to the player. May
  // be empty.
  std::function<void(const std::string &whyNot)> onDone;
};

// The enable argument of a request: a boolean's or an integer's value (non-zero is true); true for any
// other kind (undefined included).
bool bg_update_enable_arg(const ScriptValue &value);

// Carries one request out on the calling thread: enable registers the game with the agent
// (tsAgentAddTarget with the project, folder, tag, no parameters, the language and the environment),
// unless the folder holds a '\\', which the game updater refuses ("Background updates of %s not
// enabled: the game folder %s holds a backslash ..."); disable unregisters it (tsAgentRemoveTarget);
// then onDone, with the refusal (kBgUpdateRefusedText), the failure and its reason
// (bg_update_not_on_text, bg_update_not_off_text) or an empty text.
void bg_update_perform(const BgUpdateRequest &request);

// Why a request was not carried out, as the page shows it.
inline constexpr char kBgUpdateRefusedText[] =
    "Background updates are not available for this game: the name of its folder holds a backslash "
    "('\\'), which the game updater cannot work with. Move the game to a folder without one.";
inline constexpr char kBgUpdateClosingText[] =
    "The launcher is closing: background updates were not changed.";
// "Background updates could not be switched on: <why>." (why as tsAgentAddTarget tells it).
std::string bg_update_not_on_text(const std::string &why);
// "Background updates could not be switched off: <why>." (why as tsAgentRemoveTarget tells it).
std::string bg_update_not_off_text(const std::string &why);

class BgUpdateRoutine : public TsBetterThread
{
public:
  // No thread until the first request. The thread is named "Background update manager".
  BgUpdateRoutine();
  // stop().
  ~BgUpdateRoutine() override;

  // Queues the request; the worker (started by the first request) carries it out after those queued
  // before it. After stop(), or when no thread can be started, the request is not carried out and its
  // onDone is called at once, on the calling thread, with kBgUpdateClosingText (after stop()) or as a
  // failed request ("... the launcher could not start its background update manager."); the answer is
  // false then.
  // Called by the owner's thread (the launcher's UI thread).
  bool request(BgUpdateRequest request);

  // Lets the worker finish what is queued and waits until it has ended, logging "Waiting for thread
  // \"%s\" to stop..." once a second; later requests are refused. Idempotent.
  void stop();

protected:
  void run() override;

private:
  std::mutex mutex_;
  std::deque<BgUpdateRequest> queue_; // guarded by mutex_
  bool stopped_ = false;              // guarded by mutex_
  TsEvent queued_;                    // set while the queue holds requests
};
