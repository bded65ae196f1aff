/*
 * Wraps the system's socket calls so that a failure comes back as a negative value, with its
 * reason kept for the calling thread. Refused arguments store a code of the layer directly, while
 * failed system calls go through set_last_error_from_errno, which translates a few numbers and
 * keeps the rest. Success does not reset the stored error, so it has a meaning only right after a
 * failure. os_socket_error_str turns such a number into text.
 */
#include "engine2/osApiWrappers/sockets.h"

#include "engine2/osApiWrappers/internal/socketError.h"

#include <errno.h>
#include <fcntl.h>
#include <locale.h>
#include <netdb.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
thread_local int last_error = 0;

// Error texts are given in English whatever the process locale is.
locale_t english_locale()
{
  static locale_t loc = newlocale(LC_ALL_MASK, "C", (locale_t)0);
  return loc;
}
} // namespace

namespace os_socket_internal
{
void set_last_error(int error)
{
  last_error = error;
}

// Call it directly after the failed system call, since another call in between may change errno.
void set_last_error_from_errno()
{
  int err = errno;
  // A non-blocking connect that has not finished is the same condition as a full send buffer.
  if (err == EINPROGRESS || err == EWOULDBLOCK)
    last_error = OS_SOCKET_ERR_WOULD_BLOCK;
  else if (err == EAFNOSUPPORT)
    last_error = OS_SOCKET_ERR_FAMILY_UNSUPPORTED;
  else
    last_error = err;
}
} // namespace os_socket_internal

using os_socket_internal::set_last_error;
using os_socket_internal::set_last_error_from_errno;

int os_sockets_init()
{
  return 0;
}

int os_sockets_shutdown()
{
  return 0;
}

os_socket_t os_socket_open(int family_kind, int socket_type)
{
  if (family_kind != OSAF_IPV4 || (socket_type != OST_TCP && socket_type != OST_UDP))
  {
    set_last_error(OS_SOCKET_ERR_INVALID);
    return OS_SOCKET_INVALID;
  }
  // SOCK_CLOEXEC sets the flag as the socket is created, leaving no moment in which a program
  // started by another thread could inherit it.
  int s = socket(AF_INET, (socket_type == OST_TCP ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
  if (s < 0)
  {
    set_last_error_from_errno();
    return OS_SOCKET_INVALID;
  }
  return s;
}

int os_socket_close(os_socket_t s)
{
  if (close(s) != 0)
  {
    set_last_error_from_errno();
    return -1;
  }
  return 0;
}

int os_socket_connect(os_socket_t s, const os_socket_addr *addr, int addr_size)
{
  // The upper bound keeps the system from reading past the end of the caller's os_socket_addr.
  if (!addr || addr_size <= 0 || addr_size > (int)sizeof(os_socket_addr))
  {
    set_last_error(OS_SOCKET_ERR_INVALID);
    return -1;
  }
  if (connect(s, reinterpret_cast<const sockaddr *>(addr), (socklen_t)addr_size) != 0)
  {
    set_last_error_from_errno();
    return -1;
  }
  return 0;
}

int os_socket_sendto(os_socket_t s, const void *data, int len, int flags)
{
  // A negative len would turn into a huge size_t in the cast below. Null data is accepted with
  // length 0.
  if (len < 0 || (!data && len > 0))
  {
    set_last_error(OS_SOCKET_ERR_INVALID);
    return -1;
  }
  // MSG_NOSIGNAL: a closed peer gives EPIPE instead of a SIGPIPE that would end the process.
  int sys_flags = MSG_NOSIGNAL;
  if (flags & OS_SOCKET_SEND_DONTROUTE) sys_flags |= MSG_DONTROUTE;
  if (flags & OS_SOCKET_SEND_OOB) sys_flags |= MSG_OOB;
  ssize_t sent;
  do sent = send(s, data, (size_t)len, sys_flags);
  while (sent < 0 && errno == EINTR);
  if (sent < 0)
  {
    set_last_error_from_errno();
    return -1;
  }
  // On a stream socket this can be less than len; sending the rest is up to the caller.
  return (int)sent;
}

int os_socket_set_nonblocking(os_socket_t s, int option, int value)
{
  if (option != 0)
  {
    set_last_error(OS_SOCKET_ERR_INVALID);
    return -1;
  }
  // The present flags are read first so that only O_NONBLOCK changes.
  int flags = fcntl(s, F_GETFL);
  if (flags < 0 || fcntl(s, F_SETFL, value ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) != 0)
  {
    set_last_error_from_errno();
    return -1;
  }
  return 0;
}

int os_socket_last_error()
{
  return last_error;
}

char *os_socket_error_str(int error, char *buf, int size)
{
  if (!buf || size <= 0) return buf;
  const char *text = nullptr;
  if (error < 0)
    text = gai_strerror(error); // name-resolution errors are negative
  else
  {
    // The layer's own codes are mapped back to system numbers first: 10022 is no system error, and
    // 102 would give the text of a different one.
    int sys = error;
    if (error == OS_SOCKET_ERR_WOULD_BLOCK)
      sys = EWOULDBLOCK;
    else if (error == OS_SOCKET_ERR_INVALID)
      sys = EINVAL;
    else if (error == OS_SOCKET_ERR_FAMILY_UNSUPPORTED)
      sys = EAFNOSUPPORT;
    if (locale_t loc = english_locale()) text = strerror_l(sys, loc);
  }
  if (text && *text)
    snprintf(buf, (size_t)size, "%s", text);
  else
    snprintf(buf, (size_t)size, "Unknown error %d", error);
  buf[size - 1] = 0;
  return buf;
}
