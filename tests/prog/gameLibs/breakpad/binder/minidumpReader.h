// Test helper: reads back the parts of a minidump file that the tests check, straight from the byte
// offsets of the documented records.
#pragma once

#include <stdint.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

// Loads the whole file once and indexes its streams by type; the accessors then decode records on
// demand at fixed offsets. Reads through u16, u32 and u64 give 0 beyond the end of the data, so
// check valid() first: a zero may mean a truncated file. The register offsets in threads() are
// those of the x86-64 context.
class MinidumpReader
{
public:
  struct Thread
  {
    uint32_t tid = 0;
    uint64_t stackStart = 0;
    uint32_t stackSize = 0;
    uint64_t rip = 0;
    uint64_t rsp = 0;
  };
  struct Module
  {
    uint64_t base = 0;
    uint32_t size = 0;
    std::string name;
    // Stays empty when the module has no CodeView record with the expected signature.
    std::vector<uint8_t> buildId;
  };

  explicit MinidumpReader(const std::string &path)
  {
    std::ifstream in(path, std::ios::binary);
    data_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A file that could not be opened leaves data_ empty and ends here too, with valid_ still
    // false.
    if (data_.size() < 32 || u32(0) != 0x504d444d) return;
    const uint32_t count = u32(8), dir = u32(12);
    for (uint32_t i = 0; i < count; i++)
    {
      // Directory entries are 12 bytes: type, size, offset. With the directory at 32, entry 2
      // starts at 56. An entry cut off by the end of the file leaves the reader invalid, though
      // earlier streams stay indexed.
      const size_t at = dir + size_t(i) * 12;
      if (at + 12 > data_.size()) return;
      streams_[u32(at)] = {u32(at + 4), u32(at + 8)};
    }
    valid_ = true;
  }

  bool valid() const { return valid_; }
  bool has(uint32_t type) const { return streams_.count(type) != 0; }
  // Raw bytes of a stream (empty when absent).
  std::string stream(uint32_t type) const
  {
    auto it = streams_.find(type);
    // The sum is made in size_t because two 32-bit values could wrap around and pass the check.
    if (it == streams_.end() || size_t(it->second.rva) + it->second.size > data_.size()) return {};
    return data_.substr(it->second.rva, it->second.size);
  }
  // 0 can stand for "absent" since the file header occupies that offset.
  uint32_t streamRva(uint32_t type) const { return has(type) ? streams_.at(type).rva : 0; }

  std::vector<Thread> threads() const
  {
    std::vector<Thread> out;
    const uint32_t at = streamRva(3);
    if (!at) return out;
    for (uint32_t i = 0; i < u32(at); i++)
    {
      // A 32-bit count comes before the 48-byte records, so the second thread starts at at + 52.
      const size_t t = at + 4 + size_t(i) * 48;
      Thread th;
      th.tid = u32(t);
      th.stackStart = u64(t + 24);
      th.stackSize = u32(t + 32);
      const uint32_t ctx = u32(t + 44);
      // The general registers start at byte 120 of the context, 8 bytes each, and rsp is the
      // fifth, hence offset 152.
      th.rsp = u64(ctx + 120 + 4 * 8);
      th.rip = u64(ctx + 248);
      out.push_back(th);
    }
    return out;
  }

  std::vector<Module> modules() const
  {
    std::vector<Module> out;
    const uint32_t at = streamRva(4);
    if (!at) return out;
    for (uint32_t i = 0; i < u32(at); i++)
    {
      const size_t m = at + 4 + size_t(i) * 108;
      Module mod;
      mod.base = u64(m);
      mod.size = u32(m + 8);
      mod.name = utf16(u32(m + 20));
      const uint32_t cv_size = u32(m + 76), cv_rva = u32(m + 80);
      // The build id is what follows the 4-byte signature: a 24-byte record yields 20 bytes.
      if (cv_size > 4 && u32(cv_rva) == 0x4270454c)
        mod.buildId.assign(data_.begin() + cv_rva + 4, data_.begin() + cv_rva + cv_size);
      out.push_back(mod);
    }
    return out;
  }

  // Exception stream: thread id, signal number, si_code.
  bool exception(uint32_t &tid, uint32_t &signo, uint32_t &code) const
  {
    // When the stream is absent the three outputs keep the caller's values.
    const uint32_t at = streamRva(6);
    if (!at) return false;
    tid = u32(at);
    signo = u32(at + 8);
    code = u32(at + 12);
    return true;
  }

  // One of the three UTF-16 fields of the assertion stream (0 expression, 1 function, 2 file).
  std::string assertionField(int field) const
  {
    const uint32_t at = streamRva(0x47670002);
    if (!at) return {};
    std::u16string s;
    for (int i = 0; i < 128; i++)
    {
      // A field is 128 units of 2 bytes, 256 in all, so field 2 starts at 512. A completely filled
      // field has no terminator; the loop bound ends it.
      char16_t c = char16_t(u16(at + size_t(field) * 256 + size_t(i) * 2));
      if (!c) break;
      s.push_back(c);
    }
    return narrow(s);
  }
  // The line number follows the three text fields: 3 * 256 = 768.
  uint32_t assertionLine() const { return has(0x47670002) ? u32(streamRva(0x47670002) + 768) : 0; }

  // True when a memory list range (32-bit list) covers addr.
  bool memoryCovers(uint64_t addr) const
  {
    const uint32_t at = streamRva(5);
    if (!at) return false;
    for (uint32_t i = 0; i < u32(at); i++)
    {
      const size_t d = at + 4 + size_t(i) * 16;
      // The end is exclusive: a range at 0x1000 of size 0x100 covers 0x10ff but not 0x1100.
      if (addr >= u64(d) && addr < u64(d) + u32(d + 8)) return true;
    }
    return false;
  }

  uint32_t u32(size_t at) const { return uint32_t(get(at, 4)); }
  uint64_t u64(size_t at) const { return get(at, 8); }
  uint16_t u16(size_t at) const { return uint16_t(get(at, 2)); }

private:
  struct Loc
  {
    // The constructor fills this by position, so the order must stay size, then rva, as in the
    // directory entry.
    uint32_t size;
    uint32_t rva;
  };

  uint64_t get(size_t at, size_t n) const
  {
    // Starting from zero matters: a 2- or 4-byte read fills just the low bytes on a little-endian
    // host.
    uint64_t v = 0;
    if (at + n <= data_.size()) memcpy(&v, data_.data() + at, n);
    return v;
  }
  std::string utf16(uint32_t rva) const
  {
    const uint32_t bytes = u32(rva);
    std::u16string s;
    // The length prefix counts bytes, not characters: 6 gives three units, read from just after
    // the prefix.
    for (uint32_t i = 0; i + 1 < bytes; i += 2) s.push_back(char16_t(u16(rva + 4 + i)));
    return narrow(s);
  }
  // The tests use ASCII texts only.
  static std::string narrow(const std::u16string &s)
  {
    std::string out;
    for (char16_t c : s) out.push_back(c < 0x80 ? char(c) : '?');
    return out;
  }

  std::string data_;
  // If a type occurs twice in the directory, the later entry replaces the earlier one.
  std::map<uint32_t, Loc> streams_;
  bool valid_ = false;
};
