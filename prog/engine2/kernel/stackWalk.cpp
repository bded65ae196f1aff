#include "engine2/kernel/stackWalk.h"

#include "engine2/kernel/internal/contextUnwind.h"
#include "engine2/kernel/internal/selfDwfl.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <ucontext.h>

namespace
{
constexpr int MAX_RAW_FRAMES = 256;
void *const NO_FRAME = reinterpret_cast<void *>(intptr_t(-1));

// The first backtrace() call loads the unwinder and allocates; do it at start-up so that a capture on
// the fatal path works with an exhausted heap.
struct UnwinderPreload
{
  UnwinderPreload()
  {
    void *tmp[2];
    backtrace(tmp, 2);
  }
} unwinder_preload;

void fill_empty(void **stack, int capacity)
{
  for (int i = 0; i < capacity; i++) stack[i] = NO_FRAME;
}

const void *context_pc(const void *context)
{
  const ucontext_t *uc = static_cast<const ucontext_t *>(context);
#if defined(__x86_64__)
  return reinterpret_cast<const void *>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
  return reinterpret_cast<const void *>(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
  return reinterpret_cast<const void *>(uc->uc_mcontext.pc);
#else
  (void)uc;
  return nullptr;
#endif
}

// Appends to a fixed buffer, cutting silently at its end.
struct TextOut
{
  char *buf;
  int size;
  int len = 0;
  void add(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
  {
    if (len >= size - 1) return;
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf + len, size_t(size - len), fmt, ap);
    va_end(ap);
    if (n > 0) len = (n < size - len) ? len + n : size - 1;
  }
};

const char *base_name(const char *path)
{
  const char *s = strrchr(path, '/');
  return s ? s + 1 : path;
}

// What the text says of one frame: its module and, when known, the function around it.
struct FrameName
{
  const char *module = nullptr;
  const char *symbol = nullptr;
  unsigned disp = 0; // from the function's start to the address
  unsigned size = 0; // of the function
};

// The name of the frame at a return address, from the symbol tables of the loaded files (libdw): the
// program's own functions, static ones included, which no dynamic symbol table lists. A return address
// may point just past the end of its function (a call to a function that does not return), so the byte
// before it is looked up.
bool name_from_symbol_tables(Dwfl *dwfl, uintptr_t addr, FrameName &out)
{
  Dwfl_Module *module = dwfl ? dwfl_addrmodule(dwfl, addr - 1) : nullptr;
  if (!module) return false;
  out.module = dwfl_module_info(module, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (!out.module) return false;
  GElf_Off offset = 0;
  GElf_Sym sym;
  out.symbol = dwfl_module_addrinfo(module, addr - 1, &offset, &sym, nullptr, nullptr, nullptr);
  if (out.symbol)
  {
    out.disp = unsigned(offset + 1);
    out.size = unsigned(sym.st_size);
  }
  return true;
}

// The same from the dynamic linker, which knows the exported symbols only: the way when libdw cannot
// work (no memory left on the fatal path).
bool name_from_dynamic_symbols(uintptr_t addr, FrameName &out)
{
  Dl_info info;
  const ElfW(Sym) *sym = nullptr;
  if (!dladdr1(reinterpret_cast<void *>(addr - 1), &info, (void **)&sym, RTLD_DL_SYMENT) || !info.dli_fname)
    return false;
  out.module = info.dli_fname;
  if (info.dli_sname && info.dli_saddr)
  {
    out.symbol = info.dli_sname;
    out.disp = unsigned(addr - reinterpret_cast<uintptr_t>(info.dli_saddr));
    out.size = sym ? unsigned(sym->st_size) : 0;
  }
  return true;
}
} // namespace

__attribute__((noinline)) int stack_capture(void **stack, int capacity, int skip)
{
  if (capacity <= 0) return 0;
  fill_empty(stack, capacity);
  if (skip < 0) skip = 0;
  void *raw[MAX_RAW_FRAMES];
  int want = capacity + skip + 8;
  int n = backtrace(raw, want < MAX_RAW_FRAMES ? want : MAX_RAW_FRAMES);
  // The chain starts at this function's own return address. Entries before it belong to this function
  // and to whatever wraps backtrace() (a sanitizer's interceptor), so they are found, not counted.
  void *self = __builtin_return_address(0);
  int first = 1;
  for (int i = 0; i < n; i++)
    if (raw[i] == self)
    {
      first = i;
      break;
    }
  int stored = 0;
  for (int i = first + skip; i < n && stored < capacity; i++) stack[stored++] = raw[i];
  return stored;
}

int stack_capture_from_context(void **stack, int capacity, const void *context)
{
  if (capacity <= 0) return 0;
  fill_empty(stack, capacity);
  const void *pc = context ? context_pc(context) : nullptr;
  if (!pc) return 0;
  stack[0] = const_cast<void *>(pc);
  int stored = unwind_from_context(stack, capacity, context);
  return stored > 0 ? stored : 1;
}

int stack_to_text(void *const *stack, int capacity, char *buf, int size)
{
  if (!buf || size <= 0) return 0;
  int frames = 0;
  while (frames < capacity && stack[frames] != NO_FRAME) frames++;

  TextOut out{buf, size};
  buf[0] = 0;
  out.add("Call stack (%d frames):\n", frames);
  Dwfl *dwfl = frames > 0 ? self_dwfl_begin() : nullptr;
  for (int i = 0; i < frames; i++)
  {
    uintptr_t addr = reinterpret_cast<uintptr_t>(stack[i]);
    out.add("  %-8llX", (unsigned long long)addr);
    FrameName name;
    if (addr > 1 && (name_from_symbol_tables(dwfl, addr, name) || name_from_dynamic_symbols(addr, name)))
    {
      out.add(" %s!", base_name(name.module));
      if (name.symbol)
      {
        int status = -1;
        char *demangled = abi::__cxa_demangle(name.symbol, nullptr, nullptr, &status);
        out.add(" %s  +%u/%u\n", status == 0 && demangled ? demangled : name.symbol, name.disp, name.size);
        free(demangled);
        continue;
      }
    }
    out.add(" ?\n");
  }
  if (dwfl) dwfl_end(dwfl);
  return int(strlen(buf));
}

const char *stack_to_text(void *const *stack, int capacity)
{
  // One buffer per thread, so that two threads writing call stacks at once keep their own texts.
  static thread_local char text[8192];
  stack_to_text(stack, capacity, text, int(sizeof(text)));
  return text;
}
