// The download job's request and the updater driver's argument vector made from it.
//
//   app::UpdaterJobArgs job = app::make_updater_job_args("game", "", options, flags);   // UI thread
//   app::UpdaterArgv run = app::make_updater_argv(job);   // job thread: run.argv, or run.refusal
#pragma once

#include "hovlan/launcher/common/scriptValue.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DataBlock;

namespace app
{
// The downloadGame flag bits.
inline constexpr int32_t UPDATER_FORCE_RESTART = 1;    // restart a running job with these arguments
inline constexpr int32_t UPDATER_FORCE_FULL_CHECK = 2; // check every file

// One run's request, with everything it needs from the launcher's UI-thread state copied in, so the
// job thread reads nothing the page can change under it.
struct UpdaterJobArgs
{
  std::string project;         // the driver's project name (UTF-8)
  std::string tag;             // the build tag; empty for none
  bool forceFullCheck = false; // flag bit 2
  ScriptValue options;         // the page's options map (a copy)
  // The launcher configuration's `download` block when the request was made; null when none.
  std::shared_ptr<const DataBlock> download;
  std::string folder;          // app::updater_folder
  bool uninstall = false;      // the launcher's command line holds "--uninstall"
  // Seconds the download may go without any source before the run fails; 0 waits for ever.
  int sourceWaitSeconds = 0;
};

// How long a launcher started in the background (-background) lets its download go without any
// source (no peer, no web seed, no tracker answer) before its run fails: 5 minutes. No one watches
// such a launcher, and while it runs the agent checks no other game. A window and the updater
// command wait for ever: a player may wait for peers.
inline constexpr int kBackgroundSourceWaitMs = 300000;

// The bound of a background launcher: kBackgroundSourceWaitMs, or the test seam
// VORNAK_TEST_SOURCE_WAIT_MS=N (N from 2000 to kBackgroundSourceWaitMs; anything else is ignored),
// in whole seconds. Any thread.
int background_source_wait_seconds();

// The request as the job will run it: the texts, flag bit 2, a copy of the options, and snapshots of
// the `download` block, the updater folder and "--uninstall"; with "-background" on the launcher's
// command line, background_source_wait_seconds() as the bound of a download without a source. UI
// thread.
UpdaterJobArgs make_updater_job_args(std::string project, std::string tag, const ScriptValue &options,
                                     int32_t flags);

// The driver's argument vector of a run, or why the run cannot be handed to the driver.
struct UpdaterArgv
{
  std::vector<std::string> argv; // empty when refused
  std::string refusal;           // one line for the player and the log; empty when the vector is made
};

// The driver's argument vector, in this order: "" (the program-name place); "-p" project; "-f" folder;
// "-nu"; "-nr"; "-ie" "tresk"; "-fc" with a forced full check; "-un" for an uninstallation (logged as
// "This is an UNINSTALLATION run"); "--seed", "--no_utp", "--no_dht", "--no_tracker_exchange" and
// "--no_peer_exchange", each followed by "no" when off; "--down_speed" N and "--up_speed" N;
// "--source_wait" N when the request has a bound; "-t" tag unless empty; and, when the options are a
// map, "-tr" for each element of the "trackers" array, "-dtr" dev_tracker, "-hp" for each of
// "http_peers", "-pp" for each of "p2p_peers" (arrays only), "-ms" min_speed and "-ds" desired_speed.
// The download switches come from the `download` block with its defaults (seed on, the others off, no
// limits), or, without a block, off and without limits as a driver of its own would start; each run
// states them all, since the driver keeps what a run leaves out from the run before in the same
// process. A limit is the block's down_speed or up_speed while down_limit or up_limit is on, and 0 (no
// limit) otherwise, also for a negative one.
// "-dtr", "-ms" and "-ds" are always there with a map, for the same reason: an absent, undefined or
// null value gives the empty text (no dev tracker, no threshold). Other values give their script text;
// list elements whose text is empty are left out.
// The driver's reader takes every entry that begins with '-' for a switch and ends a value at a zero
// byte: a project, tag, folder or option whose text would be read so refuses the run instead, naming
// the value ("the tracker \"-x\" begins with '-', which the updater would read as a switch"). Any
// thread.
UpdaterArgv make_updater_argv(const UpdaterJobArgs &args);
} // namespace app
