#include "updater/updaterConfigFile.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "engine2/ioSys/dataBlock.h"
#include "engine2/kernel/debug.h"
#include "tessor2/base/tsBlkFile.h"
#include "updater/updaterSwitches.h"

namespace
{
using V = TsUpdaterSwitchValue;

// The first line of the BLK reader's message ("BLK error 'x',1: expected identifier:"), without the
// colon that leads to the quoted text.
std::string firstLine(std::string_view message)
{
  message = message.substr(0, message.find('\n'));
  if (message.ends_with(':')) message.remove_suffix(1);
  return std::string(message);
}

// Whether an option of the switch table reads the parameter "name" of the block ("" for the root).
bool readParam(std::string_view block, std::string_view name)
{
  for (const TsUpdaterSwitch &s : tsUpdaterSwitches())
  {
    if (!s.config || s.value == V::List) continue;
    const std::string_view config = s.config;
    const size_t slash = config.find('/');
    if (block.empty()
            ? slash == std::string_view::npos && config == name
            : slash == block.size() && config.starts_with(block) && config.substr(slash + 1) == name)
      return true;
  }
  return false;
}

// Whether the block of the root is a list: every text parameter in it is an entry.
bool isListBlock(std::string_view name)
{
  for (const TsUpdaterSwitch &s : tsUpdaterSwitches())
    if (s.value == V::List && s.config && name == s.config) return true;
  return false;
}

// Whether the block of the root holds options ("download" of "download/down_speed").
bool isOptionBlock(std::string_view name)
{
  for (const TsUpdaterSwitch &s : tsUpdaterSwitches())
    if (s.config && s.value != V::List)
      if (const std::string_view config = s.config;
          config.find('/') == name.size() && config.starts_with(name))
        return true;
  return false;
}

const char *paramName(const DataBlock &blk, int i)
{
  const char *name = blk.getName(blk.getParamNameId(i));
  return name ? name : "";
}

const char *blockName(const DataBlock &blk, int i)
{
  const DataBlock *sub = blk.getBlock(i);
  const char *name = sub ? sub->getBlockName() : nullptr;
  return name ? name : "";
}

// The BLK type suffix of a parameter type ("t", "i", ...).
const char *typeSuffix(int type)
{
  static const char *const kSuffixes[] = {"",    "t",   "i", "r", "p2", "p3", "p4",
                                          "ip2", "ip3", "b", "c", "m",  "i64"};
  return type >= 0 && type < int(std::size(kSuffixes)) ? kSuffixes[type] : "?";
}

// "name:i must be name:t (a text)": a parameter of the type gives the option of that kind a value it
// does not take; name is "block/name" inside a block.
std::string mustBe(const std::string &name, int type, V value)
{
  const char *wanted = value == V::Flag     ? "b (yes or no)"
                       : value == V::Number ? "i (a whole number)"
                                            : "t (a text)";
  return name + ":" + typeSuffix(type) + " must be " + name + ":" + wanted;
}

// Whether a parameter of the type gives the switch's kind of value, as the options reader takes it.
bool typeFits(const DataBlock &blk, int index, V value)
{
  const int type = blk.getParamType(index);
  switch (value)
  {
  case V::Flag:
    return type == DataBlock::TYPE_BOOL;
  case V::Text:
  case V::List:
    return type == DataBlock::TYPE_STRING;
  case V::Number:
    if (type == DataBlock::TYPE_INT) return true;
    return type == DataBlock::TYPE_INT64 && blk.getInt64(index) >= INT_MIN && blk.getInt64(index) <= INT_MAX;
  }
  return false;
}

// "list/a:i must be list/a:t (a text)" for the list block's first entry that is no text, which the
// reader skips; empty when every entry is a text.
std::string nonTextEntry(const DataBlock &list)
{
  for (int p = 0; p < list.paramCount(); p++)
    if (list.getParamType(p) != DataBlock::TYPE_STRING)
      return mustBe(std::string(list.getBlockName()) + "/" + paramName(list, p), list.getParamType(p),
                    V::List);
  return {};
}

// The list blocks whose entries say what a job deletes: an entry the reader skipped would be a file
// purged or a folder left full.
bool decidesDeletion(std::string_view list)
{
  return list == "keep_files" || list == "cache_folders";
}

// The parameter of the block after i with the name of parameter i; -1 when none.
int repeatOf(const DataBlock &blk, int i)
{
  const int id = blk.getParamNameId(i);
  for (int j = i + 1; j < blk.paramCount(); j++)
    if (blk.getParamNameId(j) == id) return j;
  return -1;
}

// The first thing of the configuration that no option reads, as the end of the one line that names
// it (after "configuration file X"); empty when there is none.
std::string unreadThing(const DataBlock &root)
{
  for (int i = 0; i < root.paramCount(); i++)
  {
    if (!readParam({}, paramName(root, i)))
      return std::string(" names ") + paramName(root, i) + ", which the updater does not read";
    // The reader takes the first; a second one would go unread, as a switch given twice would.
    if (repeatOf(root, i) >= 0)
      return std::string(" names ") + paramName(root, i) + " more than once: it takes one value";
  }
  for (int i = 0; i < root.blockCount(); i++)
  {
    const std::string name = blockName(root, i);
    const DataBlock &block = *root.getBlock(i);
    const bool list = isListBlock(name);
    if (!list && !isOptionBlock(name))
      return " names the block " + name + "{}, which the updater does not read";
    for (int j = i + 1; j < root.blockCount(); j++)
      if (name == blockName(root, j)) return " names the block " + name + "{} more than once: give it once";
    for (int p = 0; !list && p < block.paramCount(); p++)
    {
      const std::string param = name + "/" + paramName(block, p);
      if (!readParam(name, paramName(block, p)))
        return " names " + param + ", which the updater does not read";
      if (repeatOf(block, p) >= 0) return " names " + param + " more than once: it takes one value";
    }
    if (list && decidesDeletion(name))
      if (const std::string entry = nonTextEntry(block); !entry.empty()) return ": " + entry;
    if (block.blockCount() > 0)
      return " names the block " + name + "/" + blockName(block, 0) + "{}, which the updater does not read";
  }
  return {};
}
} // namespace

