#include "updater/internal/updaterGlobals.h"

// One translation unit, so they are built in this order and destroyed in the reverse one: the
// probe pool ends its threads while the options and the stop event they read still exist.
UpdaterCallback updaterCallback;
TsUpdaterOptions updaterOptions;
TsEvent updaterStopEvent;
TsThreadPool updaterProbePool(0);
std::atomic<bool> localPeerThresholdsSet{false};
std::atomic<bool> announceVersionCheck{true};
