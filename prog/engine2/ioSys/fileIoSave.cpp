/*
 * Writes bytes to a df-layer file and turns failures into SaveException, except in writeSome,
 * which returns a count. Each transfer first asks filePos how much still fits below the 32-bit
 * position limit, then tells it what was really written. The base class frees only its name copy,
 * while the derived class also closes the handle.
 */
#include "engine2/ioSys/fileIoSave.h"

#include "engine2/ioSys/internal/filePos.h"
#include "engine2/ioSys/internal/ioThrow.h"

using io_internal::report_pos;

LFileGeneralSaveCB::~LFileGeneralSaveCB()
{
  setTargetName(nullptr);
}

void LFileGeneralSaveCB::setTargetName(const char *name)
{
  io_internal::set_owned_name(targetFilename, name);
}

void LFileGeneralSaveCB::write(const void *ptr, int size)
{
  if (!fileHandle) VN_THROW_SAVE("file not open", 0);
  // Data that would pass the largest position is refused before anything is written.
  if (size < 0 || filePos.room(fileHandle, size) != size)
    VN_THROW_SAVE("write error", report_pos(fileHandle));
  const int n = df_write(fileHandle, ptr, size);
  // Recorded before the throw, so that after a short write the position is asked again.
  filePos.moved(size, n);
  if (n != size) VN_THROW_SAVE("write error", report_pos(fileHandle));
}

int LFileGeneralSaveCB::writeSome(const void *ptr, int size)
{
  if (!fileHandle) return -1;
  if (size <= 0) return df_write(fileHandle, ptr, size);
  // Near the limit the request is shortened instead of refused: at position 0x7FFFFFF0 a request
  // for 32 bytes writes at most 15.
  const int room = filePos.room(fileHandle, size);
  if (room <= 0) return 0;
  const int n = df_write(fileHandle, ptr, room);
  filePos.moved(room, n);
  return n;
}

int LFileGeneralSaveCB::tell()
{
  if (!fileHandle) VN_THROW_SAVE("file not open", 0);
  const int p = filePos.tell(fileHandle);
  if (p < 0) VN_THROW_SAVE("tell returns error", 0);
  return p;
}

void LFileGeneralSaveCB::seekTo(int pos)
{
  if (!fileHandle) VN_THROW_SAVE("file not open", 0);
  if (!filePos.seekTo(fileHandle, pos)) VN_THROW_SAVE("seek error", report_pos(fileHandle));
}

void LFileGeneralSaveCB::seekFromEnd(int delta)
{
  if (!fileHandle) VN_THROW_SAVE("file not open", 0);
  if (!filePos.seekFromEnd(fileHandle, delta)) VN_THROW_SAVE("seek error", report_pos(fileHandle));
}

const char *LFileGeneralSaveCB::targetName()
{
  return targetFilename ? targetFilename : "";
}

void LFileGeneralSaveCB::flush()
{
  // Buffered bytes that cannot be written (a full disk) surface here for small saves.
  if (fileHandle && df_flush(fileHandle) != 0) VN_THROW_SAVE("write error", report_pos(fileHandle));
}

FullFileSaveCB::FullFileSaveCB(const char *name, int flags)
{
  open(name, flags);
}

FullFileSaveCB::~FullFileSaveCB()
{
  close();
}

bool FullFileSaveCB::open(const char *name, int flags)
{
  // The old file is closed even when the new name is null or fails to open.
  close();
  fileHandle = name ? df_open(name, flags) : nullptr;
  setTargetName(name);
  return fileHandle != nullptr;
}

void FullFileSaveCB::close()
{
  if (fileHandle) df_close(fileHandle);
  fileHandle = nullptr;
  // A reopened file may get the address of the closed one: its position must be asked afresh.
  filePos.forget();
}
