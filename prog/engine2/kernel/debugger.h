// Debugger presence and break-in.
#pragma once

// True when a tracer (debugger) is attached to the process (TracerPid of /proc/self/status).
bool is_debugger_present();
