// The agent's version text (the program file carries the same in its .vnversion section).
#pragma once

inline constexpr const char AGENT_VERSION[] = "1.0.20";
