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

