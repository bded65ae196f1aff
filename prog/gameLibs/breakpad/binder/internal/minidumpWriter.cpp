/*
 * Writes the dump in one forward pass through DumpFile, which knows the offset of what it appends.
 * Records are built in memory as Bytes and appended, and the Location that comes back goes into
 * whichever later record refers to them, so texts, contexts and stacks precede the lists that
 * point to them. Finished streams are collected in a vector, and the directory, whose space is
 * reserved right behind the header, is patched in last. A write error is sticky: later writes do
 * nothing and write_minidump returns false.
 */
#include "gameLibs/breakpad/binder/internal/minidumpWriter.h"

#include "gameLibs/breakpad/binder/internal/procMaps.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>
#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace breakpad::detail
{
namespace mdmp = minidump;

namespace
{
// Bytes of code kept around each thread's program counter, for disassembly of the crash site.
constexpr uint64_t CODE_AROUND_PC = 256;
constexpr uint64_t MAX_FULL_REGION = uint64_t(1) << 30;
constexpr size_t COPY_CHUNK = 1 << 20;

// Little-endian record builder.
struct Bytes
{
  std::vector<uint8_t> b;
  void u8(uint8_t v) { b.push_back(v); }
  void u16(uint16_t v) { put(&v, 2); }
  void u32(uint32_t v) { put(&v, 4); }
  void u64(uint64_t v) { put(&v, 8); }
  void zeros(size_t n) { b.insert(b.end(), n, 0); }
  void put(const void *p, size_t n) { b.insert(b.end(), (const uint8_t *)p, (const uint8_t *)p + n); }
  // The at functions overwrite existing bytes and never grow the vector, so pos plus the width
  // must lie within it. thread_context therefore adds its whole record as zeros first.
  void at32(size_t pos, uint32_t v) { memcpy(&b[pos], &v, 4); }
  void at16(size_t pos, uint16_t v) { memcpy(&b[pos], &v, 2); }
  void at64(size_t pos, uint64_t v) { memcpy(&b[pos], &v, 8); }
};

// Where a record went. The default, size and offset zero, stands for an absent record, such as the
// code-view record of a module without a build id.
struct Location
{
  uint32_t size = 0;
  uint32_t rva = 0;
};

// Sequential writer that knows the file offset of everything it appends.
class DumpFile
{
public:
  explicit DumpFile(int fd) : fd_(fd) {}
  bool ok() const { return ok_; }
  uint64_t pos() const { return pos_; }

  // Appends at the next 8-byte boundary; returns where the data went.
  Location append(const void *data, size_t size)
  {
    static const uint8_t pad[8] = {};
    // At position 140 this adds four zero bytes, and the record starts at 144. pos_ has moved past
    // the padding before loc is taken.
    if (pos_ % 8) raw(pad, 8 - pos_ % 8);
    Location loc{uint32_t(size), uint32_t(pos_)};
    if (pos_ + size > UINT32_MAX) ok_ = false; // offsets of records are 32-bit
    raw(data, size);
    return loc;
  }
  Location append(const Bytes &b) { return append(b.b.data(), b.b.size()); }
  // Writes without padding and without the 32-bit limit of append, so full memory contents can run
  // past 4 GiB.
  void raw(const void *data, size_t size)
  {
    const char *p = static_cast<const char *>(data);
    while (ok_ && size > 0)
    {
      ssize_t n = write(fd_, p, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
      {
        ok_ = false;
        break;
      }
      p += n;
      size -= size_t(n);
      pos_ += uint64_t(n);
    }
  }
  // pwrite leaves the file position alone, so appending can go on after a patch. The offset is
  // absolute while pos_ counts from zero, so the descriptor must be seekable and stand at the
  // beginning of the file.
  void patch(uint64_t at, const void *data, size_t size)
  {
    if (ok_ && pwrite(fd_, data, size, off_t(at)) != ssize_t(size)) ok_ = false;
  }

private:
  int fd_;
  uint64_t pos_ = 0;
  bool ok_ = true;
};

struct Stream
{
  uint32_t type;
  Location loc;
};

// Length-prefixed UTF-16 text with a terminating zero (the terminator is not counted).
Location append_string(DumpFile &f, const std::string &utf8)
{
  Bytes b;
  b.u32(0);
  size_t i = 0;
  while (i < utf8.size())
  {
    uint32_t c = uint8_t(utf8[i]);
    // The lead byte tells how many continuation bytes follow, and the mask strips its length bits:
    // C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9. A sequence cut off by the end of the text yields
    // what was gathered so far.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra) c &= 0x3F >> extra;
    i++;
    for (int k = 0; k < extra && i < utf8.size(); k++, i++) c = (c << 6) | (uint8_t(utf8[i]) & 0x3F);
    // Code points beyond 16 bits become a surrogate pair: U+1F600 leaves 0xF600, written as D83D
    // DE00.
    if (c >= 0x10000)
    {
      c -= 0x10000;
      b.u16(uint16_t(0xD800 + (c >> 10)));
      b.u16(uint16_t(0xDC00 + (c & 0x3FF)));
    }
    else
      b.u16(uint16_t(c));
  }
  // The length is in bytes, not UTF-16 units, and is taken before the terminator is added.
  b.at32(0, uint32_t(b.b.size() - 4));
  b.u16(0);
  return f.append(b);
}

// The record always has its full size. Fields not set below stay zero, among them ds and es, which
// the signal context does not carry.
Bytes thread_context(const ThreadSnapshot &t)
{
  Bytes b;
  b.zeros(mdmp::CONTEXT_AMD64_SIZE);
#if defined(__x86_64__)
  const greg_t *regs = t.context.uc_mcontext.gregs;
  b.at32(mdmp::CTX_FLAGS, mdmp::CONTEXT_AMD64_FULL);
  uint64_t segs = uint64_t(regs[REG_CSGSFS]); // cs, gs, fs, ss in 16-bit fields
  b.at16(mdmp::CTX_SEG_CS, uint16_t(segs));
  b.at16(mdmp::CTX_SEG_CS + 6, uint16_t(segs >> 32));  // fs
  b.at16(mdmp::CTX_SEG_CS + 8, uint16_t(segs >> 16));  // gs
  b.at16(mdmp::CTX_SEG_CS + 10, uint16_t(segs >> 48)); // ss
  b.at32(mdmp::CTX_EFLAGS, uint32_t(regs[REG_EFL]));
  // The format orders the registers differently from gregs, so each is looked up by its index
  // name. The sequence must match the layout noted at CTX_RAX.
  const int order[16] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP, REG_RSI, REG_RDI,
                         REG_R8,  REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15};
  for (int i = 0; i < 16; i++) b.at64(mdmp::CTX_RAX + 8 * i, uint64_t(regs[order[i]]));
  b.at64(mdmp::CTX_RIP, uint64_t(regs[REG_RIP]));
  if (t.context.uc_mcontext.fpregs)
  {
    static_assert(sizeof(t.fpstate) == 512, "FXSAVE image");
    memcpy(&b.b[mdmp::CTX_FXSAVE], t.context.uc_mcontext.fpregs, 512);
    b.at32(mdmp::CTX_MXCSR, t.context.uc_mcontext.fpregs->mxcsr);
  }
#endif
  return b;
}

// The record stores the offset of the system description, so that text has to be appended before
// this is called.
Bytes system_info(Location csd)
{
  Bytes b;
  uint16_t level = 0, revision = 0;
  uint32_t vendor[3] = {}, version = 0, features = 0, amd_features = 0;
#if defined(__x86_64__)
  unsigned a, bx, c, d;
  if (__get_cpuid(0, &a, &bx, &c, &d))
  {
    vendor[0] = bx;
    vendor[1] = d;
    vendor[2] = c;
  }
  if (__get_cpuid(1, &a, &bx, &c, &d))
  {
    version = a;
    features = d;
    // The extended family is added only for family 15, and the extended model supplies the upper
    // four bits of the model. For a = 0x906EA the family is 6, the model 0x9E and the stepping
    // 0xA, so level is 6 and revision 0x9E0A.
    unsigned family = (a >> 8) & 0xF, model = (a >> 4) & 0xF, stepping = a & 0xF;
    if (family == 0xF) family += (a >> 20) & 0xFF;
    if (family == 0x6 || family >= 0xF) model |= ((a >> 16) & 0xF) << 4;
    level = uint16_t(family);
    revision = uint16_t((model << 8) | stepping);
  }
  if (__get_cpuid(0x80000001, &a, &bx, &c, &d)) amd_features = d;
#endif
  unsigned major = 0, minor = 0, build = 0;
  utsname u;
  if (uname(&u) == 0) sscanf(u.release, "%u.%u.%u", &major, &minor, &build);
  b.u16(mdmp::CPU_ARCHITECTURE_AMD64);
  b.u16(level);
  b.u16(revision);
  int cpus = get_nprocs();
  b.u8(uint8_t(cpus > 255 ? 255 : cpus));
  b.u8(0); // product type
  b.u32(major);
  b.u32(minor);
  b.u32(build);
  b.u32(mdmp::PLATFORM_LINUX);
  b.u32(csd.rva);
  b.u16(0); // suite mask
  b.u16(0);
  b.u32(vendor[0]);
  b.u32(vendor[1]);
  b.u32(vendor[2]);
  b.u32(version);
  b.u32(features);
  b.u32(amd_features);
  return b;
}

// The readable region of `maps` that holds addr, or null.
const MapEntry *region_of(const std::vector<MapEntry> &maps, uint64_t addr)
{
  for (const MapEntry &m : maps)
    if (addr >= m.start && addr < m.end) return m.readable ? &m : nullptr;
  return nullptr;
}

struct MemoryRange
{
  uint64_t start;
  Location loc;
};

// Names and build ids go out first, since the module records hold their offsets. names and cvs run
// parallel to modules, so each module must add one entry to both, even without a build id.
void append_modules(DumpFile &f, const std::vector<MapEntry> &maps, std::vector<Stream> &streams)
{
  std::vector<ModuleInfo> modules = find_modules(maps);
  std::vector<Location> names, cvs;
  for (const ModuleInfo &m : modules)
  {
    names.push_back(append_string(f, m.path));
    Location cv;
    if (!m.buildId.empty())
    {
      Bytes b;
      b.u32(mdmp::CV_SIGNATURE_ELF_BUILD_ID);
      b.put(m.buildId.data(), m.buildId.size());
      cv = f.append(b);
    }
    cvs.push_back(cv);
  }
  Bytes b;
  b.u32(uint32_t(modules.size()));
  for (size_t i = 0; i < modules.size(); i++)
  {
    b.u64(modules[i].base);
    b.u32(uint32_t(modules[i].size > UINT32_MAX ? UINT32_MAX : modules[i].size));
    b.u32(0); // checksum
    b.u32(0); // time stamp
    b.u32(names[i].rva);
    b.zeros(52); // version information
    b.u32(cvs[i].size);
    b.u32(cvs[i].rva);
    b.zeros(8);  // misc record
    b.zeros(16); // reserved
  }
  streams.push_back({mdmp::STREAM_MODULE_LIST, f.append(b)});
}

// Every readable region's bytes after the other streams, as the 64-bit memory list; unreadable parts of
// a region read as zeros.
void append_full_memory(DumpFile &f, const std::vector<MapEntry> &maps, std::vector<Stream> &streams)
{
  std::vector<const MapEntry *> regions;
  for (const MapEntry &m : maps)
    if (m.readable && m.end - m.start <= MAX_FULL_REGION && m.path != "[vvar]" && m.path != "[vsyscall]")
      regions.push_back(&m);
  Bytes b;
  b.u64(regions.size());
  b.u64(0); // base offset, patched below
  for (const MapEntry *m : regions)
  {
    b.u64(m->start);
    b.u64(m->end - m->start);
  }
  Location list = f.append(b);
  // The list stores only the offset of the first region; a reader finds the others by adding up
  // the sizes before them. The contents therefore go through raw, with no padding in between.
  uint64_t base = f.pos();
  f.patch(list.rva + 8, &base, 8);
  std::vector<uint8_t> chunk(COPY_CHUNK);
  for (const MapEntry *m : regions)
    for (uint64_t at = m->start; at < m->end && f.ok(); at += COPY_CHUNK)
    {
      size_t want = size_t(m->end - at < COPY_CHUNK ? m->end - at : COPY_CHUNK);
      size_t got = read_own_memory(at, chunk.data(), want);
      // A short read is filled up with zeros so that the region keeps its announced size and the
      // regions after it stay in place.
      memset(chunk.data() + got, 0, want - got);
      f.raw(chunk.data(), want);
    }
  streams.push_back({mdmp::STREAM_MEMORY64_LIST, list});
}
} // namespace

bool write_minidump(int fd, const DumpContent &content)
{
  std::string maps_text, status_text;
  // The maps are read once, so modules, code and full memory are looked up in the same text that
  // the dump stores. A failed read leaves the text empty; its stream is still written, with size
  // zero, which keeps the stream count right.
  read_small_file("/proc/self/maps", maps_text);
  read_small_file("/proc/self/status", status_text);
  std::vector<MapEntry> maps = parse_maps(maps_text);

  // The seven are system, misc, threads, memory, modules, maps and status. The count fixes the
  // directory space, so a new stream must be counted here. A signal plus full memory makes nine,
  // or 108 bytes after the 32-byte header.
  uint32_t stream_count =
      7 + (content.signo ? 1 : 0) + (content.assertion ? 1 : 0) + (content.fullMemory ? 1 : 0);
  DumpFile f(fd);
  Bytes head;
  head.u32(mdmp::SIGNATURE);
  head.u32(mdmp::VERSION);
  head.u32(stream_count);
  head.u32(mdmp::HEADER_SIZE);
  head.u32(0); // checksum
  head.u32(uint32_t(time(nullptr)));
  head.u64(0); // flags
  head.zeros(size_t(stream_count) * mdmp::DIRECTORY_ENTRY_SIZE);
  f.raw(head.b.data(), head.b.size());
  std::vector<Stream> streams;

  // System information and process id.
  utsname u = {};
  uname(&u);
  std::string csd = std::string("Linux ") + u.release + " " + u.version + " " + u.machine;
  Location csd_loc = append_string(f, csd);
  streams.push_back({mdmp::STREAM_SYSTEM_INFO, f.append(system_info(csd_loc))});
  Bytes misc;
  misc.u32(mdmp::MISC_INFO_SIZE);
  misc.u32(mdmp::MISC_PROCESS_ID);
  misc.u32(uint32_t(getpid()));
  misc.zeros(12);
  streams.push_back({mdmp::STREAM_MISC_INFO, f.append(misc)});

  // Threads: context and stack of each; the stacks are also memory ranges.
  std::vector<MemoryRange> ranges;
  // threadCount must not exceed MAX_THREADS, the size of these arrays.
  Location contexts[DumpContent::MAX_THREADS], stacks[DumpContent::MAX_THREADS];
  Location exception_context;
  for (int i = 0; i < content.threadCount; i++)
  {
    const ThreadSnapshot &t = *content.threads[i];
    contexts[i] = f.append(thread_context(t));
    // The bytes come from the snapshot's copy, not from the live stack. They are stored once and
    // referenced twice, by the thread record and by the memory list.
    stacks[i] = f.append(t.stack, t.stackSize);
    if (t.stackSize) ranges.push_back({t.stackStart, stacks[i]});
    // When no captured thread has this id, the exception stream gets an empty context location.
    if (t.tid == content.exceptionTid) exception_context = contexts[i];
  }
  Bytes threads;
  threads.u32(uint32_t(content.threadCount));
  for (int i = 0; i < content.threadCount; i++)
  {
    const ThreadSnapshot &t = *content.threads[i];
    threads.u32(uint32_t(t.tid));
    threads.u32(0); // suspend count
    threads.u32(0); // priority class
    threads.u32(0); // priority
    threads.u64(0); // thread environment block
    threads.u64(t.stackStart);
    threads.u32(stacks[i].size);
    threads.u32(stacks[i].rva);
    threads.u32(contexts[i].size);
    threads.u32(contexts[i].rva);
  }
  streams.push_back({mdmp::STREAM_THREAD_LIST, f.append(threads)});

  // Code around each program counter.
  for (int i = 0; i < content.threadCount; i++)
  {
    uint64_t pc = snapshot_pc(*content.threads[i]);
    const MapEntry *m = region_of(maps, pc);
    if (!m) continue;
    // The window is clipped to the region. With pc 0x401020 in a region that starts at 0x401000,
    // it begins at 0x401000 instead of 128 bytes before pc, and ends at 0x401100 if the region
    // reaches that far.
    uint64_t from = pc - m->start > CODE_AROUND_PC / 2 ? pc - CODE_AROUND_PC / 2 : m->start;
    uint64_t to = from + CODE_AROUND_PC < m->end ? from + CODE_AROUND_PC : m->end;
    uint8_t code[CODE_AROUND_PC];
    size_t n = read_own_memory(from, code, size_t(to - from));
    if (n) ranges.push_back({from, f.append(code, n)});
  }
  Bytes memory;
  memory.u32(uint32_t(ranges.size()));
  for (const MemoryRange &r : ranges)
  {
    memory.u64(r.start);
    memory.u32(r.loc.size);
    memory.u32(r.loc.rva);
  }
  streams.push_back({mdmp::STREAM_MEMORY_LIST, f.append(memory)});

  if (content.signo)
  {
    Bytes ex;
    ex.u32(uint32_t(content.exceptionTid));
    ex.u32(0);
    ex.u32(uint32_t(content.signo)); // the signal number stands for the exception code on Linux
    ex.u32(uint32_t(content.code));
    ex.u64(0); // nested record
    ex.u64(content.faultAddress);
    ex.u32(0); // parameter count
    ex.u32(0);
    ex.zeros(15 * 8);
    ex.u32(exception_context.size);
    ex.u32(exception_context.rva);
    streams.push_back({mdmp::STREAM_EXCEPTION, f.append(ex)});
  }
  if (content.assertion)
  {
    Bytes as;
    as.put(content.assertion->expression, sizeof(content.assertion->expression));
    as.put(content.assertion->function, sizeof(content.assertion->function));
    as.put(content.assertion->file, sizeof(content.assertion->file));
    as.u32(content.assertion->line);
    as.u32(content.assertion->type);
    streams.push_back({mdmp::STREAM_ASSERTION_INFO, f.append(as)});
  }

  append_modules(f, maps, streams);
  streams.push_back({mdmp::STREAM_LINUX_MAPS, f.append(maps_text.data(), maps_text.size())});
  streams.push_back({mdmp::STREAM_LINUX_PROC_STATUS, f.append(status_text.data(), status_text.size())});
  // Has to stay the last append, because afterwards the position may be beyond what 32-bit offsets
  // can reach.
  if (content.fullMemory) append_full_memory(f, maps, streams);

  Bytes dir;
  for (const Stream &s : streams)
  {
    dir.u32(s.type);
    dir.u32(s.loc.size);
    dir.u32(s.loc.rva);
  }
  f.patch(mdmp::HEADER_SIZE, dir.b.data(), dir.b.size());
  return f.ok() && streams.size() == stream_count;
}
} // namespace breakpad::detail
