// Autorun: starting a program when the user logs in, through an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/<value name>.desktop, ~/.config when the variable is unset).
//
// The file work runs on a worker thread that the caller waits for with a time-out, so a hanging file
// system (a stale network home) cannot hang the caller. A worker that does not finish in time is left
// to end on its own; its late result is never reported.
//
//   tsSetAutorun(u"vnagent", u"\"/opt/vornak/vnagent\" -autorun", 5000);
//   tsDeleteAutorun(u"vnagent", 5000);
#pragma once

#include "tessor2/base/tsEvent.h"

#include <string>

// Result of the autorun worker.
enum TsAutorunResult : int
{
  TS_AUTORUN_DONE = 0,                // written, deleted, or there was nothing to delete
  TS_AUTORUN_CREATE_KEY_FAILED = 1,   // the autostart folder could not be created
  TS_AUTORUN_WRITE_VALUE_FAILED = 2,  // the entry could not be written
  TS_AUTORUN_OPEN_KEY_FAILED = 3,     // the autostart folder could not be read
  TS_AUTORUN_DELETE_VALUE_FAILED = 4, // the entry could not be deleted
};

// One request to the autorun worker.
struct TsAutorunRequest
{
  int result = TS_AUTORUN_DONE; // a TsAutorunResult
  int status = 0;               // error code (tsWinError.h) of the failed step
  std::u16string valueName;     // the entry's name: the file name without ".desktop"
  std::u16string command;       // the command line to start; empty means delete the entry
  TsEvent done;                 // set by the worker when the request is complete
};

// Writes the entry starting the command: a command line of blank-separated arguments, in which
// double quotes group an argument with blanks and a backslash before '"' or '\' takes that character
// literally. The entry's Exec line quotes the arguments as the freedesktop.org desktop entry format requires.
// Logs "Written autorun \"%s\" for %u.%03u seconds" or the failure; false on failure or time-out.
bool tsSetAutorun(const std::u16string &valueName, const std::u16string &command, int timeoutMs);

// Deletes the entry; an entry that does not exist counts as deleted ("Deleted autorun ..." logged).
bool tsDeleteAutorun(const std::u16string &valueName, int timeoutMs);

// Runs tsAutorunThread for the request on a new thread and waits up to timeoutMs for it. On
// completion copies the result and status into the request, sets its event and logs the outcome:
// "%s autorun \"%s\" for %u.%03u seconds" ("Written" or "Deleted"), or by result
// "Couldn't create key \"%s\", error %d", "Couldn't write \"%s/%s\", error %d",
// "Couldn't open key \"%s\", error %d", "Couldn't delete \"%s/%s\", error %d" (the autostart folder
// and the value name). On time-out logs "Couldn't %s autorun key \"%s\" during %u seconds" and
// returns false; the worker works on its own copy of the request, so the caller's request may go away.
bool tsRunAutorunRequest(TsAutorunRequest &request, int timeoutMs);

// The worker: performs the request, stores result and status, sets the request's event and returns
// the result. A value name that is empty, "." or "..", or holds '/' or a control character, and a
// command with a control character, fail with status 87 (invalid parameter). Created folders get mode
// 0700, the entry 0644 less the umask.
int tsAutorunThread(TsAutorunRequest &request);
