// Console stop requests: Ctrl+C (SIGINT) and Ctrl+\ (SIGQUIT) set a stored stop event.
//
// The signal handler only wakes a helper thread; that thread logs "Ctrl+C detected" and sets the
// stored event. The handler stays installed for the life of the process.
#pragma once

class TsEvent;

// Stores the event to set on a stop request (replacing an earlier one; nullptr stores none) and
// installs the handlers for SIGINT and SIGQUIT. True when installed. A stored event that is
// destroyed is forgotten automatically.
bool tsInstallCtrlHandler(TsEvent *stopEvent);

// What a stop request does (called on the helper thread): for control type 0 (Ctrl+C, SIGINT) and
// 1 (Ctrl+Break, SIGQUIT) logs "Ctrl+C detected" and sets the stored event, when there is one.
// Returns true (handled) for every control type.
bool tsCtrlHandler(unsigned ctrlType);
