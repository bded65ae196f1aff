/*
 * Parses the credential arguments and derives both lock names of a folder from one helper, which
 * differs only in the word it puts into the name.
 */
#include "hovlan/launcher/common/handoverContract.h"

#include <sys/stat.h>

namespace handover
{
namespace
{
std::string folder_lock_name(const char *kind, const std::string &folder)
{
  struct stat st;
  // stat follows symbolic links, so a link to the folder yields the folder's own device and inode.
  // A path to anything but a directory gives no name.
  if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::string();
  return std::string("hovlan-") + kind + "-" + std::to_string(uint64_t(st.st_dev)) + "-" +
         std::to_string(uint64_t(st.st_ino));
}
} // namespace

bool credential_value(std::string_view arg, std::string_view key, std::string &value)
{
  // The leading character is skipped without a check. "/viewer_id=42" gives "42"; "/viewer_id="
  // still matches and gives an empty value.
  if (arg.size() < 1 + key.size() || arg.substr(1, key.size()) != key) return false;
  value = std::string(arg.substr(1 + key.size()));
  return true;
}

bool is_credential_arg(std::string_view arg)
{
  std::string value;
  return credential_value(arg, VIEWER_ID_KEY, value) || credential_value(arg, ONE_TIME_TOKEN_KEY, value);
}

std::string launcher_folder_lock_name(const std::string &folder)
{
  return folder_lock_name("folder", folder);
}

std::string launcher_replacement_lock_name(const std::string &folder)
{
  return folder_lock_name("replacing", folder);
}
} // namespace handover
