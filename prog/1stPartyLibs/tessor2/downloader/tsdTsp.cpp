// Manifest loading and the top-level parse. The file-list readers are in tsdTspV1.cpp and
// tsdTspV2.cpp.
#include "tessor2/downloader/tsdTsp.h"

#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsString.h"
#include "tessor2/downloader/internal/tsdTspRead.h"

#include <chrono>
#include <climits>

namespace
{
// The parse of a decoded manifest into out (emptied); started: when the caller began, for the log.
bool parseDecoded(const lt::bdecode_node &root, TsdTspData &out, int flags,
                  std::chrono::steady_clock::time_point started);
} // namespace

bool TsdNameLess::operator()(std::string_view a, std::string_view b) const
{
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i)
  {
    const unsigned char ca = static_cast<unsigned char>(tsLowerAscii(a[i]));
    const unsigned char cb = static_cast<unsigned char>(tsLowerAscii(b[i]));
    if (ca != cb) return ca < cb;
  }
  return a.size() < b.size();
}

bool tsdNameEquals(std::string_view a, std::string_view b)
{
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (tsLowerAscii(a[i]) != tsLowerAscii(b[i]))
      return false;
  return true;
}

bool TsdTspFileRecord::hasAnyTag(const TsdNameSet &names) const
{
  for (const std::string &name : names)
    if (tags.count(name)) return true;
  return false;
}

void TsdTspData::reset()
{
  project.clear();
  version.clear();
  name.clear();
  packs.clear();
  pieceLength = 0;
  hasPadFiles = false;
  files.clear();
  tagFiles.clear();
  infoHash.fill(0);
  pieces.clear();
  extraKeys.clear();
  folder.clear();
}

bool tsdLoadTspFile(const std::string &path, TsdTspData &out, int flags)
{
  std::vector<uint8_t> bytes;
  if (!tsReadFile(path, bytes))
  {
    tsLog("Couldn't load file %s", path.c_str());
    return false;
  }
  tsLog("Parsing %s...", path.c_str());
  return tsdParseTsp(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()), out,
                     flags);
}

lt::bdecode_node tsdDecodeTsp(std::string_view bytes, lt::error_code &ec)
{
  // The decoder indexes the bytes without copying them, so a manifest of hundreds of thousands of
  // files is read in one pass; the token limit only has to keep pace with the input (every token
  // takes at least one byte of it).
  const int tokenLimit = bytes.size() < size_t(INT_MAX) ? int(bytes.size()) + 1 : INT_MAX;
  return lt::bdecode(lt::span<char const>(bytes.data(), std::ptrdiff_t(bytes.size())), ec, nullptr, 100, tokenLimit);
}

bool tsdParseTsp(std::string_view bytes, TsdTspData &out, int flags)
{
  const auto started = std::chrono::steady_clock::now();
  // A reused record starts clean, extra keys included: keys of an earlier manifest must not show
  // up as this one's.
  out.reset();
  lt::error_code ec;
  const lt::bdecode_node root = tsdDecodeTsp(bytes, ec);
  if (ec) return false;
  return parseDecoded(root, out, flags, started);
}

bool tsdParseTsp(const lt::bdecode_node &root, TsdTspData &out, int flags)
{
  out.reset();
  return parseDecoded(root, out, flags, std::chrono::steady_clock::now());
}

namespace
{
bool parseDecoded(const lt::bdecode_node &root, TsdTspData &out, int flags,
                  std::chrono::steady_clock::time_point started)
{
  using namespace tsd_internal;

  // The info hash is what every BitTorrent peer computes: the SHA-1 of the "info" value exactly as
  // it stands in the file, whatever its key order or number spelling.
  const Node info = member(root, "info");
  if (info.type() != Node::dict_t)
  {
    tsLog("Couldn't calc info hash: no info dictionary");
    return false;
  }
  const lt::span<char const> infoBytes = info.data_section();
  out.infoHash = tsdSha1(std::string_view(infoBytes.data(), size_t(infoBytes.size())));

  out.name = text(member(info, "name"));
  out.pieceLength = int32_t(uint32_t(uint64_t(integer(member(info, "piece length")))));
  if (flags & TSD_TSP_KEEP_PIECES)
  {
    const std::string_view pieces = tsd_internal::bytes(member(info, "pieces"));
    out.pieces.assign(pieces.begin(), pieces.end());
  }
  if ((flags & TSD_TSP_KEEP_EXTRA) && root.type() == Node::dict_t)
  {
    for (int i = 0; i < root.dict_size(); ++i)
    {
      const auto [key, value] = dictEntry(root, i);
      if (key == "tsp" || key == "info" || key == "created by" || key == "creation date") continue;
      out.extraKeys[std::string(key)] = std::string(tsd_internal::bytes(value)); // a later entry replaces
    }
  }

  const Node tsp = member(root, "tsp");
  out.project = text(member(tsp, "project"));
  out.version = text(member(tsp, "version"));
  out.folder = tsPathInit(text(member(tsp, "folder")));

  const Node tspVersion = member(tsp, "tsp_version");
  const bool format2 = tspVersion && integer(tspVersion) >= 2;
  // The torrent made of this manifest must take the same files and pieces as its checks and finishing
  // steps: what the torrent parser would refuse is refused here, before any action works on it.
  const bool ok = (format2 ? readTspFilesV2(info, tsp, out) : readTspFilesV1(info, tsp, out)) && checkPieces(info);
  if (ok)
  {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
            .count();
    tsLog(".tsp parsed for %u.%u seconds", unsigned(ms / 1000), unsigned(ms % 1000));
  }
  return ok;
}
} // namespace
