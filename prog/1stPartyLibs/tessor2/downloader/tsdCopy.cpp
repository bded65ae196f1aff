/*
 * Copies a file while hashing it, and lets the result stand only if size and SHA-1 match. The
 * digest text, file type and size are tested before anything is written. Then
 * write_file_atomically() runs the fill callback, which passes each block to both the hash and the
 * output. A callback that returns false leaves its reason in outcome, which becomes the function's
 * result.
 */
#include "tessor2/downloader/tsdCopy.h"

#include "tessor2/base/tsEvent.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/base/tsSysPath.h"
#include "tessor2/base/tsString.h"
#include "tessor2/downloader/tsdDigest.h"
#include "vnfs/atomicWrite.h"
#include "vnfs/uniqueFd.h"

#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// Also sets how much is read between two tests of the stop event.
constexpr size_t kBlock = 1024 * 1024;

bool isHexDigit(char c)
{
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
} // namespace

bool tsdIsSha1Hex(std::string_view text)
{
  if (text.size() != 40) return false;
  for (char c : text)
    if (!isHexDigit(c)) return false;
  return true;
}

TsdCopyResult tsdCopyVerified(const std::string &source, const std::string &target, std::string_view sha1Hex,
                              int64_t size, int64_t mtime, TsEvent *stop)
{
  // The digest comparison below indexes sha1Hex up to 40 characters, so its length must be settled
  // here.
  if (!tsdIsSha1Hex(sha1Hex)) return TsdCopyResult::Mismatch;
  vnfs::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st;
  // Asking the open descriptor, not the path, makes the checks apply to the very file that is
  // read, even if the path is replaced meanwhile.
  if (!in.valid() || ::fstat(in.get(), &st) != 0) return TsdCopyResult::Failed;
  if (!S_ISREG(st.st_mode) || st.st_size != size) return TsdCopyResult::Mismatch;
  // The folder the system opens the target in: a '\\' of the path is part of a name there.
  const std::string parent = tsSysPathGetParent(target);
  if (!parent.empty() && !tsIsFolder(parent) && !tsCreateFolderTree(parent)) return TsdCopyResult::Failed;

  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!md || !EVP_DigestInit_ex(md.get(), EVP_sha1(), nullptr)) return TsdCopyResult::Failed;

  // The fill fails for a stop or other bytes as well, so that the temporary file is discarded; the
  // outcome tells which it was.
  TsdCopyResult outcome = TsdCopyResult::Failed;
  const auto fill = [&](int out)
  {
    std::vector<char> buf(kBlock);
    int64_t done = 0;
    for (;;)
    {
      if (stop && stop->isSet())
      {
        outcome = TsdCopyResult::Stopped;
        return false;
      }
      const ssize_t n = ::read(in.get(), buf.data(), buf.size());
      // A signal interrupted the read before any byte arrived, so it is simply repeated.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) break;
      done += n;
      // A source that grows while it is read is not the file the manifest describes.
      if (done > size)
      {
        outcome = TsdCopyResult::Mismatch;
        return false;
      }
      if (!EVP_DigestUpdate(md.get(), buf.data(), size_t(n)) || !vnfs::write_all(out, buf.data(), size_t(n)))
        return false;
    }
    TsdSha1 digest{};
    unsigned length = 0;
    if (!EVP_DigestFinal_ex(md.get(), digest.data(), &length) || length != digest.size()) return false;
    const std::string hex = tsdToHex(digest.data(), digest.size());
    // A source that shrank after the size check ends early and is caught here.
    bool same = done == size;
    for (size_t i = 0; same && i < hex.size(); ++i) same = hex[i] == tsLowerAscii(sha1Hex[i]);
    if (!same)
    {
      outcome = TsdCopyResult::Mismatch;
      return false;
    }
    // Set after the last write, since writing would change the modification time again.
    if (mtime != 0)
    {
      const struct timespec times[2] = {{time_t(mtime), 0}, {time_t(mtime), 0}};
      if (::futimens(out, times) != 0) return false;
    }
    return true;
  };
  vnfs::WriteOptions options;
  options.keepExistingMode = false;
  // If the fill succeeds but the replacement itself fails, outcome still holds its initial Failed.
  if (vnfs::write_file_atomically(target, fill, options) == vnfs::WriteResult::Written)
    return TsdCopyResult::Copied;
  return outcome;
}
