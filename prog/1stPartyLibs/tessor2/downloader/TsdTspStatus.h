// TsdTspStatus: the ITessor2Tsp snapshot of a parsed manifest that a project hands to its client.
// It copies what it shows, so later changes of the manifest record do not reach it.
//
//   ITessor2Tsp *view = new TsdTspStatus(project.tspData);
//   ... client reads it on any thread ...
//   view->release();
#pragma once

#include "tessor2/downloader/ITessor2Tsp.h"
#include "tessor2/downloader/tsdTsp.h"

#include <string>
#include <vector>

class TsdTspStatus final : public ITessor2Tsp
{
public:
  // One file of the snapshot; owned by its TsdTspStatus.
  class File final : public ITessor2TspFile
  {
  public:
    explicit File(const TsdTspFileRecord &record);
    File(const File &other);
    File &operator=(const File &) = delete;

    const char *getPath() override { return path_.c_str(); }
    const char *getHash() override { return hash_.c_str(); }
    int64_t getSize() override { return size_; }
    int getTagCount() override { return int(tagTexts_.size()); }
    const char *getTag(int index) override;
    bool getFlag() override { return archive_ != 0; }
    int getKind() override { return archiveKind_; }
    bool isInPack(const char *name) override;
    int getState() override { return state_; }

  private:
    void indexTags();

    std::string path_;
    std::string hash_;
    int64_t size_;
    TsdNameSet tags_;
    std::vector<const char *> tagTexts_; // the texts of tags_ in set order
    uint8_t archive_;
    uint8_t inPack_;
    uint8_t ignorable_;
    int32_t archiveKind_;
    int32_t state_;
  };

  explicit TsdTspStatus(const TsdTspData &tsp);

  const char *getName() override { return project_.c_str(); }
  const char *getVersion() override { return version_.c_str(); }
  int getPieceLength() override { return pieceLength_; }
  int getFileCount() override { return int(files_.size()); }
  ITessor2TspFile *getFile(int index) override;
  void release() override { delete this; }

private:
  ~TsdTspStatus() = default;

  std::string project_;
  std::string version_;
  int32_t pieceLength_;
  std::vector<File> files_;
};
