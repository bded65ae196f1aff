// Unpacking the zip archives of a manifest, entry by entry, through the action's processEntry.
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/downloader/TsdProjectAction.h"
#include "tessor2/downloader/tsdZip.h"

#include <memory>
#include <sys/stat.h>
#include <zip.h>

namespace
{
struct ZipDiscard
{
  void operator()(zip_t *zip) const { zip_discard(zip); } // read only: nothing to write back
};
struct ZipFileClose
{
  void operator()(zip_file_t *file) const { zip_fclose(file); }
};

// True when the entry can only land inside the folder it is unpacked to: its name passes the
// confinement check (a directory entry without its trailing separator) and it is no symbolic link,
// which a later entry could write through.
bool entryStaysInside(zip_t *zip, zip_uint64_t index, std::string_view name)
{
  if (!name.empty() && (name.back() == '/' || name.back() == '\\')) name.remove_suffix(1);
  if (!tsPathIsConfined(name)) return false;
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(zip, index, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX &&
      S_ISLNK(attributes >> 16))
    return false;
  return true;
}

// True when the path lies below the folder, after its "." and ".." components are resolved.
bool pathIsBelow(std::string path, const std::string &folder)
{
  if (!tsPathIsAbsolute(path)) return false;
  tsPathCanonicalize(path);
  tsPathNormalize(path);
  const std::string base = folder.ends_with('/') ? folder : folder + "/";
  return path.size() > base.size() && path.compare(0, base.size(), base) == 0;
}
} // namespace

bool TsdProject::Action::processFolderEntry(const std::string &target)
{
  return tsdUnpackZipFolder(target);
}

bool TsdProject::Action::unpackArchive(const std::string &archivePath, int archiveKind)
{
  if (stopEvent_.isSet()) return false;
  project_.clearErrorDetail();
  tsLog("Processing %s...", archivePath.c_str());
  int error = 0;
  std::unique_ptr<zip_t, ZipDiscard> zip(zip_open(archivePath.c_str(), ZIP_CHECKCONS | ZIP_RDONLY, &error));
  if (!zip)
  {
    tsLog("Couldn't open %s, error %d", archivePath.c_str(), error);
    return false;
  }
  if (stopEvent_.isSet()) return false;

  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  tsLog("%lld files in %s", static_cast<long long>(count), archivePath.c_str());
  const std::string base = tsPathGetParent(archivePath);
  auto fail = [&](const std::string &target)
  {
    tsLog("Stop processing %s", archivePath.c_str());
    project_.appendErrorDetail("\n" + target);
    return false;
  };
  for (zip_int64_t i = 0; i < count; ++i)
  {
    zip_stat_t info;
    zip_stat_init(&info);
    if (zip_stat_index(zip.get(), zip_uint64_t(i), 0, &info) != 0)
    {
      tsLog("Couldn't read %s due to: %s", archivePath.c_str(), zip_strerror(zip.get()));
      return false;
    }
    if ((info.valid & (ZIP_STAT_NAME | ZIP_STAT_SIZE)) != (ZIP_STAT_NAME | ZIP_STAT_SIZE)) continue;
    if (stopEvent_.isSet()) return false;

    // A name ending in a separator stands for a folder: it is made, never written as a file.
    std::string_view name = info.name;
    const bool folder = !name.empty() && (name.back() == '/' || name.back() == '\\');
    if (folder) name.remove_suffix(1);
    const std::string joined = tsPathJoin(base, name);
    if (!entryStaysInside(zip.get(), zip_uint64_t(i), info.name))
    {
      tsLog("Entry %s of %s leads out of the game folder, refused", info.name, archivePath.c_str());
      return fail(joined);
    }
    std::unique_ptr<zip_file_t, ZipFileClose> entry;
    if (!folder)
    {
      entry.reset(zip_fopen_index(zip.get(), zip_uint64_t(i), 0));
      if (!entry)
      {
        zip_error_t *e = zip_get_error(zip.get());
        tsLog("Couldn't open file %s in %s. Error %d (%s)", info.name, archivePath.c_str(),
              zip_error_code_zip(e), zip_error_strerror(e));
        return false;
      }
      if (stopEvent_.isSet()) return false;
    }

    std::string target = joined;
    if (ITessor2String *translated =
            project_.translatePath(joined.c_str(), tsPathInit(name).c_str(), archiveKind))
    {
      target.assign(translated->text(), translated->length());
      translated->release();
    }
    tsLog("%s translated to %s", joined.c_str(), target.c_str());
    if (!pathIsBelow(target, project_.folder()))
    {
      tsLog("Entry %s of %s leads out of the game folder, refused", info.name, archivePath.c_str());
      return fail(target);
    }
    if (stopEvent_.isSet()) return false;
    const bool done = folder ? processFolderEntry(target) : processEntry(entry.get(), target, info, archiveKind);
    if (!done) return fail(target);
  }
  tsLog("%s succesfully done", archivePath.c_str());
  return true;
}
