// The format 2 file reader: the torrent's own file list, tagged by the path masks of "tsp"/"tags".
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsString.h"
#include "tessor2/downloader/ITsdSystem.h"
#include "tessor2/downloader/internal/tsdTspRead.h"

#include <atomic>
#include <map>

using namespace tsd_internal;

namespace
{
std::atomic<bool> g_disableWin64{false};

constexpr std::string_view kPackPrefix = kTsdPackTagPrefix;

bool hasPackPrefix(std::string_view tag)
{
  return tag.size() >= kPackPrefix.size() && tsdNameEquals(tag.substr(0, kPackPrefix.size()), kPackPrefix);
}

// Machines whose programs are built 64-bit: the ones the "win64" lists are meant for.
bool machineIs64Bit()
{
  const std::string machine = tsdSystem().machine();
  return machine == "x86_64" || machine == "aarch64";
}

// Lower-cases ASCII text into out (reusing its storage); false when the text holds other bytes.
bool lowerAsciiText(std::string_view text, std::string &out)
{
  out.resize(text.size());
  for (size_t i = 0; i < text.size(); ++i)
  {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c > 127) return false;
    out[i] = tsLowerAscii(char(c));
  }
  return true;
}

// One path mask of the tags, with every tag that lists it. Masks are compared as tsPathMatchesMask
// does; a manifest holds tens of masks and up to hundreds of thousands of files, so each mask is
// prepared once, and plain ASCII masks and paths are compared as lower-cased bytes.
struct Mask
{
  std::u16string wide; // normalised
  std::string lower;   // normalised and lower-cased, when ascii
  bool ascii = false;
  TsdNameSet tags;
};

// A file's path in the forms the masks compare against.
class MatchText
{
public:
  void set(const std::string &path)
  {
    path_ = &path;
    ascii_ = lowerAsciiText(path, lower_);
    wideReady_ = false;
  }
  // True when the mask matches the whole path or its file name.
  bool matches(const Mask &mask)
  {
    if (ascii_ && mask.ascii)
      return tsWildcardMatchLowerAscii(mask.lower, lower_) ||
             tsWildcardMatchLowerAscii(mask.lower, nameOf(lower_));
    if (!wideReady_)
    {
      wide_ = tsUtf8ToWide(*path_);
      wideReady_ = true;
    }
    return tsWildcardMatch(mask.wide, wide_) ||
           tsWildcardMatch(mask.wide, nameOf(std::u16string_view(wide_)));
  }

private:
  template <class View> static View nameOf(View path) { return path.substr(path.find_last_of('/') + 1); }
  static std::string_view nameOf(const std::string &path) { return nameOf(std::string_view(path)); }

  const std::string *path_ = nullptr;
  std::string lower_;
  bool ascii_ = false;
  std::u16string wide_;
  bool wideReady_ = false;
};

// Builds the masks of the chosen platform (mask text in byte order -> tags) and the pack set.
std::map<std::string, Mask> readTags(const Node &tags, TsdTspData &out)
{
  std::map<std::string, Mask> masks;
  if (tags.type() != Node::dict_t || tags.dict_size() == 0) return masks;

  // Tags in key order (a key that repeats counts once, with its first value).
  std::map<std::string_view, Node> byName;
  bool win64Listed = false;
  for (int i = 0; i < tags.dict_size(); ++i)
  {
    const auto [name, value] = dictEntry(tags, i);
    byName.emplace(name, value);
    win64Listed = win64Listed || member(value, "win64");
  }
  const std::string_view platform = !tsdWin64Disabled() && win64Listed && machineIs64Bit() ? "win64" : "pc";

  for (const auto &[tag, value] : byName)
  {
    // The platform's list, else the list for every platform, else nothing: a pack tag without
    // masks here is no pack.
    Node list = member(value, platform);
    if (!list) list = member(value, "");
    for (int i = 0; i < listSize(list); ++i)
    {
      const std::string text = tsd_internal::text(list.list_at(i));
      auto found = masks.find(text);
      if (found == masks.end())
      {
        found = masks.emplace(text, Mask{}).first;
        const std::string normalised = tsPathInit(text);
        found->second.wide = tsUtf8ToWide(normalised);
        found->second.ascii = lowerAsciiText(normalised, found->second.lower);
      }
      found->second.tags.emplace(tag);
      if (hasPackPrefix(tag)) out.packs.emplace(tag.substr(kPackPrefix.size()));
    }
  }
  return masks;
}

