// Output streams over files of the df layer (dagFile.h): LFileGeneralSaveCB writes a handle it does not
// own; FullFileSaveCB opens (creating or truncating) and owns the file by name.
//
//   FullFileSaveCB out("save/profile.blk");
//   out.write(buf, n);                      // throws "write error" when the disk is full
//
// Positions are 32-bit: a write or seek past 0x7FFFFFFF is refused. For that check the stream counts the
// bytes it writes instead of asking the file layer each time; tell() and seekFromEnd() ask it and so
// pick up a handle that was moved by other means (see fileStreamPos.h).
#pragma once

#include "engine2/ioSys/baseIo.h"
#include "engine2/ioSys/fileStreamPos.h"
#include "engine2/osApiWrappers/dagFile.h"

class LFileGeneralSaveCB : public IBaseSave
{
public:
  // Writes through fp, which stays open when the stream is destroyed.
  explicit LFileGeneralSaveCB(file_ptr_t fp = nullptr) : fileHandle(fp) {}
  ~LFileGeneralSaveCB() override;
  LFileGeneralSaveCB(const LFileGeneralSaveCB &) = delete;
  LFileGeneralSaveCB &operator=(const LFileGeneralSaveCB &) = delete;

  // Throws "file not open" (position 0) without a file and "write error" (current position) when fewer
  // bytes were written or the data would pass position 0x7FFFFFFF.
  void write(const void *ptr, int size) override;
  // df_write's count, -1 without a file.
  int writeSome(const void *ptr, int size) override;
  int tell() override;
  void seekTo(int pos) override;
  void seekFromEnd(int delta) override;
  const char *targetName() override;
  // df_flush when a file is held; buffered data that cannot be written throws "write error". Call it
  // before closing a file whose save must not fail silently.
  void flush() override;

  file_ptr_t fileHandle;

protected:
  char *targetFilename = nullptr;     // owned copy (string allocator) or null
  io_internal::FileStreamPos filePos; // counted position for the 2 GiB check (see fileStreamPos.h)
  void setTargetName(const char *name);
};

class FullFileSaveCB : public LFileGeneralSaveCB
{
public:
  // Opens the file for writing (DF_WRITE | DF_CREATE); a file that does not open leaves the stream
  // without a file.
  explicit FullFileSaveCB(const char *name, int flags = DF_WRITE | DF_CREATE);
  ~FullFileSaveCB() override;

  // Closes a held file, opens the named one with df_open and keeps a copy of the name (none for null or
  // empty). Returns whether a file was opened.
  bool open(const char *name, int flags);
  // Closes the held file, if any.
  void close();
};
