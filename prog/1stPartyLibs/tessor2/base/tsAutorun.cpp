/*
 * Writes or deletes a desktop entry that starts a program at login, without letting slow file work
 * block the caller beyond its time-out. The two public calls fill a request, and
 * tsRunAutorunRequest hands a shared copy to a detached thread and waits on that copy's event. The
 * worker validates the name, then builds and writes the entry or unlinks it, and each of its exits
 * goes through finish. An empty command is what selects deletion. gHooks is read by caller and
 * worker without a lock, so hooks must be set before a request starts.
 */
#include "tessor2/base/tsAutorun.h"

#include "tessor2/base/internal/tsAutorunHooks.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsString.h"
#include "tessor2/base/tsWinError.h"
#include "vnfs/atomicWrite.h"
#include "vnfs/folderTree.h"

#include <cerrno>
#include <chrono>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
ts_internal::AutorunHooks gHooks;

uint64_t now_ms()
{
  if (gHooks.nowMs) return gHooks.nowMs();
  using namespace std::chrono;
  // The steady clock keeps the logged duration right when the system time is changed.
  return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool valid_name(const std::string &name)
{
  // The name becomes a file name, so a '/' would lead to another folder. Bytes are taken as
  // unsigned, or UTF-8 bytes from 0x80 up could look like control characters.
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c == '/' || c < 0x20 || c == 0x7F) return false;
  return true;
}

// Writes the entry through a temporary file renamed into place, so a reader never sees half of it. The
// entry starts a program at login: whatever mode an old entry had, the new one is 0644 less the umask.
bool write_entry(const std::string &path, const std::string &text)
{
  vnfs::WriteOptions options;
  // A umask of 077, for example, gives 0600.
  options.newFileMode = int(0644 & ~vnfs::process_umask());
  options.keepExistingMode = false;
  return vnfs::write_file_atomically(
             path, [&text](int fd) { return vnfs::write_all(fd, text.data(), text.size()); }, options) ==
         vnfs::WriteResult::Written;
}

int finish(TsAutorunRequest &request, int result, int status)
{
  // Result and status must be stored before the event is set, because the waiting thread reads
  // them as soon as it wakes.
  request.result = result;
  request.status = status;
  request.done.set();
  return result;
}
} // namespace

void ts_internal::set_autorun_hooks(const AutorunHooks *hooks)
{
  // The hooks are copied, so the caller's structure need not outlive this call.
  gHooks = hooks ? *hooks : AutorunHooks();
}

int tsAutorunThread(TsAutorunRequest &request)
{
  if (gHooks.beforeWork) gHooks.beforeWork();
  const bool write = !request.command.empty();
  const std::string name = tsWideToUtf8(request.valueName);
  const std::string folder = ts_internal::autostart_folder();
  if (!valid_name(name))
    return finish(request, write ? TS_AUTORUN_WRITE_VALUE_FAILED : TS_AUTORUN_DELETE_VALUE_FAILED,
                  TS_ERROR_INVALID_PARAMETER);
  if (folder.empty())
    return finish(request, write ? TS_AUTORUN_CREATE_KEY_FAILED : TS_AUTORUN_OPEN_KEY_FAILED,
                  TS_ERROR_PATH_NOT_FOUND);
  const std::string path = folder + "/" + name + ".desktop";

  if (!write)
  {
    // A missing folder holds no entry: that counts as deleted.
    struct stat st;
    // Checked before unlink so that a folder that cannot be reached is reported as such and not as
    // a failed deletion.
    if (::stat(folder.c_str(), &st) != 0 && errno != ENOENT)
      return finish(request, TS_AUTORUN_OPEN_KEY_FAILED, tsLastWinError(folder.c_str()));
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      return finish(request, TS_AUTORUN_DELETE_VALUE_FAILED, tsLastWinError(path.c_str()));
    return finish(request, TS_AUTORUN_DONE, 0);
  }

  std::string entry;
  // Built before anything is created, so a rejected command leaves no folder behind.
  if (!ts_internal::build_desktop_entry(name, tsWideToUtf8(request.command), entry))
    return finish(request, TS_AUTORUN_WRITE_VALUE_FAILED, TS_ERROR_INVALID_PARAMETER);
  // The configuration folders are the user's own: made with mode 0700.
  if (!vnfs::make_folder_tree(folder, 0700))
    return finish(request, TS_AUTORUN_CREATE_KEY_FAILED, tsLastWinError(folder.c_str()));
  if (!write_entry(path, entry))
    return finish(request, TS_AUTORUN_WRITE_VALUE_FAILED, tsLastWinError(path.c_str()));
  return finish(request, TS_AUTORUN_DONE, 0);
}

