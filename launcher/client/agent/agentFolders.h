// The agent's folders below the user's data folder.
#pragma once

#include <string>

// "<data home>/Vornak/VnAgent" ($XDG_DATA_HOME, else ~/.local/share), created when missing; empty when
// no home is known or the folder cannot be made (logged).
std::string agent_data_folder();
