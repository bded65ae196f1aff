/*
 * Copies a parsed manifest into members of its own, so the getters read nothing but the snapshot;
 * the file entries and texts it hands out point into it and end with release().
 */
#include "tessor2/downloader/TsdTspStatus.h"

TsdTspStatus::File::File(const TsdTspFileRecord &record)
    : path_(record.path), hash_(record.hash), size_(record.size), tags_(record.tags),
      archive_(record.archive), inPack_(record.inPack), ignorable_(record.ignorable),
      archiveKind_(record.archiveKind), state_(record.state)
{
  indexTags();
}

TsdTspStatus::File::File(const File &other)
    : path_(other.path_), hash_(other.hash_), size_(other.size_), tags_(other.tags_),
      archive_(other.archive_), inPack_(other.inPack_), ignorable_(other.ignorable_),
      archiveKind_(other.archiveKind_), state_(other.state_)
{
  // The pointers must point into this copy's set, not the other's.
  indexTags();
}

// Relies on tags_ being filled already and left unchanged afterwards, since each stored pointer
// refers to a string inside that set.
void TsdTspStatus::File::indexTags()
{
  tagTexts_.clear();
  tagTexts_.reserve(tags_.size());
  for (const std::string &tag : tags_) tagTexts_.push_back(tag.c_str());
}

const char *TsdTspStatus::File::getTag(int index)
{
  if (index < 0 || size_t(index) >= tagTexts_.size()) return nullptr;
  return tagTexts_[size_t(index)];
}

bool TsdTspStatus::File::isInPack(const char *name)
{
  if (!name || !*name) return false;
  // The tags decide this, not inPack_: the name "hd" matches when the set holds "pack_hd".
  return tags_.count(std::string("pack_") + name) != 0;
}

TsdTspStatus::TsdTspStatus(const TsdTspData &tsp)
    : project_(tsp.project), version_(tsp.version), pieceLength_(tsp.pieceLength)
{
  // Reserving first keeps the vector from growing, which would copy each File and rebuild its tag
  // pointers.
  files_.reserve(tsp.files.size());
  for (const TsdTspFileRecord &record : tsp.files) files_.emplace_back(record);
}

ITessor2TspFile *TsdTspStatus::getFile(int index)
{
  if (index < 0 || size_t(index) >= files_.size()) return nullptr;
  return &files_[size_t(index)];
}
