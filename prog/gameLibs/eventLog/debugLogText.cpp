// The tail of the engine's current log file, for event records.
#include "gameLibs/eventLog/eventLog.h"

#include "engine2/kernel/debug.h"
#include "engine2/osApiWrappers/dagFile.h"

#include <cstring>
#include <string>

namespace event_log
{
namespace
{
// Index of the main log file among the engine's log files.
constexpr int MAIN_LOG_FILE = 3;
constexpr int CIPHER_CYCLE = 128;
} // namespace

int get_nearest_crypted_len(int max_len)
{
  G_ASSERTF(max_len > 0, "max_len > 0");
  if (max_len <= 0) return 0;
  // An enciphered log is combined with a 128-byte table from the file's start on; a tail that starts
  // at a cycle boundary can be deciphered on its own. The end of the file sits at the cipher position.
  const int pos = log_cipher_pos(MAIN_LOG_FILE) % CIPHER_CYCLE;
  const int len = max_len - (((max_len - pos) % CIPHER_CYCLE) + CIPHER_CYCLE) % CIPHER_CYCLE;
  return len > 0 ? len : 0;
}

int get_debug_log_text(char *buffer, int max_len)
{
  const char *path = get_log_file_path();
  if (!buffer || max_len <= 0 || !path || !*path) return 0;
  flush_log_files();
  // The log's path is the one the system gave the program: its folder is opened as it is named (a '\\'
  // in it is part of a name).
  const char *sep = strrchr(path, '/');
  const std::string folder(path, sep ? sep + 1 : path);
  file_ptr_t fp = df_open_in_named_folder(folder.c_str(), sep ? sep + 1 : path, false);
  if (!fp) return 0;
  int read = 0;
  const int64_t length = df_length(fp);
  if (length > 0)
  {
    const int n = length < max_len ? int(length) : max_len;
    const int want = get_nearest_crypted_len(n);
    if (want > 0 && df_seek_end(fp, -int64_t(want)) == 0)
    {
      read = df_read(fp, buffer, want);
      if (read < 0) read = 0;
    }
  }
  df_close(fp);
  return read;
}
} // namespace event_log
