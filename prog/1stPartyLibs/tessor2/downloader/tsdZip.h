// Reading one entry of a zip archive into memory, and writing one to disk (archives unpacked after
// download, repairs of the fast check).
#pragma once

#include <cstdint>
#include <string>

struct zip_file;

// Writes the open archive entry to the target path. The entry is streamed into a temporary file
// beside the target (its folder is created when missing), its size checked against size and its
// CRC by the archive library, and only then renamed over the target: a failed read, a damaged
// archive or a full disk leave the installed file as it was, and memory stays bounded whatever the
// entry's size. A running program keeps the old bytes it has open, so nothing needs to be moved
// aside into obsoleteFolder first. The file gets the time mtime (Unix seconds) unless it is 0.
// exe (archives of kind "exe") is only logged.
//
// Logs "Unpacking %lld bytes to %s, exe = %d", then "Set file %s time %lld" / "Couldn't set time for
// file %s" / "File %s time is 0, nothing to set" and "Unpacked %s". Failures log "Couldn't unpack
// file %s" (the entry cannot be read, is damaged or has another size), "Couldn't create folder %s"
// or "Couldn't save file %s" (the file cannot be written or renamed).
bool tsdUnpackZipEntry(zip_file *entry, const std::string &obsoleteFolder, const std::string &target,
                       int64_t size, int64_t mtime, bool exe);

// Reads the whole open entry into data, which holds exactly size bytes afterwards. The entry is read to
// its end, where the archive library compares the CRC of what it delivered. False when the entry cannot
// be read, is damaged, or is not size bytes long (data then holds nothing of use). The caller bounds
// size: the buffer is allocated at once.
bool tsdReadZipEntry(zip_file *entry, uint64_t size, std::string &data);

// Makes the folder that an archive's folder entry (a name ending in '/') stands for, with the folders
// above it; a folder entry is never written as a file. An existing folder is kept. Anything else at
// the path (a file, a symbolic link) is an unpack error, as is a folder that cannot be made: "Couldn't
// create folder %s".
bool tsdUnpackZipFolder(const std::string &target);
