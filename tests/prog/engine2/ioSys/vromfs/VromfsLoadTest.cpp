/*
 * Loads vromfs dumps from files and from memory and checks that good ones give a readable image
 * and faulty ones give null. Images whose files are read get mounted with add_vromfs, read through
 * the file layer and removed again before their ImagePtr releases them. Signed dumps can go
 * through VerifyLog, a callback that records what it was shown and gives a preset answer. The last
 * test swaps the heap's malloc function for a counting one, so it must put the old one back.
 */
#include "vromfsFixtures.h"

#include "engine2/memory/internal/heapFamily.h"
#include "support/engineLogCapture.h"

#include <atomic>
#include <openssl/evp.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

using namespace vromfs_test;

namespace
{
std::string md5_hex(const std::string &data)
{
  unsigned char md[16];
  unsigned len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_md5(), nullptr);
  // Room for 32 digits and a terminator. Each snprintf writes two digits and a terminator that the
  // next one overwrites; the digits are upper case to match the log line.
  char hex[33];
  for (int i = 0; i < 16; i++) snprintf(hex + 2 * i, 3, "%02X", md[i]);
  return hex;
}

// Checks that the main fixture tree of an image reads back through df_open while it is mounted.
void expect_main_tree(VromfsImage *img)
{
  // The image must not stay mounted after this function, because the caller's ImagePtr releases it
  // soon after.
  add_vromfs(img);
  EXPECT_EQ(df_read_all("config/a.blk"), "x:i=1\n");
  EXPECT_TRUE(df_read_all("data/big.bin") == big_bin()); // no dump of 3000 bytes on failure
  EXPECT_EQ(df_read_all("readme.txt", DF_READ | DF_VROMFS_ONLY), "hello vromfs\n");
  EXPECT_EQ(df_read_all("empty.bin"), "");
  EXPECT_TRUE(file_exists("config/b.blk"));
  EXPECT_EQ(remove_vromfs(img), nullptr);
}

using VromfsLoadTest = VromfsTest;

TEST_F(VromfsLoadTest, dumpsOfEveryPackingAndPlatformLoadAndRead)
{
  for (const char *name :
       {"raw.vromfs", "raw_md5.vromfs", "zlib.vromfs", "zlib_md5.vromfs", "zstd.vromfs", "zstd_md5.vromfs",
        "ios_md5.vromfs", "android.vromfs", "signed.vromfs", "signed_content.vromfs"})
  {
    SCOPED_TRACE(name);
    // No verification callback is given, so the signed dumps load here on their digest alone.
    ImagePtr img = load(name);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->overrideFlag, 1);
    EXPECT_GT(img->mtime, 0);
    expect_main_tree(img.get());
  }
}

TEST_F(VromfsLoadTest, faultyDumpsGiveNull)
{
  // Some of these are refused only on this path: raw_bad_md5.vromfs loads from memory, and
  // signed_bad_md5.vromfs loads when a callback accepts it.
  for (const char *name :
       {"raw_bad_md5.vromfs", "zlib_bad_md5.vromfs", "zstd_bad_md5.vromfs", "signed_bad_md5.vromfs",
        "bad_target.vromfs", "zstd_wrong_size.vromfs", "zlib_corrupt.vromfs", "bad_name_ofs.vromfs",
        "bad_data_ofs.vromfs", "bad_count.vromfs", "bad_size.vromfs", "bad_data_count.vromfs",
        "bad_unterminated.vromfs", "short_bad.vromfs", "backed_no_switch.vromfs", "no_such_file.vromfs"})
  {
    SCOPED_TRACE(name);
    EXPECT_FALSE(load(name));
  }
}

