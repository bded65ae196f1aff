#include "hovlan/pageHost/internal/PageResources.h"

#include <sys/stat.h>

namespace
{
const char *const APP_HOST = "app";     // the archive built into the program
const char *const SCAPP_HOST = "scapp"; // the launcher's scapp.zip
} // namespace

PageResources::PageResources(std::string appArchivePath) : appArchivePath_(std::move(appArchivePath)) {}

PageResources::~PageResources() = default;

std::vector<std::string> PageResources::nativePrefixes()
{
  return {std::string("this://") + APP_HOST + "/", std::string("this://") + SCAPP_HOST + "/"};
}

std::string PageResources::serve(const FileUrl &url)
{
  if (!url.zip) return std::string();
  std::unique_ptr<ZipPageArchive> archive = ZipPageArchive::open(url.path);
  if (!archive || !archive->has(url.entry)) return std::string();
  // The launcher's own page set is the same file as its scapp.zip, whatever the path says.
  struct stat st;
  // Comparing device and inode lets a symlink or another spelling of the path still match; if stat
  // fails, the zip counts as an ordinary one.
  bool isApp = stat(appArchivePath_.c_str(), &st) == 0 && st.st_dev == archive->device() &&
               st.st_ino == archive->inode();
  std::string host;
  if (isApp)
  {
    host = SCAPP_HOST;
    app_ = std::move(archive);
  }
  else
  {
    for (auto it = others_.begin(); it != others_.end(); ++it)
      if (it->archive->path() == url.path)
      {
        host = it->host;
        // The host survives, so earlier addresses keep working, while the entry moves to the back
        // with the newly opened archive. The front is therefore the one served longest ago, and
        // goes first at the limit.
        others_.erase(it);
        break;
      }
    if (host.empty()) host = "zip" + std::to_string(nextOther_++);
    if (others_.size() >= MAX_OTHER_ARCHIVES) others_.erase(others_.begin());
    others_.push_back(Other{host, std::move(archive)});
  }
  return "this://" + host + "/" + percent_encode_path(url.entry);
}

// The pointer stays owned here, and a later serve() can destroy its archive.
const ZipPageArchive *PageResources::archive(const std::string &host) const
{
  if (host == SCAPP_HOST) return app_.get();
  for (const Other &o : others_)
    if (o.host == host) return o.archive.get();
  return nullptr;
}

std::optional<std::string> PageResources::read(const InternalUrl &url) const
{
  if (url.host == APP_HOST)
  {
    const auto &items = builtin_page_items();
    auto it = items.find(url.entry);
    if (it == items.end()) return std::nullopt;
    return std::string(it->second);
  }
  const ZipPageArchive *a = archive(url.host);
  return a ? a->read(url.entry) : std::nullopt;
}

bool PageResources::has(const InternalUrl &url) const
{
  if (url.host == APP_HOST) return builtin_page_items().count(url.entry) != 0;
  const ZipPageArchive *a = archive(url.host);
  return a && a->has(url.entry);
}
