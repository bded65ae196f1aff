#include "engine2/ioSys/genIo.h"

IGenLoad::LoadException::LoadException(const char *description, int pos)
    : TalunException(KIND_LOAD, description), position(pos)
{
}

IGenSave::SaveException::SaveException(const char *description, int pos)
    : TalunException(KIND_SAVE, description), position(pos)
{
}

int IGenSave::writeSome(const void *ptr, int size)
{
  // write() throws on any shortfall, so reaching the return means everything was written.
  write(ptr, size);
  return size;
}

void write_zeros(IGenSave &cb, int n)
{
  static const unsigned char zeros[32768] = {};
  for (; n >= (int)sizeof(zeros); n -= (int)sizeof(zeros)) cb.write(zeros, (int)sizeof(zeros));
  if (n > 0) cb.write(zeros, n);
}
