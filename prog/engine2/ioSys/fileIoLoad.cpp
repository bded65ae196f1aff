#include "engine2/ioSys/fileIoLoad.h"

#include "engine2/ioSys/internal/filePos.h"
#include "engine2/ioSys/internal/ioThrow.h"

using io_internal::report_pos;

LFileGeneralLoadCB::~LFileGeneralLoadCB()
{
  setTargetName(nullptr);
}

void LFileGeneralLoadCB::setTargetName(const char *name)
{
  io_internal::set_owned_name(targetFilename, name);
}

void LFileGeneralLoadCB::read(void *ptr, int size)
{
  if (!fileHandle) VN_THROW_LOAD("file not open", 0);
  // A read that would move past the largest position is refused before anything is read.
  if (size > 0 && filePos.room(fileHandle, size) != size) VN_THROW_LOAD("read error", report_pos(fileHandle));
  const int n = df_read(fileHandle, ptr, size);
  filePos.moved(size, n);
  if (n != size) VN_THROW_LOAD("read error", report_pos(fileHandle));
}

int LFileGeneralLoadCB::readSome(void *ptr, int size)
{
  if (!fileHandle || size <= 0) return 0;
  // Never read past the largest position the stream can report.
  const int room = filePos.room(fileHandle, size);
  if (room <= 0) return 0;
  const int n = df_read(fileHandle, ptr, room);
  filePos.moved(room, n);
  return n < 0 ? 0 : n;
}

int LFileGeneralLoadCB::tell()
{
  if (!fileHandle) VN_THROW_LOAD("file not open", 0);
  const int p = filePos.tell(fileHandle);
  if (p < 0) VN_THROW_LOAD("tell returns error", 0);
  return p;
}

void LFileGeneralLoadCB::seekTo(int pos)
{
  if (!fileHandle) VN_THROW_LOAD("file not open", 0);
  if (!filePos.seekTo(fileHandle, pos)) VN_THROW_LOAD("seek error", report_pos(fileHandle));
}

void LFileGeneralLoadCB::seekBy(int delta)
{
  if (!fileHandle) VN_THROW_LOAD("file not open", 0);
  if (!filePos.seekBy(fileHandle, delta)) VN_THROW_LOAD("seek error", report_pos(fileHandle));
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
  // A reopened file may get the address of the closed one: its position must be asked afresh.
  filePos.forget();
}
