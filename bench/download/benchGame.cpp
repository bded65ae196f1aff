#include "benchGame.h"

#include "tessor2/downloader/tsdDigest.h"
#include "tessor2/downloader/tsdTsp.h"

#include <fcntl.h>
#include <unistd.h>

#include <libtorrent/hasher.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

namespace
{
constexpr int64_t kMiB = 1 << 20;
constexpr int64_t kKiB = 1 << 10;

// xorshift64*: fast enough to fill a gigabyte in about a second, and the same on every machine.
class Sequence
{
public:
  explicit Sequence(uint64_t seed) : x_(seed) {}
  uint64_t next()
  {
    x_ ^= x_ >> 12;
    x_ ^= x_ << 25;
    x_ ^= x_ >> 27;
    return x_ * 2685821657736338717ULL;
  }
  // A value in [low, high].
  int64_t between(int64_t low, int64_t high) { return low + int64_t(next() % uint64_t(high - low + 1)); }

private:
  uint64_t x_;
};

bool writeFile(const std::filesystem::path &path, int64_t size, Sequence &bytes)
{
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<uint64_t> block(size_t(kMiB / 8));
  for (int64_t done = 0; done < size && out;)
  {
    const int64_t n = std::min<int64_t>(kMiB, size - done);
    for (size_t i = 0; i < size_t((n + 7) / 8); ++i) block[i] = bytes.next();
    out.write(reinterpret_cast<const char *>(block.data()), std::streamsize(n));
    done += n;
  }
  return bool(out.flush());
}

// SHA-1 and size of a file, read in blocks; false when it cannot be read.
bool hashFile(const std::string &path, std::string &digest, int64_t &size)
{
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  lt::hasher h;
  std::vector<char> block(size_t(4 * kMiB));
  size = 0;
  ssize_t n;
  while ((n = read(fd, block.data(), block.size())) > 0)
  {
    h.update(block.data(), int(n));
    size += n;
  }
  close(fd);
  if (n < 0) return false;
  const lt::sha1_hash d = h.final();
  digest = tsdToHex(d.data(), d.size());
  return true;
}
} // namespace

BenchGame benchMakeGame(const std::string &folder, int64_t totalBytes)
{
  BenchGame game;
  Sequence names(7), bytes(0x9e3779b97f4a7c15ULL);
  const std::filesystem::path root(folder);
  auto add = [&](const std::string &rel, int64_t size)
  {
    if (!writeFile(root / rel, size, bytes)) return false;
    ++game.files;
    game.bytes += size;
    return true;
  };

  // Large archives: six of a tenth each.
  const int64_t large = std::max<int64_t>(1, totalBytes / 10);
  for (int i = 0; i < 6; ++i)
    if (!add("content/archive" + std::to_string(i) + ".pak", large)) return {};

  // Medium files of 1 to 8 MiB up to a quarter of the bytes (at least one).
  const int64_t mediumEnd = game.bytes + totalBytes / 4;
  static const char *kMediumKinds[] = {"textures", "sound", "video", "maps"};
  for (int i = 0; i == 0 || game.bytes < mediumEnd; ++i)
  {
    const int64_t size =
        std::min(names.between(kMiB, 8 * kMiB), std::max<int64_t>(1, mediumEnd - game.bytes));
    if (!add(std::string(kMediumKinds[i % 4]) + "/m" + std::to_string(i) + ".bin", size)) return {};
  }

  // Small files of 1 to 64 KiB for the rest, a hundred per folder (at least one).
  static const char *kSmallKinds[] = {".cfg", ".lua", ".json", ".xml", ".shader"};
  for (int i = 0; i == 0 || game.bytes < totalBytes; ++i)
  {
    const int64_t size =
        std::min(names.between(kKiB, 64 * kKiB), std::max<int64_t>(1, totalBytes - game.bytes));
    if (!add("data/d" + std::to_string(i / 100) + "/s" + std::to_string(i) + kSmallKinds[i % 5], size))
      return {};
  }
  return game;
}

std::string benchCheckGame(const std::string &tspPath, const std::string &gameFolder)
{
  TsdTspData tsp;
  if (!tsdLoadTspFile(tspPath, tsp, 0)) return "cannot read the manifest " + tspPath;
  for (const TsdTspFileRecord &file : tsp.files)
  {
    const std::string path = gameFolder + "/" + file.path;
    std::string digest;
    int64_t size = 0;
    if (!hashFile(path, digest, size)) return "missing " + path;
    if (size != file.size)
      return path + " has " + std::to_string(size) + " bytes instead of " + std::to_string(file.size);
    if (digest != file.hash) return path + " has SHA-1 " + digest + " instead of " + file.hash;
  }
  return std::string();
}
