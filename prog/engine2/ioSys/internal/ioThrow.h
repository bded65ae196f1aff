// How the streams raise their errors. Normally a thrown IGenLoad::LoadException / IGenSave::SaveException;
// in an engine built without exceptions (VN_ENGINE_NO_EXCEPTIONS) the same condition is a fatal error
// whose text names the exception that would have been thrown.
#pragma once

#include "engine2/ioSys/genIo.h"

#if VN_ENGINE_NO_EXCEPTIONS
#include "engine2/kernel/debug.h"
#define VN_THROW_LOAD(desc, pos) fatal("exception: LoadException(\"" desc "\"," #pos ")")
#define VN_THROW_SAVE(desc, pos) fatal("exception: SaveException(\"" desc "\", " #pos ")")
#else
#define VN_THROW_LOAD(desc, pos) throw IGenLoad::LoadException(desc, pos)
#define VN_THROW_SAVE(desc, pos) throw IGenSave::SaveException(desc, pos)
#endif
