// Read-only snapshot of a project's manifest, handed to the client by the project's getTsp(). The
// client frees it with release(); file views belong to the snapshot and live as long as it does. A
// snapshot never changes, so any thread may read it.
#pragma once

#include <cstdint>

// One file of the manifest.
class ITessor2TspFile
{
public:
  // Path relative to the game folder.
  virtual const char *getPath() = 0;
  // Format 1: the manifest's hash text as written; format 2: 40 lower-case hex digits of the SHA-1.
  virtual const char *getHash() = 0;
  virtual int64_t getSize() = 0;
  virtual int getTagCount() = 0;
  // The tag at that position of the file's tag set (letter case ignored in the ordering); null when
  // the index is negative or not below getTagCount().
  virtual const char *getTag(int index) = 0;
  // True when the file is an archive to unpack after download.
  virtual bool getFlag() = 0;
  // Archive kind: 1 "bin", 2 "exe", 3 "sign", 0 none.
  virtual int getKind() = 0;
  // True when the file has the tag "pack_<name>" (letter case ignored); false for a null or empty name.
  virtual bool isInPack(const char *name) = 0;
  // The file's state when the snapshot was made: 0 unknown, 1 verified or complete, 2 not wanted,
  // 3 to be fetched.
  virtual int getState() = 0;

protected:
  ~ITessor2TspFile() = default;
};

class ITessor2Tsp
{
public:
  // The project name.
  virtual const char *getName() = 0;
  virtual const char *getVersion() = 0;
  virtual int getPieceLength() = 0;
  virtual int getFileCount() = 0;
  // The file at the index; null when the index is negative or not below getFileCount().
  virtual ITessor2TspFile *getFile(int index) = 0;
  // Frees the snapshot and every file view it handed out.
  virtual void release() = 0;

protected:
  ~ITessor2Tsp() = default;
};
