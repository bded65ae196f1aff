// vnfs::UniqueFd: owner of one file descriptor, closed when the owner goes away.
//
// -1 (any negative value) means "no descriptor"; 0 is a valid descriptor.
//
//   vnfs::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
//   if (!fd.valid()) return false;
//   ...
//   if (fd.close() != 0) return false;   // a delayed write error shows up here
#pragma once

namespace vnfs
{
class UniqueFd
{
public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  // close().
  ~UniqueFd() { close(); }

  UniqueFd(const UniqueFd &) = delete;
  UniqueFd &operator=(const UniqueFd &) = delete;
  UniqueFd(UniqueFd &&other) noexcept : fd_(other.release()) {}
  UniqueFd &operator=(UniqueFd &&other) noexcept;

  // Closes a held descriptor and sets the owner to -1. Result: close()'s result (0 on success, -1 on
  // failure with errno set), or the held value when nothing was held (nothing is closed then).
  int close();

  // Closes the held descriptor and takes fd.
  void reset(int fd = -1);

  // Gives the descriptor up without closing it; the owner becomes -1.
  int release();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

private:
  int fd_ = -1;
};
} // namespace vnfs