std::string tsUpdaterLoadConfig(DataBlock &blk, const std::string &path)
{
  const std::string file = "configuration file " + path;
  struct stat st = {};
  if (::stat(path.c_str(), &st) != 0) return file + " can't be read: " + std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return file + " is a folder, not a file";
  // A device gives endless or no bytes, a pipe blocks the open until a writer comes.
  if (!S_ISREG(st.st_mode)) return file + " is not a regular file";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return file + " can't be read: " + std::strerror(errno);
  ::close(fd);
  // Configuration problems are messages, never the end of the program.
  DataBlock::fatalIfFileMissing = false;
  DataBlock::fatalIfLoadFails = false;
  DataBlock::fatalIfWrongType = false;
  DataBlock::fatalIfParamMissing = false;
  const ThreadFirstError error;
  if (tsLoadBlkFile(blk, path)) return {};
  const std::string why = firstLine(error.text());
  return file + " is not BLK text" + (why.empty() ? "" : " (" + why + ")");
}

std::string tsUpdaterUnreadConfigName(const DataBlock &blk, const std::string &path)
{
  const std::string thing = unreadThing(blk);
  return thing.empty() ? thing : "configuration file " + path + thing;
}

std::string tsUpdaterWrongConfigType(const DataBlock &root, const std::string &path)
{
  for (const TsUpdaterSwitch &s : tsUpdaterSwitches())
  {
    if (!s.config) continue;
    const std::string name = s.config;
    if (s.value == V::List)
    {
      // Every entry of a list is a text, whatever its name.
      const DataBlock *list = root.getBlockByName(root.getNameId(name.c_str()));
      if (const std::string entry = list ? nonTextEntry(*list) : ""; !entry.empty())
        return "configuration file " + path + ": " + entry;
      continue;
    }
    const DataBlock *blk = &root;
    if (const size_t slash = name.find('/'); slash != std::string::npos)
    {
      blk = root.getBlockByName(root.getNameId(name.substr(0, slash).c_str()));
      if (!blk) continue;
    }
    const int index = blk->findParam(blk->getNameId(name.substr(name.find('/') + 1).c_str()));
    if (index < 0 || typeFits(*blk, index, s.value)) continue;
    return "configuration file " + path + ": " + mustBe(name, blk->getParamType(index), s.value);
  }
  return {};
}
