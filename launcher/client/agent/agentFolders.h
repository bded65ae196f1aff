// The agent's folders below the user's data folder (hovlan/agentSupport/tsAgentPlaces.h).
#pragma once

#include <string>

// "<data>/Vornak/VnAgent", created when missing; empty when the data folder is not known (logged) or
// the folder cannot be made ("Couldn't create folder %s").
std::string agent_data_folder();

// "<data folder>/targets", created when missing; empty when the data folder is not known or the folder
// cannot be made ("Couldn't create folder %s").
std::string agent_targets_folder();

// Flushes the engine log files and opens the main log's folder with xdg-open (its file:// address,
// the program looked up on PATH, never a shell); nothing when there is no log file. Logs a failed start.
void agent_open_log_folder();
