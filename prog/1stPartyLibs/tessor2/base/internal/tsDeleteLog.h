// The log lines of a failed file delete, shared by tsDeleteFile and the tree removal.
#pragma once

#include <string>

namespace ts_internal
{
// Logs "Couldn't delete file %s" and then a line for the error code: 2 "Error: File not found",
// 3 "Error: Path not found", 5 "Error: Access denied", any other "Unknown error %d".
void logDeleteFailure(const std::string &path, int code);
} // namespace ts_internal
