// The bytes behind the host's own "this://" addresses: the built-in archive under "this://app/",
// the launcher's scapp.zip under "this://scapp/" and other zip archives under "this://zip<n>/".
// Only the first two are the host's own pages, which get the natives. UI thread.
#pragma once

#include "hovlan/pageHost/internal/pageArchives.h"
#include "hovlan/pageHost/internal/pageUrl.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class PageResources
{
public:
  // How many zip archives other than the launcher's stay open (the oldest is closed first).
  static constexpr size_t MAX_OTHER_ARCHIVES = 4;

  // appArchivePath: the launcher's scapp.zip.
  explicit PageResources(std::string appArchivePath);
  ~PageResources();

  // The address under which the zip entry of a "file://...zip#entry" address is served; the archive
  // is opened anew (a changed file is read again). Empty when the archive cannot be opened or does
  // not hold the entry.
  std::string serve(const FileUrl &url);

  // The bytes of a host address; none when nothing is there.
  std::optional<std::string> read(const InternalUrl &url) const;

  // True when the host address holds something.
  bool has(const InternalUrl &url) const;

  // Prefixes of the addresses whose frames get the natives.
  static std::vector<std::string> nativePrefixes();

private:
  const ZipPageArchive *archive(const std::string &host) const;

  std::string appArchivePath_;
  std::unique_ptr<ZipPageArchive> app_;
  struct Other
  {
    std::string host;
    std::unique_ptr<ZipPageArchive> archive;
  };
  std::vector<Other> others_; // oldest first
  unsigned nextOther_ = 1;
};
