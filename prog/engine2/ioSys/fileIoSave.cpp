#include "engine2/ioSys/fileIoSave.h"

#include "engine2/ioSys/internal/filePos.h"
#include "engine2/ioSys/internal/ioThrow.h"
#include "engine2/memory/memAlloc.h"

#include <stdint.h>

using io_internal::report_pos;

LFileGeneralSaveCB::~LFileGeneralSaveCB()
{
  setTargetName(nullptr);
}

void LFileGeneralSaveCB::setTargetName(const char *name)
{
  if (targetFilename) string_allocator->free(targetFilename);
  targetFilename = (name && *name) ? str_dup(name, string_allocator) : nullptr;
}

void LFileGeneralSaveCB::write(const void *ptr, int size)
{
  if (!fileHandle) VN_THROW_SAVE("file not open", 0);
  if (size < 0 || !io_internal::fits_after(fileHandle, size))
    VN_THROW_SAVE("write error", report_pos(fileHandle));
  if (df_write(fileHandle, ptr, size) != size) VN_THROW_SAVE("write error", report_pos(fileHandle));
}

int LFileGeneralSaveCB::writeSome(const void *ptr, int size)
{
  if (!fileHandle) return -1;
  int64_t p = df_tell(fileHandle);
  if (p < 0 || p >= INT32_MAX) return 0;
  if (p + size > INT32_MAX) size = (int)(INT32_MAX - p);
  return df_write(fileHandle, ptr, size);
}

int LFileGeneralSaveCB::tell()
{
  if (!fileHandle) VN_THROW_SAVE("file not open", 0);
  int64_t p = df_tell(fileHandle);
  if (!io_internal::representable(p)) VN_THROW_SAVE("tell returns error", 0);
  return (int)p;
}

void LFileGeneralSaveCB::seekTo(int pos)
{
  if (!fileHandle) VN_THROW_SAVE("file not open", 0);
  if (df_seek_to(fileHandle, pos) == -1) VN_THROW_SAVE("seek error", report_pos(fileHandle));
}

void LFileGeneralSaveCB::seekFromEnd(int delta)
{
  if (!fileHandle) VN_THROW_SAVE("file not open", 0);
  int64_t len = df_length(fileHandle);
  if (len < 0 || !io_internal::representable(len + delta) || df_seek_end(fileHandle, delta) == -1)
    VN_THROW_SAVE("seek error", report_pos(fileHandle));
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
  close();
  fileHandle = name ? df_open(name, flags) : nullptr;
  setTargetName(name);
  return fileHandle != nullptr;
}

void FullFileSaveCB::close()
{
  if (fileHandle) df_close(fileHandle);
  fileHandle = nullptr;
}
