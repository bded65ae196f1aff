// The modules of this process as libdwfl sees them, for the stack walker and the names of call-stack
// frames.
#pragma once

#include <elfutils/libdwfl.h>

// A libdwfl session over every module loaded in this process (found through /proc/self/maps), ready for
// address lookups. Only the loaded files are read: separate debug files are never searched for, since
// a search may reach out to debug-info servers. Null when it cannot be made (no memory, no /proc).
// Free it with dwfl_end. Not async-signal-safe.
Dwfl *self_dwfl_begin();
