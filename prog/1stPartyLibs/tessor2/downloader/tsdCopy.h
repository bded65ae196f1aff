// Copies of installed files from another game folder, checked against the manifest while they are
// made: the bytes are hashed as they are read, go to a temporary file beside the target and replace
// the target only when their SHA-1 is the one the manifest names. A copy that fails, is stopped or
// holds other bytes leaves the target as it was and no temporary file behind.
//
//   if (tsdCopyVerified(source, target, record.hash, record.size, record.mtime, &stop) ==
//       TsdCopyResult::Copied) ...
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class TsEvent;

enum class TsdCopyResult
{
  Copied,   // the target holds the source's bytes, whose digest is the expected one
  Mismatch, // the source's size or digest is not the expected one; nothing changed
  Stopped,  // the stop event was set during the copy; nothing changed
  Failed,   // the source could not be read or the target not written; nothing changed
};

// True when the text is a SHA-1 in hexadecimal: 40 digits, either letter case.
bool tsdIsSha1Hex(std::string_view text);

// Copies source to target (missing folders of the target are created) when the source holds exactly
// size bytes whose SHA-1 is sha1Hex (tsdIsSha1Hex; another text never matches). The copy gets the
// modification and access time mtime (Unix seconds; 0 keeps the copy's own) and 0666 less the umask
// as permission bits; a symbolic link at the target is replaced, not written through. The stop event
// (may be null) is tested between blocks. errno tells why a copy Failed.
TsdCopyResult tsdCopyVerified(const std::string &source, const std::string &target, std::string_view sha1Hex,
                              int64_t size, int64_t mtime, TsEvent *stop);
