/*
 * Keeps folder records on disk and, in memory, a map from file digest to the places that hold such
 * a file. queueProject() hands names to the loader thread, which reads each record's manifest and
 * fills the map that findCopySource() searches. writeRecord() touches only the disk, so a new
 * record reaches the map once its project is queued and loaded. queueMutex_ guards the queue and
 * registryMutex_ the map; the two are never held together.
 */
#include "tessor2/downloader/TsdStorage.h"

#include "tessor2/base/TsHeldFolder.h"
#include "tessor2/base/TsBencoder.h"
#include "tessor2/base/tsDesktopEntry.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsSysPath.h"
#include "tessor2/base/tsTspPath.h"
#include "tessor2/downloader/internal/tsdStopThread.h"
#include "tessor2/downloader/tsdDigest.h"
#include "tessor2/downloader/tsdFiles.h"
#include "tessor2/downloader/tsdTsp.h"

namespace
{
std::string registryRoot()
{
  // The user's data folder, or the program's, as the system names it: a '\\' there is part of a name.
  std::string base = tsXdgDataHome();
  if (base.empty()) base = tsSysPathGetParent(tsGetExePath());
  return tsSysPathJoin(base, "Vornak/downloads");
}

// Record files are named by 40 lower-case hexadecimal digits. Anything else in a project's record
// folder (a writer's temporary file above all) is not a record and is left alone.
bool isRecordName(const std::string &fileName)
{
  return fileName.size() == 40 &&
         fileName.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The name becomes a folder directly under root_, so it is checked before a path is built from it.
bool checkName(const std::string &name)
{
  if (tsdIsPlainName(name)) return true;
  tsLog("Invalid project name %s", name.c_str());
  return false;
}
} // namespace

TsdStorage::TsdStorage() : root_(registryRoot()), loader_(*this)
{
  tsCreateFolderTree(root_);
  tsLog(".tsp DB folder %s", root_.c_str());
}

TsdStorage::~TsdStorage()
{
  // The thread uses the queue, the map and both mutexes, so it must end before any member is
  // destroyed.
  tsdStopThread(loader_);
}

TsdStorage::ProjectLoader::~ProjectLoader()
{
  tsdStopThread(*this);
}

void TsdStorage::queueProject(const std::string &name)
{
  if (!checkName(name)) return;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    queue_.push_back(name);
    // Set under the lock that takeQueued() holds for its reset, so the signal for a name just
    // pushed cannot be cleared.
    queued_.set();
    if (loader_.isFinished()) loader_.start();
  }
}

std::string TsdStorage::recordPath(const std::string &folder, const std::string &name) const
{
  // The digest depends on the exact text of the folder, so another spelling of the same path gives
  // another record.
  return tsSysPathJoin(tsSysPathJoin(root_, name), tsdSha1Hex(folder));
}

void TsdStorage::writeRecord(const std::string &folder, const std::string &name)
{
  if (folder.empty() || name.empty() || !checkName(name)) return;
  const std::string record = recordPath(folder, name);
  // The record's content is fixed by the folder that also gives its file name, so an existing one
  // has nothing to update.
  if (tsPathExists(record)) return;
  const std::string dir = tsSysPathGetParent(record);
  if (!tsIsFolder(dir) && !tsCreateFolderTree(dir))
  {
    tsLog("Couldn't create folder %s", dir.c_str());
    return;
  }
  TsBencoder encoder;
  encoder.result.dictMember("folder").setString(folder);
  encoder.encodeToFile(record);
}

std::string TsdStorage::findCopySource(const std::string &digest, const std::string &excludeFolder, int64_t size)
{
  std::lock_guard<std::mutex> lock(registryMutex_);
  auto it = sharedFiles_.find(digest);
  if (it == sharedFiles_.end()) return std::string();
  for (const TsdSharedFile &file : it->second)
  {
    // The map shows the files as they were when loaded, so each candidate is checked against the
    // disk now; the first to pass, in order of registration, wins.
    if (tsPathEquals(file.folder, excludeFolder)) continue;
    const std::string candidate = tsPathJoin(file.folder, file.path);
    if (!tsPathExists(candidate) || tsIsFolder(candidate)) continue;
    if (tsGetFileSize(candidate) != size) continue;
    if (!tsdFileTimesMatch(file.mtime, tsGetFileTime(candidate), tsdIsFatVolume(file.folder))) continue;
    return candidate;
  }
  return std::string();
}

