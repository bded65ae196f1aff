// The tray agent's places in the user's data folder ($XDG_DATA_HOME, else ~/.local/share):
//
//   Vornak/VnAgent/targets              one target file per game folder registered for background updates
//   Vornak/VnAgent/vnagent.blk          the agent's settings
//   Vornak/Program Files (x86)/VnAgent  the installed agent and its crash-report sender
//
// Each function gives the path (the data folder as the environment names it, a '\\' there part of a
// name, and '/' below it) and true; false, with the line "Couldn't get local AppData folder, error %d",
// when the data folder is not known (no home) or cannot be created. Only the data folder itself is
// created here; the places below it are made by their users. Any thread.
#pragma once

#include <string>

// The user's data folder, created (mode 0700) when missing.
bool tsGetLocalAppDataFolder(std::string &path);

// "<data>/Vornak/VnAgent/targets".
bool tsAgentTargetsFolder(std::string &path);

// "<data>/Vornak/VnAgent/vnagent.blk".
bool tsAgentSettingsPath(std::string &path);

// "<data>/Vornak/Program Files (x86)/VnAgent".
bool tsAgentInstallFolder(std::string &path);
