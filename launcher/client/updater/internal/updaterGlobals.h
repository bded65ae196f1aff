// The driver's process-wide objects, shared by every run of the process (one run at a time).
// Constructed before main and destroyed at exit, the probe pool first.
#pragma once

#include <atomic>

#include "tessor2/base/tsEvent.h"
#include "tessor2/base/tsThreadPool.h"
#include "updater/TsUpdaterOptions.h"
#include "updater/UpdaterCallback.h"

// Target of every report of the driver; tsUpdaterMain sets it for the run and clears it afterwards.
extern UpdaterCallback updaterCallback;

// Options of the current run; not reset between runs (TsUpdaterOptions::parse).
extern TsUpdaterOptions updaterOptions;

// Stop request of the current run: set by tsUpdaterStop, the console stop handler and the end of a
// successful run; reset when a run starts. Every wait of the job also waits for it.
extern TsEvent updaterStopEvent;

// Owns the run's peer and tracker probe threads; a run stops and awaits them before its TsUpdater
// goes away, so no probe outlives the objects it reaches.
extern TsThreadPool updaterProbePool;

// Set by the first probe of the process that finds a local peer; never cleared.
extern std::atomic<bool> localPeerThresholdsSet;

// True until the first verbose version check of the process has announced itself.
extern std::atomic<bool> announceVersionCheck;

namespace updater_internal
{
// Forgets an earlier stop request: the event and the flag that makes tsUpdaterStop act once.
void resetStop();
// Marks the run as ended successfully: a later tsUpdaterStop is a recurring one.
void markStopped();
} // namespace updater_internal