TEST_F(VromfsLoadTest, truncatedDumpsGiveNullButAMissingDigestIsAllowed)
{
  struct Case
  {
    const char *source;
    int cut; // bytes removed from the end; negative: keep only -cut bytes
    bool loads;
  } cases[] = {
      {"raw_md5.vromfs", 16, true},  // no digest at all
      {"raw_md5.vromfs", 8, false},  // half a digest
      {"raw_md5.vromfs", 40, false}, // payload cut
      {"zstd_md5.vromfs", 16, true},  {"zstd_md5.vromfs", 1, false}, {"zstd_md5.vromfs", 30, false},
      {"zlib_md5.vromfs", 17, false}, {"raw.vromfs", -16, false}, // header only
      {"raw.vromfs", -10, false},                                 // header cut
      {"raw.vromfs", -0, false},                                  // empty file
  };
  for (const Case &c : cases)
  {
    std::string data = read_file(fixture(c.source));
    // A cut of 0 takes the second branch and leaves an empty file, since -0 is plain 0. Cutting 16
    // bytes from an _md5 dump removes exactly the digest; cutting 17 also takes the last payload
    // byte.
    data.resize(c.cut > 0 ? data.size() - size_t(c.cut) : size_t(-c.cut));
    std::string path = fixture("truncated.vromfs");
    write_file(path, data);
    SCOPED_TRACE(std::string(c.source) + " to " + std::to_string(data.size()) + " bytes");
    ImagePtr img = load("truncated.vromfs");
    EXPECT_EQ(bool(img), c.loads);
    if (img) expect_main_tree(img.get());
  }
}

TEST_F(VromfsLoadTest, wrongMagicGivesNull)
{
  std::string data = read_file(fixture("raw_md5.vromfs"));
  data[3] = 'S';
  write_file(fixture("bad_magic.vromfs"), data);
  EXPECT_FALSE(load("bad_magic.vromfs"));
}

TEST_F(VromfsLoadTest, shortContentReadsAsAnEmptyImage)
{
  for (const char *name : {"short_empty.vromfs", "zstd_tiny.vromfs"})
  {
    SCOPED_TRACE(name);
    ImagePtr img = load(name);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->contentSize, 8u);
    add_vromfs(img.get());
    EXPECT_EQ(vromfs_find_file("a").data, nullptr);
    remove_vromfs(img.get());
  }
}

TEST_F(VromfsLoadTest, logsTheLoadAndTheMd5OfTheWholeDump)
{
  EngineLogCapture cap;
  std::string path = fixture("signed.vromfs");
  ImagePtr img = load("signed.vromfs");
  ASSERT_TRUE(img);
  EXPECT_TRUE(cap.contains("load_vromfs_dump <" + path + ">"));
  // The logged MD5 covers the file from header to signature, so it is not the digest stored inside
  // the dump.
  EXPECT_TRUE(cap.contains("loaded vromfs dump <" + path + "> MD5=" + md5_hex(read_file(path))));
}

TEST_F(VromfsLoadTest, memoryDumpsLoadWithoutTouchingTheCallersBlock)
{
  struct Case
  {
    const char *name;
    bool mainTree; // the fixture holds the main tree (the others hold no files)
  } cases[] = {{"raw.vromfs", true},        {"zlib.vromfs", true},        {"zstd.vromfs", true},
               {"zstd_md5.vromfs", true},   {"raw_bad_md5.vromfs", true}, {"zstd_mid.vromfs", false},
               {"zstd_tiny.vromfs", false}, {"short_empty.vromfs", false}};
  for (const auto &[name, mainTree] : cases)
  {
    SCOPED_TRACE(name);
    std::string data = read_file(fixture(name)), copy = data;
    EngineLogCapture cap;
    // raw_bad_md5.vromfs is expected to load here although the file path refuses it: a wrong
    // digest does not make a memory load fail.
    ImagePtr img(load_vromfs_dump_from_mem(data.data(), int64_t(data.size()), main_allocator));
    ASSERT_TRUE(img);
    // Compares with the copy taken before the load, to catch unpacking or fix-ups done in the
    // caller's buffer.
    EXPECT_EQ(data, copy);
    EXPECT_EQ(img->mtime, -1);
    EXPECT_TRUE(cap.contains("loaded vromfs dump <mem://> MD5="));
    if (mainTree) expect_main_tree(img.get());
  }
}

