// The page host's folder for this process: the channel's socket and the web view's data (cookies,
// storage, cache) live there and nowhere else, so nothing a page stores outlives the process. It is
// "page-<pid>" in the user's runtime folder of the suite (only this user can enter it), removed when
// the host ends; folders of processes that are gone (a crash, a kill) are removed when the next host
// starts.
#pragma once

#include <memory>
#include <string>

class PageRuntimeFolder
{
public:
  // Null, with the reason in error, when the folder cannot be made.
  static std::unique_ptr<PageRuntimeFolder> create(std::string *error);
  ~PageRuntimeFolder();
  PageRuntimeFolder(const PageRuntimeFolder &) = delete;
  PageRuntimeFolder &operator=(const PageRuntimeFolder &) = delete;

  const std::string &path() const { return path_; }

private:
  explicit PageRuntimeFolder(std::string path) : path_(std::move(path)) {}
  std::string path_;
};
