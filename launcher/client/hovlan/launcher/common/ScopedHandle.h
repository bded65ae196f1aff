// ScopedHandle: owner of one file descriptor, closed when the holder goes away.
//
// -1 (any negative value) means "no descriptor"; 0 is a valid descriptor.
//
//   ScopedHandle fd(::open(path, O_RDONLY | O_CLOEXEC));
//   if (!fd.valid()) return false;
#pragma once

class ScopedHandle
{
public:
  ScopedHandle() = default;
  explicit ScopedHandle(int fd) : fd_(fd) {}
  // close().
  ~ScopedHandle() { close(); }

  ScopedHandle(const ScopedHandle &) = delete;
  ScopedHandle &operator=(const ScopedHandle &) = delete;
  ScopedHandle(ScopedHandle &&other) noexcept : fd_(other.release()) {}
  ScopedHandle &operator=(ScopedHandle &&other) noexcept;

  // Closes a held descriptor and sets the holder to -1. Result: close()'s result (0 on success,
  // -1 on failure), or the held value when nothing was held (nothing is closed then).
  int close();

  // Closes the held descriptor and takes fd.
  void reset(int fd = -1);

  // Gives the descriptor up without closing it; the holder becomes -1.
  int release();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

private:
  int fd_ = -1;
};