TEST_F(VromfsLoadTest, faultyMemoryDumpsGiveNull)
{
  std::string raw = read_file(fixture("raw.vromfs")), zstd = read_file(fixture("zstd.vromfs"));
  struct Case
  {
    const char *what;
    std::string data;
  } cases[] = {
      {"payload cut", raw.substr(0, raw.size() - 1)},
      {"zstd payload cut", zstd.substr(0, zstd.size() - 1)},
      {"header cut", raw.substr(0, 15)},
      {"zstd size mismatch", read_file(fixture("zstd_wrong_size.vromfs"))},
      {"zlib error", read_file(fixture("zlib_corrupt.vromfs"))},
      {"name offset", read_file(fixture("bad_name_ofs.vromfs"))},
      {"data offset", read_file(fixture("bad_data_ofs.vromfs"))},
      {"platform", read_file(fixture("bad_target.vromfs"))},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(load_vromfs_dump_from_mem(c.data.data(), int64_t(c.data.size()), main_allocator), nullptr);
  }
  EXPECT_EQ(load_vromfs_dump_from_mem(nullptr, 100, main_allocator), nullptr);
}

// What the verification callback was asked, and what it answers.
struct VerifyLog
{
  // The members are static because verify is passed as a plain function and gets no pointer to an
  // object. They keep their values between loads, so call reset before a load whose record
  // matters.
  static inline bool answer = true;
  static inline std::vector<std::string> chunks;
  static inline std::string sig;
  static inline int calls = 0;
  static inline bool askedUnsigned = false;

  static void reset(bool ans)
  {
    answer = ans;
    chunks.clear();
    sig.clear();
    calls = 0;
    askedUnsigned = false;
  }
  // ptrs is a list ended by a null pointer, with the lengths at the same indexes in sizes. A null
  // ptrs means the dump carries no signature, and the other arguments are then expected to be null
  // and 0.
  static bool verify(const void *const *ptrs, const int *sizes, const void *s, int len)
  {
    calls++;
    if (!ptrs)
      askedUnsigned = !sizes && !s && len == 0;
    else
    {
      for (int i = 0; ptrs[i]; i++) chunks.emplace_back(static_cast<const char *>(ptrs[i]), size_t(sizes[i]));
      sig.assign(static_cast<const char *>(s), size_t(len));
    }
    return answer;
  }
};

TEST_F(VromfsLoadTest, signedDumpIsDecidedByTheCallbackAlone)
{
  const std::string file = read_file(fixture("signed.vromfs"));
  const char extraText[] = "extra";
  VromfsExtraChunk extra{extraText, 5};

  VerifyLog::reset(true);
  ImagePtr img = load("signed.vromfs", VerifyLog::verify, &extra);
  ASSERT_TRUE(img);
  ASSERT_EQ(VerifyLog::chunks.size(), 4u);
  // header, payload as stored, digest, extra chunk; the signature is what follows the digest
  size_t payloadLen = file.size() - 16 - 16 - 70;
  // A 1000-byte file would have a payload of 1000 - 102 = 898 bytes, from offset 16 to 914,
  // followed by the digest up to 930 and the signature.
  EXPECT_EQ(VerifyLog::chunks[0], file.substr(0, 16));
  EXPECT_EQ(VerifyLog::chunks[1], file.substr(16, payloadLen));
  EXPECT_EQ(VerifyLog::chunks[2], file.substr(16 + payloadLen, 16));
  EXPECT_EQ(VerifyLog::chunks[3], "extra");
  EXPECT_EQ(VerifyLog::sig, file.substr(file.size() - 70));
  EXPECT_EQ(VerifyLog::sig.substr(0, 10), "SIGNATURE-");

  VerifyLog::reset(false);
  EXPECT_FALSE(load("signed.vromfs", VerifyLog::verify));
  EXPECT_EQ(VerifyLog::calls, 1);

  // A wrong digest does not matter when the callback accepts the signature...
  VerifyLog::reset(true);
  EXPECT_TRUE(load("signed_bad_md5.vromfs", VerifyLog::verify));
  // ...and without a callback the digest decides.
  EXPECT_FALSE(load("signed_bad_md5.vromfs"));
}

