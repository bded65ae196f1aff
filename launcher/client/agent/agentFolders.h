// The agent's folders below the user's data folder (hovlan/agentSupport/tsAgentPlaces.h).
#pragma once

#include <string>

// "<data>/Vornak/VnAgent", created when missing; empty when the data folder is not known (logged) or
// the folder cannot be made ("Couldn't create folder %s").
std::string agent_data_folder();

// "<data folder>/targets", created when missing; empty when the data folder is not known or the folder
// cannot be made ("Couldn't create folder %s").
std::string agent_targets_folder();
