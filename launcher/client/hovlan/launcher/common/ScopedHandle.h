// ScopedHandle: owner of one file descriptor, closed when the holder goes away.
//
// -1 (any negative value) means "no descriptor"; 0 is a valid descriptor. close() closes a held
// descriptor and sets the holder to -1; its result is close()'s (0 on success), or the held value when
// nothing was held (nothing is closed then). reset(fd), release(), get() and valid() as usual.
//
//   ScopedHandle fd(::open(path, O_RDONLY | O_CLOEXEC));
//   if (!fd.valid()) return false;
//
// The launcher's name for the file-system toolkit's descriptor owner, which engine and library use too.
#pragma once

#include "vnfs/uniqueFd.h"

using ScopedHandle = vnfs::UniqueFd;
