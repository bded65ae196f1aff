// vn-make-game: makes what a publisher serves for a game.
//
//   vn-make-game sample --out DIR [--size SIZE] [--version N]
//       writes a deterministic sample game of about SIZE bytes (suffix K, M or G for KiB, MiB, GiB;
//       default 300M) into DIR; version 2 and later change some files, add one and drop one.
//   vn-make-game manifest --folder DIR --out FILE --project NAME --version TEXT
//                         [--torrent FILE] [--piece-size BYTES] [--tag NAME=PATTERN]...
//       writes the game manifest of DIR to FILE (and the plain torrent a seeder serves to --torrent).
//
// Exit codes: 0 done, 1 bad command line, 2 the files could not be made.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tools/gameMaker/gameMaker.h"

namespace
{
int usage(const char *problem)
{
  if (problem) std::fprintf(stderr, "vn-make-game: %s\n", problem);
  std::fprintf(stderr, "Usage:\n"
                       "  vn-make-game sample --out DIR [--size SIZE] [--version N]\n"
                       "  vn-make-game manifest --folder DIR --out FILE --project NAME --version TEXT\n"
                       "               [--torrent FILE] [--piece-size BYTES] [--tag NAME=PATTERN]...\n"
                       "SIZE takes a suffix K, M or G (KiB, MiB, GiB).\n");
  return 1;
}

// "300M" -> 300 MiB; false for anything but digits with an optional K, M or G.
bool parseSize(const std::string &text, uint64_t &bytes)
{
  size_t used = 0;
  unsigned long long n = 0;
  try
  {
    n = std::stoull(text, &used);
  }
  catch (...)
  {
    return false;
  }
  if (text.empty() || text[0] == '-') return false;
  const std::string suffix = text.substr(used);
  int shift = 0;
  if (suffix == "K" || suffix == "k")
    shift = 10;
  else if (suffix == "M" || suffix == "m")
    shift = 20;
  else if (suffix == "G" || suffix == "g")
    shift = 30;
  else if (!suffix.empty())
    return false;
  if (n > (UINT64_MAX >> shift)) return false;
  bytes = uint64_t(n) << shift;
  return true;
}

bool parseInt(const std::string &text, int &value)
{
  char *end = nullptr;
  const long n = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || n < 0 || n > (1 << 30)) return false;
  value = int(n);
  return true;
}
} // namespace

int main(int argc, char **argv)
{
  if (argc < 2) return usage(nullptr);
  const std::string command = argv[1];
  std::map<std::string, std::string> options;
  std::vector<std::string> tags;
  for (int i = 2; i < argc; i += 2)
  {
    const std::string key = argv[i];
    if (key.rfind("--", 0) != 0) return usage(("unexpected " + key).c_str());
    if (i + 1 >= argc) return usage((key + " needs a value").c_str());
    if (key == "--tag")
      tags.push_back(argv[i + 1]);
    else
      options[key.substr(2)] = argv[i + 1];
  }
  const auto take = [&](const char *key, const std::string &fallback = "")
  {
    auto it = options.find(key);
    if (it == options.end()) return fallback;
    std::string value = it->second;
    options.erase(it);
    return value;
  };

  std::string error;
  if (command == "sample")
  {
    const std::string out = take("out");
    uint64_t size = 0;
    int version = 0;
    if (out.empty()) return usage("--out is required");
    if (!parseSize(take("size", "300M"), size) || size == 0) return usage("bad --size");
    if (!parseInt(take("version", "1"), version) || version < 1) return usage("bad --version");
    if (!options.empty()) return usage(("unknown option --" + options.begin()->first).c_str());
    if (!makeSampleGame(out, size, version, &error))
    {
      std::fprintf(stderr, "vn-make-game: %s\n", error.c_str());
      return 2;
    }
    return 0;
  }
  if (command == "manifest")
  {
    GameManifest manifest;
    const std::string folder = take("folder"), out = take("out"), torrent = take("torrent");
    manifest.project = take("project");
    manifest.version = take("version");
    if (folder.empty() || out.empty() || manifest.project.empty() || manifest.version.empty())
      return usage("--folder, --out, --project and --version are required");
    if (!parseInt(take("piece-size", "0"), manifest.pieceSize) ||
        (manifest.pieceSize & (manifest.pieceSize - 1)) != 0 ||
        (manifest.pieceSize != 0 && manifest.pieceSize < 16384))
      return usage("--piece-size must be 0 or a power of two of at least 16384");
    for (const std::string &tag : tags)
    {
      const size_t eq = tag.find('=');
      if (eq == std::string::npos || eq == 0 || eq + 1 == tag.size())
        return usage("--tag takes NAME=PATTERN");
      manifest.tags[tag.substr(0, eq)].push_back(tag.substr(eq + 1));
    }
    if (!options.empty()) return usage(("unknown option --" + options.begin()->first).c_str());
    if (!makeGameManifest(folder, out, manifest, torrent, &error))
    {
      std::fprintf(stderr, "vn-make-game: %s\n", error.c_str());
      return 2;
    }
    return 0;
  }
  return usage(("unknown command " + command).c_str());
}
