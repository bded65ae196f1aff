/*
 * Checks how a program's version is read from the stamp in its ELF section, and what is logged
 * when that fails. Probe programs built with known versions cover real binaries; files written by
 * ElfBuilder cover both ELF classes, both byte orders and damaged contents. The error number in
 * the single log line tells failures apart, so the failure tests compare the whole captured log.
 */
#include "tessor2/base/tsFileVersion.h"

#include "support/tsLogCapture.h"
#include "prog/1stPartyLibs/tessor2/base/files/tsTestTree.h"
#include "testPaths.h"

#include <cstdio>
#include <elf.h>
#include <gtest/gtest.h>

namespace
{
// Gives what the program prints to standard output, or an empty text when the pipe cannot be
// opened; the exit status is not looked at.
std::string runProbe(const char *path)
{
  std::string out;
  if (FILE *p = ::popen(path, "r"))
  {
    char buf[128];
    while (std::fgets(buf, sizeof(buf), p)) out += buf;
    ::pclose(p);
  }
  return out;
}

// Builds a minimal ELF file: a null section, the section name table and, optionally, a ".vnversion"
// section with the given bytes. Both classes and byte orders.
class ElfBuilder
{
public:
  ElfBuilder(bool is64, bool bigEndian) : is64_(is64), big_(bigEndian) {}

  // Lays the file out as header, names, stamp, padding, section headers. A null stamp leaves the
  // section out, while an empty one makes a section of size 0. An override of 0 means the real
  // offset.
  std::string build(const std::string *stamp, uint64_t stampOffsetOverride = 0) const
  {
    // The 23 bytes include the literal's own final zero. ".shstrtab" starts at 1 and ".vnversion"
    // at 11, the name offsets passed to section() below.
    const std::string names = std::string("\0.shstrtab\0.vnversion\0", 23);
    const size_t ehsize = is64_ ? 64 : 52, shentsize = is64_ ? 64 : 40;
    std::string data = names + (stamp ? *stamp : std::string());
    const size_t namesOff = ehsize, stampOff = ehsize + names.size();
    // Rounds up to a multiple of 8. In the 64-bit form a 10-byte stamp ends at 64 + 23 + 10 = 97,
    // so the headers start at 104 and the file has 104 + 3 * 64 = 296 bytes.
    const size_t shoff = (ehsize + data.size() + 7) & ~size_t(7);
    const int shnum = stamp ? 3 : 2;

    std::string f(shoff + shnum * shentsize, '\0');
    f.replace(ehsize, data.size(), data);
    f[0] = 0x7f, f[1] = 'E', f[2] = 'L', f[3] = 'F';
    f[EI_CLASS] = is64_ ? ELFCLASS64 : ELFCLASS32;
    f[EI_DATA] = big_ ? ELFDATA2MSB : ELFDATA2LSB;
    f[EI_VERSION] = EV_CURRENT;
    put(f, 16, 2, ET_EXEC);
    put(f, 20, 4, EV_CURRENT);
    // The header fields part ways here, because addresses and offsets take 8 bytes in the 64-bit
    // class and 4 in the other.
    if (is64_)
    {
      put(f, 40, 8, shoff);
      put(f, 52, 2, ehsize);
      put(f, 58, 2, shentsize);
      put(f, 60, 2, shnum);
      put(f, 62, 2, 1);
    }
    else
    {
      put(f, 32, 4, shoff);
      put(f, 40, 2, ehsize);
      put(f, 46, 2, shentsize);
      put(f, 48, 2, shnum);
      put(f, 50, 2, 1);
    }
    // Section 1 holds the names, matching the index written into the header; section 0 stays all
    // zero.
    section(f, shoff + shentsize, 1, SHT_STRTAB, namesOff, names.size());
    if (stamp)
      section(f, shoff + 2 * shentsize, 11, SHT_PROGBITS,
              stampOffsetOverride ? stampOffsetOverride : stampOff, stamp->size());
    return f;
  }

private:
  void put(std::string &f, size_t off, int n, uint64_t v) const
  {
    // Writes the low n bytes of v: n = 2 and v = 2 give 02 00, or 00 02 when big-endian. Higher
    // bits are dropped.
    for (int i = 0; i < n; i++) f[off + size_t(big_ ? n - 1 - i : i)] = char((v >> (8 * i)) & 0xFF);
  }
  void section(std::string &f, size_t at, uint32_t name, uint32_t type, uint64_t off, uint64_t size) const
  {
    put(f, at, 4, name);
    put(f, at + 4, 4, type);
    if (is64_)
    {
      put(f, at + 24, 8, off);
      put(f, at + 32, 8, size);
    }
    else
    {
      put(f, at + 16, 4, off);
      put(f, at + 20, 4, size);
    }
  }
  bool is64_, big_;
};

bool versionOf(const std::string &path, TsFileVersion &v)
{
  return tsGetFileVersion(path, v);
}
} // namespace

TEST(FileVersionTest, programsBuiltWithKnownVersionsReportThem)
{
  struct Case
  {
    const char *path;
    uint32_t major, minor, build, revision;
  } cases[] = {
      {kProbeA, 1, 2, 3, 4},
      {kProbeB, 10, 0, 65535, 0},
      {kProbeLib, 2, 4, 6, 8},
  };
  for (const Case &c : cases)
  {
    TsFileVersion v;
    ASSERT_TRUE(tsGetFileVersion(c.path, v)) << c.path;
    EXPECT_EQ(v.major, c.major);
    EXPECT_EQ(v.minor, c.minor);
    EXPECT_EQ(v.build, c.build);
    EXPECT_EQ(v.revision, c.revision);
  }
}