// The file's path from its "path" components. False when a component is empty: such a list names
// another file than it seems to (an empty component would silently vanish from the joined path).
bool joinComponents(const Node &components, std::string &path)
{
  bool ok = true;
  // The path is kept for the manifest's life: its buffer is sized to the components, a separator
  // each, rather than grown (a hundred thousand paths).
  size_t length = 0;
  for (int i = 0; i < listSize(components); ++i)
  {
    const Node component = components.list_at(i);
    length += (component.type() == Node::string_t ? size_t(component.string_length()) : 20) + 1;
  }
  path.reserve(length);
  for (int i = 0; i < listSize(components); ++i)
  {
    const Node component = components.list_at(i);
    if (component.type() == Node::string_t)
    {
      const std::string_view name = bytes(component); // no copy for the common case
      ok = ok && !name.empty();
      tsPathAppend(path, name);
    }
    else
    {
      const std::string name = text(component);
      ok = ok && !name.empty();
      tsPathAppend(path, name);
    }
  }
  return ok;
}

void applyTagFlags(TsdTspFileRecord &record)
{
  for (const std::string &tag : record.tags)
  {
    if (tsdNameEquals(tag, "bin"))
      record.archive = 1, record.archiveKind = TSD_ARCHIVE_BIN;
    else if (tsdNameEquals(tag, "exe"))
      record.archive = 1, record.archiveKind = TSD_ARCHIVE_EXE;
    else if (tsdNameEquals(tag, "sign"))
      record.archive = 1, record.archiveKind = TSD_ARCHIVE_SIGN;
    else if (hasPackPrefix(tag))
      record.inPack = 1;
    else if (tsdNameEquals(tag, "ignorable"))
      record.ignorable = 1;
  }
}
} // namespace

void tsdDisableWin64()
{
  g_disableWin64 = true;
}

bool tsdWin64Disabled()
{
  return g_disableWin64;
}

namespace tsd_internal
{
bool readTspFilesV2(const Node &info, const Node &tsp, TsdTspData &out)
{
  const std::map<std::string, Mask> masks = readTags(member(tsp, "tags"), out);

  out.hasPadFiles = false;
  const Node list = member(info, "files");
  const int count = listSize(list);
  out.files.reserve(size_t(count));
  MatchText matchText;
  PathSet paths(out.files, size_t(count));
  for (int i = 0; i < count; ++i)
  {
    const Node entry = list.list_at(i);
    // Only a text can hold the letter (a number's decimal form never does).
    if (bytes(member(entry, "attr")).find('p') != std::string_view::npos)
    {
      out.hasPadFiles = true;
      continue;
    }

    TsdTspFileRecord record;
    const bool componentsOk = joinComponents(member(entry, "path"), record.path);
    if (record.path.empty())
    {
      tsLog("No file name found for file #%d", i);
      return false;
    }
    if (!componentsOk)
    {
      logUnsafePath(record.path, i);
      return false;
    }
    if (!checkFilePath(record.path, i) || !paths.add(record.path, i)) return false;

    if (!masks.empty())
    {
      matchText.set(record.path);
      const int32_t index = int32_t(out.files.size());
      for (const auto &entryMask : masks)
      {
        const Mask &mask = entryMask.second;
        if (!matchText.matches(mask)) continue;
        for (const std::string &tag : mask.tags)
        {
          record.tags.insert(tag);
          out.tagFiles[tag].push_back(index);
        }
      }
      applyTagFlags(record);
    }

    const std::string_view sha1 = bytes(member(entry, "sha1"));
    if (sha1.size() != 20)
    {
      tsLog("Wrong hash entry size %d for file #%d %s", int(sha1.size()), i, record.path.c_str());
      return false;
    }
    record.hash = tsdToHex(sha1);
    record.size = integer(member(entry, "length"));
    if (record.size <= 0)
    {
      tsLog("No file size found for file #%d %s", i, record.path.c_str());
      return false;
    }
    record.mtime = integer(member(entry, "mtime"));
    out.files.push_back(std::move(record));
  }
  return true;
}
} // namespace tsd_internal
