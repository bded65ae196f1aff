// TsdStorage: the shared-projects registry. It remembers, per project name, every game folder where
// the project was opened, and offers the files of their manifests as copy sources, so that a file
// already installed elsewhere on the machine is copied instead of downloaded.
//
// Each folder is one record file under the registry folder (root): root/<project>/<40 hex digits of
// the SHA-1 of the folder path>, holding the bencoded dictionary {"folder": path}. Queued project
// names are loaded on the thread "Shared projects loader": every record's folder manifest (tsTspPath of
// the folder and project) is read and its files registered; a record whose folder or manifest is missing
// or invalid is deleted. Other files in a project's record folder (a writer's temporary file) are not
// records and are left alone.
//
//   TsdStorage storage;                      // creates root
//   storage.queueProject("game");            // loads the other folders in the background
//   storage.writeRecord("/games/game", "game");
//   std::string source = storage.findCopySource(hash, "/games/game", size);
//
// All operations are thread-safe. The destructor stops the loader and waits for it.
#pragma once

#include "tessor2/base/tsEvent.h"
#include "tessor2/base/tsThread.h"

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class TsHeldFolder;

// One registered file of another folder.
struct TsdSharedFile
{
  std::string folder; // the game folder
  std::string path;   // relative to folder, as in its manifest
  int64_t mtime = 0;  // modification time given by the manifest (Unix seconds)
};

class TsdStorage
{
public:
  // Root: $XDG_DATA_HOME (an absolute path), else ~/.local/share, else the executable's folder, then
  // "Vornak/downloads". Creates it with its parents and logs ".tsp DB folder %s".
  TsdStorage();
  // Stops the loader and waits for it to end.
  ~TsdStorage();
  TsdStorage(const TsdStorage &) = delete;
  TsdStorage &operator=(const TsdStorage &) = delete;

  const std::string &root() const { return root_; }

  // Queues the project's folders for loading and starts the loader thread when it is not running.
  // A name that is not a plain file name is refused ("Invalid project name %s").
  void queueProject(const std::string &name);

  // Writes the record of the folder under the project name, unless one exists already (records are
  // never rewritten). Nothing happens when either is empty; an invalid name is refused as in
  // queueProject; "Couldn't create folder %s" when the project's record folder cannot be made.
  void writeRecord(const std::string &folder, const std::string &name);

  // The full path of a registered file with the digest that can serve as a copy source: it lies
  // outside excludeFolder, exists, has the wanted size and the modification time its manifest gives
  // (with the two-second tolerance of FAT volumes). Empty when there is none.
  std::string findCopySource(const std::string &digest, const std::string &excludeFolder, int64_t size);

  // Number of registered files (duplicates included).
  size_t registeredCount();

  // Asks the loader to stop; loading ends at the next record, which is kept.
  void stop();

  // The record file of the folder under the project name.
  std::string recordPath(const std::string &folder, const std::string &name) const;

private:
  class ProjectLoader final : public TsBetterThread
  {
  public:
    explicit ProjectLoader(TsdStorage &owner) : TsBetterThread("Shared projects loader"), owner_(owner) {}
    ~ProjectLoader() override;

  protected:
    void run() override;

  private:
    TsdStorage &owner_;
  };

  // Registers the folders of the project name; false when a stop request ended it early.
  bool loadProject(const std::string &name);
  // Registers one record's folder, or deletes the record (one of records, the held folder it lies in).
  void loadRecord(const std::string &name, const std::string &record, TsHeldFolder &records);
  bool takeQueued(std::string &name);

  std::string root_;

  std::mutex registryMutex_;
  std::map<std::string, std::vector<TsdSharedFile>> sharedFiles_; // digest -> files

  std::mutex queueMutex_;
  std::deque<std::string> queue_;
  TsEvent queued_; // set while names wait in the queue
  ProjectLoader loader_;
};