bool tsRunAutorunRequest(TsAutorunRequest &request, int timeoutMs)
{
  // The worker gets its own copy: after a time-out it may still be running when the caller's request
  // is gone.
  auto work = std::make_shared<TsAutorunRequest>();
  work->valueName = request.valueName;
  work->command = request.command;
  const bool write = !request.command.empty();
  const std::string name = tsWideToUtf8(request.valueName);
  // Taken before the thread starts, so the logged time includes starting it.
  const uint64_t started = now_ms();
  try
  {
    // The test hook is read here, not on the worker: an abandoned worker may finish after the hooks
    // were reset.
    std::thread(
        [work, afterWork = gHooks.afterWork]
        {
          tsAutorunThread(*work);
          if (afterWork) afterWork();
        })
        .detach();
  }
  catch (const std::system_error &)
  {
    // No thread could be started: the request's result and event stay as they were, and only the
    // return value tells of the failure.
    return false;
  }

  if (!work->done.wait(timeoutMs))
  {
    // Whole seconds are logged, so 1500 ms shows as 1. The worker's copy stays alive through the
    // pointer its thread holds.
    tsLog("Couldn't %s autorun key \"%s\" during %u seconds", write ? "write" : "delete", name.c_str(),
          unsigned(timeoutMs < 0 ? 0 : timeoutMs / 1000));
    return false;
  }
  request.result = work->result;
  request.status = work->status;
  request.done.set();

  const std::string folder = ts_internal::autostart_folder();
  switch (request.result)
  {
  case TS_AUTORUN_DONE:
  {
    // 1005 ms is logged as 1.005; the padding to three digits keeps it from reading 1.5.
    const uint64_t elapsed = now_ms() - started;
    tsLog("%s autorun \"%s\" for %u.%03u seconds", write ? "Written" : "Deleted", name.c_str(),
          unsigned(elapsed / 1000), unsigned(elapsed % 1000));
    return true;
  }
  case TS_AUTORUN_CREATE_KEY_FAILED:
    tsLog("Couldn't create key \"%s\", error %d", folder.c_str(), request.status);
    break;
  case TS_AUTORUN_WRITE_VALUE_FAILED:
    tsLog("Couldn't write \"%s/%s\", error %d", folder.c_str(), name.c_str(), request.status);
    break;
  case TS_AUTORUN_OPEN_KEY_FAILED:
    tsLog("Couldn't open key \"%s\", error %d", folder.c_str(), request.status);
    break;
  default:
    tsLog("Couldn't delete \"%s/%s\", error %d", folder.c_str(), name.c_str(), request.status);
    break;
  }
  return false;
}

bool tsSetAutorun(const std::u16string &valueName, const std::u16string &command, int timeoutMs)
{
  TsAutorunRequest request;
  request.valueName = valueName;
  // An empty command here deletes the entry, as the worker goes by the command alone.
  request.command = command;
  return tsRunAutorunRequest(request, timeoutMs);
}

bool tsDeleteAutorun(const std::u16string &valueName, int timeoutMs)
{
  TsAutorunRequest request;
  // The command stays empty, which makes this a deletion.
  request.valueName = valueName;
  return tsRunAutorunRequest(request, timeoutMs);
}
