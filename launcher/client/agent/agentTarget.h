// One game registered with the agent for background updates, as read from its target file (the launcher
// writes one per game folder: hovlan/agentSupport/tsAgent.h), and the map of them by game folder.
#pragma once

#include "tessor2/base/tsSysPath.h"

#include <cstdint>
#include <memory>
#include <string>

typedef struct _GdkPixbuf GdkPixbuf;

// A launcher icon shared by the copies of one target (released with the last of them).
using AgentIcon = std::shared_ptr<GdkPixbuf>;

struct AgentTarget
{
  std::string project;      // the project the package service knows the game by
  std::string tag;          // the project's tag (may be empty)
  std::string execute;      // the launcher executable, as the system names it
  std::string params;       // the launcher's arguments, shell syntax (may be empty)
  std::string bg_parameter; // the argument added for a background start ("-background"; may be empty)
  int64_t fileTime = 0;     // last-write time of the target file when it was read (Unix seconds; 0 unknown)
  bool checked = false;     // checked in the current check cycle
  int64_t lastCheck = 0;    // Unix seconds of the last finished check; 0 = never
  bool lastCheckFailed = false; // that check got no answer from the package service, or the background
                                // launcher it started failed; until a check or background run succeeds
  int failures = 0;             // failed checks in a row (0 once one succeeds)
  int retryRescans = 0;         // rescans still to come before a failed target is asked again
  bool recheck = false;         // asked again after retryRescans although its check did not fail: the
                                // background run it started ended with the game still unfinished
  int unfinishedRuns = 0;       // background runs in a row that ended so (0 once a check succeeds)
  AgentIcon icon;           // small icon of the launcher for menus; null when it has none
};

// Game folder -> target. Folders are system paths: two that differ in letter case, or one whose name holds
// a '\\' and its '/' spelling, are two games.
using AgentTargetMap = TsSysPathMap<AgentTarget>;
