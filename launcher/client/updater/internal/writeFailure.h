// What the job reports of a file it could not write: the folder that refuses it, or the file, and the
// system's reason, in words a player can act on ("the folder /games/x cannot be written: Permission
// denied"). It is the detail of the error report, which the launcher's page shows beside the error.
#pragma once

#include <string>

// The detail of a failed write of file (an absolute path) that failed with err (an errno value; 0 when
// the reason is not known). A folder of the file that this process may not create files in (no write
// permission, a read-only file system) is named with that reason: "the folder %s cannot be written:
// %s"; otherwise "the file %s could not be written: %s" with err's reason, or without one when err is 0.
std::string tsUpdaterWriteFailure(const std::string &file, int err);
