// The launcher icons of the agent's menus and settings window.
#pragma once

#include "agent/agentTarget.h"

#include <string>

// The small (16-pixel) icon of a launcher executable: "<name>.png" beside it (an uninstalled build),
// else "<name>.png" in the XDG hicolor icon theme ($XDG_DATA_HOME, then $XDG_DATA_DIRS: the sizes 16x16,
// 22x22, 24x24, 32x32, 48x48 in that order, scaled to 16 pixels). Null when none can be read.
AgentIcon agent_icon(const std::string &executable);