size_t TsdStorage::registeredCount()
{
  std::lock_guard<std::mutex> lock(registryMutex_);
  size_t count = 0;
  for (const auto &entry : sharedFiles_) count += entry.second.size();
  return count;
}

void TsdStorage::stop()
{
  // Only signals; waiting for the thread is left to the destructors.
  loader_.stopEvent().set();
}

bool TsdStorage::takeQueued(std::string &name)
{
  std::lock_guard<std::mutex> lock(queueMutex_);
  if (queue_.empty())
  {
    // The event is cleared only once the queue is found empty, so the loader sleeps again without
    // missing a name.
    queued_.reset();
    return false;
  }
  name = std::move(queue_.front());
  queue_.pop_front();
  return true;
}

void TsdStorage::ProjectLoader::run()
{
  TsEvent *events[] = {&stopEvent(), &owner_.queued_};
  for (;;)
  {
    // Idles until a name is queued or the stop comes.
    if (TsEvent::waitAny(events, 2, -1) != 1) return;
    std::string name;
    // The stop is tested before a name is taken, so names not yet reached stay in the queue.
    while (!stopEvent().isSet() && owner_.takeQueued(name))
      if (!owner_.loadProject(name)) return;
  }
}

bool TsdStorage::loadProject(const std::string &name)
{
  const std::string dir = tsSysPathJoin(root_, name);
  // A project without records is not a stop: true lets the loader go on to the next name.
  if (!tsIsFolder(dir)) return true;
  // Listed, and bad records deleted, through one descriptor of the folder.
  TsHeldFolder records(dir);
  for (const std::string &record : records.listFiles("*.*", false))
  {
    if (loader_.stopEvent().isSet()) return false;
    if (isRecordName(tsPathGetFileName(record))) loadRecord(name, record, records);
  }
  // loadRecord() returns nothing, so a stop that came during the last record is noticed here.
  return !loader_.stopEvent().isSet();
}

void TsdStorage::loadRecord(const std::string &name, const std::string &record, TsHeldFolder &records)
{
  TsBencode reader;
  std::string text; // the record's folder as written, for the log line
  // A record that cannot be parsed, or has no such string, leaves text empty.
  if (reader.parseFile(record) && reader.result.findMember("folder").isString())
    text = reader.result.findMember("folder").toString();
  const std::string folder = tsPathInit(text);
  if (!folder.empty() && tsIsFolder(folder))
  {
    const std::string tspPath = tsTspPath(folder, name);
    TsdTspData tsp;
    if (loader_.stopEvent().isSet()) return;
    if (tsPathExists(tspPath) && tsdLoadTspFile(tspPath, tsp, 0))
    {
      // A stop during the parse keeps the record for the next run.
      if (loader_.stopEvent().isSet()) return;
      // Counted outside the lock below, because registeredCount() takes registryMutex_ itself and
      // a std::mutex cannot be locked twice by one thread.
      const size_t before = registeredCount();
      {
        std::lock_guard<std::mutex> lock(registryMutex_);
        for (const TsdTspFileRecord &file : tsp.files)
          sharedFiles_[file.hash].push_back(TsdSharedFile{folder, file.path, file.mtime});
      }
      const size_t after = registeredCount();
      if (after > before) tsLog("Registered %u files from %s", unsigned(after - before), tspPath.c_str());
      return;
    }
  }
  tsLog("Folder %s from %s doesn't exist or have no proper .tsp file", text.c_str(), record.c_str());
  // Reached only when the folder or its manifest could not be used; success and a noticed stop
  // have returned above, leaving the record in place.
  records.deleteFile(record);
}
