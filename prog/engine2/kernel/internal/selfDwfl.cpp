/*
 * Creates a libdwfl session describing the running process. The caller receives it only after both
 * reporting steps succeed; otherwise it is freed here.
 */
#include "engine2/kernel/internal/selfDwfl.h"

#include <unistd.h>

namespace
{
int no_debuginfo(Dwfl_Module *, void **, const char *, Dwarf_Addr, const char *, const char *, GElf_Word,
                 char **)
{
  // Tells libdwfl that no separate debug file was found.
  return -1;
}

const Dwfl_Callbacks module_callbacks = {
    .find_elf = dwfl_linux_proc_find_elf,
    .find_debuginfo = no_debuginfo,
    .section_address = nullptr,
    .debuginfo_path = nullptr,
};
} // namespace

Dwfl *self_dwfl_begin()
{
  Dwfl *dwfl = dwfl_begin(&module_callbacks);
  if (!dwfl) return nullptr;
  if (dwfl_linux_proc_report(dwfl, getpid()) != 0 || dwfl_report_end(dwfl, nullptr, nullptr) != 0)
  {
    dwfl_end(dwfl);
    return nullptr;
  }
  return dwfl;
}
