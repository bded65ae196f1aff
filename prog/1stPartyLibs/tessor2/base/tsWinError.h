// The numeric error codes that library log lines print ("error %d"). Log readers and the lines'
// consumers know the codes of the original platform, so every errno value is translated through one
// table before it is logged.
#pragma once

// Codes of the original platform that the table produces and that callers compare against.
enum : int
{
  TS_ERROR_SUCCESS = 0,
  TS_ERROR_FILE_NOT_FOUND = 2,
  TS_ERROR_PATH_NOT_FOUND = 3,
  TS_ERROR_TOO_MANY_OPEN_FILES = 4,
  TS_ERROR_ACCESS_DENIED = 5,
  TS_ERROR_NOT_ENOUGH_MEMORY = 8,
  TS_ERROR_NOT_SAME_DEVICE = 17,
  TS_ERROR_WRITE_PROTECT = 19,
  TS_ERROR_SHARING_VIOLATION = 32,
  TS_ERROR_HANDLE_EOF = 38,
  TS_ERROR_NOT_SUPPORTED = 50,
  TS_ERROR_FILE_EXISTS = 80,
  TS_ERROR_INVALID_PARAMETER = 87,
  TS_ERROR_DISK_FULL = 112,
  TS_ERROR_DIR_NOT_EMPTY = 145,
  TS_ERROR_BAD_EXE_FORMAT = 193,
  TS_ERROR_FILENAME_EXCED_RANGE = 206,
  TS_ERROR_DIRECTORY = 267,
  TS_ERROR_IO_DEVICE = 1117,
  TS_ERROR_RESOURCE_DATA_NOT_FOUND = 1812,
  TS_ERROR_RESOURCE_TYPE_NOT_FOUND = 1813,
  TS_ERROR_CANT_RESOLVE_FILENAME = 1921,
};

// Translates an errno value into the original platform's code: ENOENT gives 2 (file not found), or 3
// (path not found) when a path is given and its parent folder does not exist; EACCES and EPERM give 5;
// ENOTDIR gives 3; EEXIST gives 80; ENOSPC and EDQUOT give 112; EROFS gives 19; EBUSY and ETXTBSY give
// 32; EXDEV gives 17; ENOTEMPTY gives 145; ENAMETOOLONG gives 206; EMFILE and ENFILE give 4; ENOMEM
// gives 8; EINVAL gives 87; EIO gives 1117; ELOOP gives 1921; EISDIR gives 5; 0 gives 0. Any other
// value is returned unchanged. Re-entrant.
int tsWinErrorFromErrno(int err, const char *path = nullptr);

// tsWinErrorFromErrno of the calling thread's current errno.
int tsLastWinError(const char *path = nullptr);
