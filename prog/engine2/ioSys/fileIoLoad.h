// Input streams over files of the df layer (dagFile.h): LFileGeneralLoadCB reads a handle it does not
// own; FullFileLoadCB opens and owns the file by name.
//
//   FullFileLoadCB in("config/game.blk");
//   if (!in.fileHandle) ...                // missing: the first read would throw "file not open"
//
// Positions are 32-bit: a read or seek past 0x7FFFFFFF is refused. For that check the stream counts the
// bytes it reads instead of asking the file layer each time; tell() and seekBy() ask it and so pick up
// a handle that was moved by other means (see fileStreamPos.h).
#pragma once

#include "engine2/ioSys/baseIo.h"
#include "engine2/ioSys/fileStreamPos.h"
#include "engine2/osApiWrappers/dagFile.h"

class LFileGeneralLoadCB : public IBaseLoad
{
public:
  // Reads through fp, which stays open when the stream is destroyed.
  explicit LFileGeneralLoadCB(file_ptr_t fp = nullptr) : fileHandle(fp) {}
  ~LFileGeneralLoadCB() override;
  LFileGeneralLoadCB(const LFileGeneralLoadCB &) = delete;
  LFileGeneralLoadCB &operator=(const LFileGeneralLoadCB &) = delete;

  // Throws "file not open" (position 0) without a file and "read error" for a short read; a read that
  // would move past position 0x7FFFFFFF is a read error too.
  void read(void *ptr, int size) override;
  // df_read's count, 0 without a file.
  int readSome(void *ptr, int size) override;
  // Throws "file not open" or "tell returns error" (position 0); a position past 0x7FFFFFFF is a tell error.
  int tell() override;
  // Throws "file not open" (position 0) or "seek error" (current position).
  void seekTo(int pos) override;
  void seekBy(int delta) override;
  // The kept name, or "".
  const char *targetName() override;

  file_ptr_t fileHandle;

protected:
  char *targetFilename = nullptr;     // owned copy (string allocator) or null
  io_internal::FileStreamPos filePos; // counted position for the 2 GiB check (see fileStreamPos.h)
  void setTargetName(const char *name);
};

class FullFileLoadCB : public LFileGeneralLoadCB
{
public:
  // Opens the file for reading; a file that does not open leaves the stream without a file.
  explicit FullFileLoadCB(const char *name, int flags = DF_READ);
  ~FullFileLoadCB() override;

  // Closes a held file, keeps a copy of the name (none for null or empty) and opens it with df_open.
  // Returns whether a file was opened; false for a null name.
  bool open(const char *name, int flags);
  // Closes the held file, if any.
  void close();
};