TEST_F(VromfsLoadTest, signatureOverContentGetsTheUnpackedContent)
{
  VerifyLog::reset(true);
  ImagePtr img = load("signed_content.vromfs", VerifyLog::verify);
  ASSERT_TRUE(img);
  ASSERT_EQ(VerifyLog::chunks.size(), 1u);
  // The callback gets the same bytes that the image exposes, and no header or digest.
  EXPECT_EQ(VerifyLog::chunks[0],
            std::string(reinterpret_cast<const char *>(img->content()), img->contentSize));
}

TEST_F(VromfsLoadTest, unsignedDumpAsksTheCallbackAndStillChecksTheDigest)
{
  VerifyLog::reset(false);
  EXPECT_FALSE(load("raw_md5.vromfs", VerifyLog::verify));
  EXPECT_TRUE(VerifyLog::askedUnsigned);

  VerifyLog::reset(true);
  EXPECT_TRUE(load("zstd_md5.vromfs", VerifyLog::verify));
  EXPECT_TRUE(VerifyLog::askedUnsigned);
  // Here the callback says yes and the digest still fails the load, unlike with a signed dump.
  EXPECT_FALSE(load("zstd_bad_md5.vromfs", VerifyLog::verify));
}
} // namespace

namespace
{
// The size of the state that inflateInit allocates, as zlib asks its allocation hook for it.
size_t inflate_state_size()
{
  static size_t asked = 0;
  z_stream zs{};
  zs.zalloc = [](voidpf, uInt items, uInt size) -> voidpf
  {
    // Keeps the first request only, as that is the state itself.
    if (!asked) asked = size_t(items) * size;
    return calloc(items, size);
  };
  zs.zfree = [](voidpf, voidpf p) { free(p); };
  if (inflateInit(&zs) == Z_OK) inflateEnd(&zs);
  return asked;
}

size_t watched_size = 0;
std::atomic<int> watched_allocs{0};
void *(*real_heap_malloc)(size_t) = nullptr;
void *watching_heap_malloc(size_t sz)
{
  // Matching on size is approximate, since another request of the same size counts too; so the
  // test asks for at least one and not an exact number.
  if (sz == watched_size) watched_allocs++;
  return real_heap_malloc(sz);
}
} // namespace

TEST_F(VromfsLoadTest, zlibPayloadsInflateWithTheEngineHeap)
{
  watched_size = inflate_state_size();
  ASSERT_GT(watched_size, 0u);
  // The real function must be stored before the hook goes in, because watching_heap_malloc
  // forwards to it.
  real_heap_malloc = vnmem::heap_malloc;
  vnmem::heap_malloc = watching_heap_malloc;
  watched_allocs = 0;
  ImagePtr fromFile = load("zlib.vromfs");
  // Reads the count and clears it, so the file load and the memory load are judged apart.
  const int fileAllocs = watched_allocs.exchange(0);
  const std::string data = read_file(fixture("zlib.vromfs"));
  ImagePtr fromMem(load_vromfs_dump_from_mem(data.data(), int64_t(data.size()), main_allocator));
  const int memAllocs = watched_allocs.exchange(0);
  // Restored before the assertions, since a failing ASSERT returns from the test and would leave
  // the hook in place for later ones.
  vnmem::heap_malloc = real_heap_malloc;
  ASSERT_TRUE(fromFile);
  ASSERT_TRUE(fromMem);
  EXPECT_GE(fileAllocs, 1);
  EXPECT_GE(memAllocs, 1);
}
