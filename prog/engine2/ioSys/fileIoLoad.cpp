#include "engine2/ioSys/fileIoLoad.h"

#include "engine2/ioSys/internal/filePos.h"
#include "engine2/ioSys/internal/ioThrow.h"
#include "engine2/memory/memAlloc.h"

#include <stdint.h>

using io_internal::report_pos;

LFileGeneralLoadCB::~LFileGeneralLoadCB()
{
  setTargetName(nullptr);
}

void LFileGeneralLoadCB::setTargetName(const char *name)
{
  if (targetFilename) string_allocator->free(targetFilename);
  targetFilename = (name && *name) ? str_dup(name, string_allocator) : nullptr;
}

void LFileGeneralLoadCB::read(void *ptr, int size)
{
  if (!fileHandle) VN_THROW_LOAD("file not open", 0);
  if (!io_internal::fits_after(fileHandle, size)) VN_THROW_LOAD("read error", report_pos(fileHandle));
  if (df_read(fileHandle, ptr, size) != size) VN_THROW_LOAD("read error", report_pos(fileHandle));
}

int LFileGeneralLoadCB::readSome(void *ptr, int size)
{
  if (!fileHandle || size <= 0) return 0;
  // Never read past the largest position the stream can report.
  int64_t p = df_tell(fileHandle);
  if (p < 0 || p >= INT32_MAX) return 0;
  if (p + size > INT32_MAX) size = (int)(INT32_MAX - p);
  int n = df_read(fileHandle, ptr, size);
  return n < 0 ? 0 : n;
}

int LFileGeneralLoadCB::tell()
{
  if (!fileHandle) VN_THROW_LOAD("file not open", 0);
  int64_t p = df_tell(fileHandle);
  if (!io_internal::representable(p)) VN_THROW_LOAD("tell returns error", 0);
  return (int)p;
}

void LFileGeneralLoadCB::seekTo(int pos)
{
  if (!fileHandle) VN_THROW_LOAD("file not open", 0);
  if (df_seek_to(fileHandle, pos) == -1) VN_THROW_LOAD("seek error", report_pos(fileHandle));
}

void LFileGeneralLoadCB::seekBy(int delta)
{
  if (!fileHandle) VN_THROW_LOAD("file not open", 0);
  int64_t p = df_tell(fileHandle);
  if (p < 0 || !io_internal::representable(p + delta) || df_seek_rel(fileHandle, delta) == -1)
    VN_THROW_LOAD("seek error", report_pos(fileHandle));
}

const char *LFileGeneralLoadCB::targetName()
{
  return targetFilename ? targetFilename : "";
}

FullFileLoadCB::FullFileLoadCB(const char *name, int flags)
{
  open(name, flags);
}

FullFileLoadCB::~FullFileLoadCB()
{
  close();
}

bool FullFileLoadCB::open(const char *name, int flags)
{
  close();
  setTargetName(name);
  if (!name) return false;
  fileHandle = df_open(name, flags);
  return fileHandle != nullptr;
}

void FullFileLoadCB::close()
{
  if (fileHandle) df_close(fileHandle);
  fileHandle = nullptr;
}