TEST(FileVersionTest, programsReportTheirOwnVersionText)
{
  EXPECT_EQ(runProbe(kProbeA), "1.2.3 1\n");
  EXPECT_EQ(runProbe(kProbeB), "10.0.65535 1\n");
  // Without a stamp the text is still filled in, and only the flag tells of the failure.
  EXPECT_EQ(runProbe(kProbeNone), "0.0.0.0 0\n");
}

TEST(FileVersionTest, ownVersionOfThisTest)
{
  unsigned major = 0, minor = 0, build = 0;
  ASSERT_TRUE(tsGetOwnVersion(major, minor, build));
  EXPECT_EQ(major, 5u);
  EXPECT_EQ(minor, 6u);
  EXPECT_EQ(build, 7u);
  std::string text;
  EXPECT_TRUE(tsGetOwnVersionString(text));
  EXPECT_EQ(text, "5.6.7");
}

TEST(FileVersionTest, fileWithoutVersionFailsWithItsLine)
{
  TestTempDir dir;
  tstest::writeFile(dir / "text", "not a program");
  // The literal is split because "E" would otherwise be read as a further digit of the hex escape.
  tstest::writeFile(dir / "short", "\x7f"
                                   "EL");
  struct Case
  {
    std::string path;
    std::string line;
  } cases[] = {
      {kProbeNone, std::string("Couldn't get version info size of ") + kProbeNone + ", error 1813"},
      {dir / "missing", "Couldn't get version info size of " + (dir / "missing") + ", error 2"},
      {dir / "text", "Couldn't get version info size of " + (dir / "text") + ", error 193"},
      {dir / "short", "Couldn't get version info size of " + (dir / "short") + ", error 193"},
      {dir.path(), "Couldn't get version info size of " + dir.path() + ", error 87"},
  };
  for (const Case &c : cases)
  {
    TsLogCapture log;
    TsFileVersion v;
    EXPECT_FALSE(tsGetFileVersion(c.path, v)) << c.path;
    EXPECT_EQ(log.calls(), std::vector<std::string>{c.line});
  }
}

TEST(FileVersionTest, readsEveryElfClassAndByteOrder)
{
  TestTempDir dir;
  // The length of 10 takes in a terminating zero after the 9 characters.
  const std::string stamp("3.14.15.9\0", 10);
  for (bool is64 : {false, true})
    for (bool big : {false, true})
    {
      const std::string path = dir / "elf";
      tstest::writeFile(path, ElfBuilder(is64, big).build(&stamp));
      TsFileVersion v;
      ASSERT_TRUE(versionOf(path, v)) << is64 << big;
      EXPECT_EQ(v.major, 3u);
      EXPECT_EQ(v.minor, 14u);
      EXPECT_EQ(v.build, 15u);
      EXPECT_EQ(v.revision, 9u);
    }
}

TEST(FileVersionTest, damagedStampsAreRejected)
{
  TestTempDir dir;
  const std::string path = dir / "elf";
  // The text cases fail on a non-digit, an empty part, a fifth number, a number too big for 32
  // bits and no text at all. The last case has a good text, but its section points 2^40 bytes into
  // a tiny file.
  struct Case
  {
    std::string stamp;
    uint64_t offset; // 0: where the data is
    std::string line;
  } cases[] = {
      {"1.2.x", 0, "Couldn't get version from " + path + ", error 1812"},
      {"1..2", 0, "Couldn't get version from " + path + ", error 1812"},
      {"1.2.3.4.5", 0, "Couldn't get version from " + path + ", error 1812"},
      {"99999999999.1", 0, "Couldn't get version from " + path + ", error 1812"},
      {"", 0, "Couldn't get version from " + path + ", error 1812"},
      {"1.2.3.4", uint64_t(1) << 40, "Couldn't get version info of " + path + ", error 87"},
  };
  for (const Case &c : cases)
  {
    // The 64-bit class is needed: in a 32-bit header an offset of 2^40 would be cut to 0.
    tstest::writeFile(path, ElfBuilder(true, false).build(&c.stamp, c.offset));
    TsLogCapture log;
    TsFileVersion v;
    EXPECT_FALSE(versionOf(path, v)) << c.stamp;
    EXPECT_EQ(log.calls(), std::vector<std::string>{c.line}) << c.stamp;
  }

  // Without the section at all.
  tstest::writeFile(path, ElfBuilder(false, true).build(nullptr));
  // A missing section is told apart from an unreadable stamp: 1813 here, 1812 above.
  TsLogCapture log;
  TsFileVersion v;
  EXPECT_FALSE(versionOf(path, v));
  EXPECT_EQ(log.calls(),
            std::vector<std::string>{"Couldn't get version info size of " + path + ", error 1813"});
}

TEST(FileVersionTest, shortStampsCountMissingNumbersAsZero)
{
  TestTempDir dir;
  const std::string path = dir / "elf";
  const std::string stamp("7", 1); // no terminating zero either
  tstest::writeFile(path, ElfBuilder(true, true).build(&stamp));
  TsFileVersion v;
  ASSERT_TRUE(versionOf(path, v));
  EXPECT_EQ(v.major, 7u);
  EXPECT_EQ(v.minor, 0u);
  EXPECT_EQ(v.build, 0u);
}
