#include "updater/updaterConfigFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "engine2/ioSys/dataBlock.h"
#include "engine2/kernel/debug.h"
#include "tessor2/base/tsBlkFile.h"
#include "updater/updaterSwitches.h"

namespace
{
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
    if (!s.config || s.value == TsUpdaterSwitchValue::List) continue;
    const std::string_view config = s.config;
    const size_t slash = config.find('/');
    if (block.empty() ? slash == std::string_view::npos && config == name
                      : slash == block.size() && config.starts_with(block) && config.substr(slash + 1) == name)
      return true;
  }
  return false;
}

// Whether the block of the root is a list: every text parameter in it is an entry.
bool isListBlock(std::string_view name)
{
  for (const TsUpdaterSwitch &s : tsUpdaterSwitches())
    if (s.value == TsUpdaterSwitchValue::List && s.config && name == s.config) return true;
  return false;
}

// Whether the block of the root holds options ("download" of "download/down_speed").
bool isOptionBlock(std::string_view name)
{
  for (const TsUpdaterSwitch &s : tsUpdaterSwitches())
    if (s.config && s.value != TsUpdaterSwitchValue::List)
      if (const std::string_view config = s.config; config.find('/') == name.size() && config.starts_with(name))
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

// The first name of the configuration that no option reads, "block/name", with "{}" after a block's
// name; empty when none.
std::string unreadName(const DataBlock &root)
{
  for (int i = 0; i < root.paramCount(); i++)
    if (!readParam({}, paramName(root, i))) return paramName(root, i);
  for (int i = 0; i < root.blockCount(); i++)
  {
    const std::string name = blockName(root, i);
    const DataBlock &block = *root.getBlock(i);
    const bool list = isListBlock(name);
    if (!list && !isOptionBlock(name)) return name + "{}";
    if (!list)
      for (int p = 0; p < block.paramCount(); p++)
        if (!readParam(name, paramName(block, p))) return name + "/" + paramName(block, p);
    if (block.blockCount() > 0) return name + "/" + blockName(block, 0) + "{}";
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
  const std::string name = unreadName(blk);
  if (name.empty()) return {};
  const bool block = name.ends_with("{}");
  return "configuration file " + path + " names " + (block ? "the block " : "") + name +
         ", which the updater does not read";
}
