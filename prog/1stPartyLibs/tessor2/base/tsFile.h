// The library's view of single files: existence and type tests, size, time and free-space queries,
// the write-access test, whole-file read and write, copy, move and delete.
//
// Every path is a library path (UTF-8, normal form of tsPath.h). No function throws; each reports
// failure by its result plus, where stated, a line of the library log. Error numbers in log lines are
// the original platform's codes (tsWinError.h). Functions keep no state and may run on any thread.
//
//   std::vector<uint8_t> bytes;
//   if (tsReadFile(path, bytes)) ...
//   tsWriteFile(path, bytes, TsWriteMode::Atomic);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// True when a file or folder exists at the path (a dangling symbolic link does not count).
bool tsPathExists(const std::string &path);

// True when the path names an existing folder (symbolic links to folders count).
bool tsIsFolder(const std::string &path);

// Size of the file in bytes (0 for a folder); -1 and the line "Couldn't get stat for file %s" on failure.
int64_t tsGetFileSize(const std::string &path);

// Last-modification time in Unix seconds (UTC); 0 on failure, no log.
int64_t tsGetFileTime(const std::string &path);

// Sets the last-access and last-modification times of an existing file (not a folder) to the given
// Unix seconds; the file system keeps no settable creation time. False when the file does not exist,
// is a folder, or the times cannot be set.
bool tsSetFileTime(const std::string &path, int64_t unixSeconds);

// Bytes free for the calling user on the file system of the path; 0 on failure.
uint64_t tsGetFreeSpace(const std::string &path);

// Whether the process (by its effective ids) may write data to the file or folder. False when it
// does not exist.
bool tsCanWrite(const std::string &path);

// The process's working folder as the system gives it (a system path, tsSysPath.h: a '\\' in it stays
// part of a name); "." when it cannot be read.
std::string tsGetCurrentFolder();

// Full path of the running executable as the system gives it (a system path, tsSysPath.h); empty on
// failure.
std::string tsGetExePath();

// The form in which the system reports process image names (/proc/<pid>/exe): the absolute path with
// every symbolic link and "." or ".." component of its existing part resolved, the part that does not
// exist yet appended unchanged; no byte is rewritten (a system path, tsSysPath.h: '/' alone separates).
// Lets a path be compared with the images of running processes. A relative path logs
// "Path %s isn't full" and gives the empty path; when not even the root can be resolved,
// "Couldn't get device name for %s, error %d" is logged and the result is empty.
std::string tsGetDevicePath(const std::string &path);

// Reads the whole file into bytes (resized to the file's size). True only when every byte was read.
// Only a regular file (or a link to one) is read: a folder, FIFO, socket or device gives false at
// once, without being opened, so a FIFO planted under an expected name never blocks the reader. No
// log line.
bool tsReadFile(const std::string &path, std::vector<uint8_t> &bytes);

// How tsWriteFile replaces an existing file.
enum class TsWriteMode
{
  // Truncate and write in place; readers may see a partly written file, and a failure leaves one. A
  // symbolic link at the path is written through to the regular file it leads to.
  InPlace,
  // Write a temporary file beside the target, flush it, then rename it over the target, so the
  // target holds either its old or its new bytes, whatever happens. A symbolic link at the path is
  // replaced by the file, not written through.
  Atomic,
};

// Creates or truncates the file and writes all bytes (an empty vector makes an empty file); true when
// every byte was written. Failures log "Couldn't open file %s, error %d" or
// "Couldn't write file %s, error %d" with the error code, and leave errno telling why. New files get
// mode 0666 less the umask. What may not be written is left as it is, the write failing with "Couldn't
// write file %s: %s" and the guard's reason (vnfs::check_replace): in place, a folder, device, FIFO or
// socket a symbolic link at the path leads to (a FIFO at the path itself never holds the write
// either); atomically, a folder, device, FIFO or socket at the path.
bool tsWriteFile(const std::string &path, const std::vector<uint8_t> &bytes,
                 TsWriteMode mode = TsWriteMode::InPlace);

// tsWriteFile of the text's bytes, unchanged (no line-end or encoding conversion).
bool tsWriteTextFile(const std::string &path, const std::string &text,
                     TsWriteMode mode = TsWriteMode::InPlace);

// Creates a new, empty temporary file beside the target (same folder, so that a rename moves it into
// place), named after the target plus ".tmp" and six random characters; the name is shortened when
// the target's name is near the file system's limit. Its permission bits are the target's when that
// is a regular file, else 0666 less the umask. Answers the open descriptor (read-write, close on exec)
// and the temporary path, or -1 with errno set. The caller writes, then renames or unlinks the file.
int tsCreateTempBeside(const std::string &target, std::string &tempPath);

// Deletes a file (not a folder; a symbolic link itself, never its target). On failure logs
// "Couldn't delete file %s" and then, by error code: 2 "Error: File not found", 3 "Error: Path not
// found", 5 "Error: Access denied", any other "Unknown error %d", and leaves errno telling why.
bool tsDeleteFile(const std::string &path);

// Copies source to target, overwriting the target, and gives the copy the source's modification time
// and permission bits. The source must exist and be a regular file or lead to one (a FIFO there is
// not waited for); the target's folder must exist, or be created first when createFolders is set
// (tsCreateFolderTree). The target is written through a temporary file and renamed into place, so a
// failed copy leaves the old target intact; a symbolic link at the target is replaced, never written
// through, and a folder, device, FIFO or socket there is never replaced (vnfs::check_replace): the
// copy fails, errno telling why.
bool tsCopyFile(const std::string &source, const std::string &target, bool createFolders);

// Moves source to target, replacing an existing target atomically (rename); a folder, device, FIFO or
// socket at the target is never replaced (vnfs::check_replace): the move fails, errno telling why.
// Across file systems the file is copied (as tsCopyFile) and the source deleted. The target's folder
// must exist, or be created first when createFolders is set; a target without a folder part needs
// none. The existing target stays untouched when the move fails.
bool tsMoveFile(const std::string &source, const std::string &target, bool createFolders);
