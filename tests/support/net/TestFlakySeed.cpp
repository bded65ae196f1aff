/*
 * Relays HTTP between loopback clients and an upstream server, with one accepting thread and one
 * worker thread per connection. acceptLoop opens or closes the listener as refusing_ says and
 * reports the result in listening_, which the constructor and refuse() poll. serve reads a request
 * head, asks takeFailure whether to answer it with an error, and otherwise copies the head
 * upstream and the answer back. Other threads shut down the sockets in open_ to wake a blocked
 * serve, but serve alone closes them.
 */
#include "support/net/TestFlakySeed.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace
{
void pause(int ms)
{
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

sockaddr_in loopback(int port)
{
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  return a;
}

// A socket bound to the loopback port (0: a free one) that other sockets may share: the listener and
// the socket that holds the port while connections are refused.
int sharedSocket(int port)
{
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Linux lets two sockets share the port this way only when both set SO_REUSEPORT before bind, so
  // the options come first.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
  const sockaddr_in a = loopback(port);
  if (::bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0)
  {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool sendAll(int fd, const char *data, size_t size)
{
  while (size > 0)
  {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a closed
    // peer into an error instead of a SIGPIPE.
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

// Reads more of the socket into buf; false at its end or on an error.
bool readMore(int fd, std::string &buf)
{
  char chunk[65536];
  const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
  if (n <= 0) return false;
  buf.append(chunk, size_t(n));
  return true;
}

// The value of the header in an answer's head; empty when it has none.
std::string header(const std::string &head, const char *name)
{
  const size_t length = std::strlen(name);
  for (size_t at = head.find("\r\n"); at != std::string::npos && at + 2 < head.size(); at = head.find("\r\n", at + 2))
  {
    const size_t line = at + 2;
    // The colon check keeps a longer header name with the same beginning from matching. In
    // "Content-Length: 42" the name has 14 characters, so the value search starts at 15 and the
    // space moves it to 16.
    if (::strncasecmp(head.c_str() + line, name, length) != 0 || head[line + length] != ':') continue;
    size_t value = line + length + 1;
    while (value < head.size() && head[value] == ' ') ++value;
    return head.substr(value, head.find("\r\n", value) - value);
  }
  return {};
}

const char *reasonOf(int status)
{
  switch (status)
  {
  case 404:
    return "Not Found";
  case 500:
    return "Internal Server Error";
  case 503:
    return "Service Unavailable";
  default:
    return "Error";
  }
}
} // namespace

TestFlakySeed::TestFlakySeed(int upstreamPort) : upstreamPort_(upstreamPort)
{
  reserveFd_ = sharedSocket(0);
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (reserveFd_ < 0 || ::getsockname(reserveFd_, reinterpret_cast<sockaddr *>(&a), &len) != 0) return;
  // Set before the thread starts, because acceptLoop binds its listener to port_.
  port_ = ntohs(a.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
  for (int i = 0; i < 200 && !listening_; ++i) pause(10);
  if (!listening_) port_ = 0;
}

TestFlakySeed::~TestFlakySeed()
{
  stop_ = true;
  // The accepting thread is joined first, so it adds no connection or worker after the cut below.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    // Taken out under the lock but joined without it: serve locks mutex_ in track before it ends,
    // so joining with the lock held could deadlock.
    workers.swap(workers_);
  }
  for (std::thread &t : workers) t.join();
  if (reserveFd_ >= 0) ::close(reserveFd_);
}

std::string TestFlakySeed::url(const std::string &path) const
{
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void TestFlakySeed::failNext(int status)
{
  failNext_ = status;
}

void TestFlakySeed::failAll(int status)
{
  failAll_ = status;
}

void TestFlakySeed::refuse(bool on)
{
  refusing_ = on;
  // The listener closes (or opens) on the accepting thread; then the connections held are cut.
  for (int i = 0; i < 500 && listening_ == on; ++i) pause(10);
  // The wait above, at most 500 * 10 ms = 5 s, gives the listener time to close first, so that a
  // cut client is refused when it reconnects.
  if (!on) return;
  std::lock_guard<std::mutex> lock(mutex_);
  for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
}

int TestFlakySeed::takeFailure()
{
  // exchange hands the one-time status to a single request even when several workers ask at once;
  // it goes before the lasting failAll_ status.
  if (const int once = failNext_.exchange(0)) return once;
  return failAll_.load();
}

void TestFlakySeed::track(int fd, bool add)
{
  std::lock_guard<std::mutex> lock(mutex_);
  if (add)
    open_.insert(fd);
  else
    open_.erase(fd);
}

void TestFlakySeed::acceptLoop()
{
  int listener = -1;
  while (!stop_)
  {
    if (refusing_)
    {
      if (listener >= 0) ::close(listener);
      listener = -1;
      listening_ = false;
      pause(10);
      continue;
    }
    if (listener < 0)
    {
      listener = sharedSocket(port_);
      if (listener >= 0 && ::listen(listener, 64) != 0)
      {
        ::close(listener);
        listener = -1;
      }
      if (listener < 0)
      {
        pause(50);
        continue;
      }
    }
    listening_ = true;
    pollfd p{listener, POLLIN, 0};
    // The 50 ms limit lets the loop notice stop_ and refusing_ while no client connects.
    if (::poll(&p, 1, 50) <= 0 || refusing_) continue;
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    open_.insert(client);
    workers_.emplace_back([this, client] { serve(client); });
  }
  if (listener >= 0) ::close(listener);
  listening_ = false;
}

void TestFlakySeed::serve(int client)
{
  std::string request;
  int upstream = -1;
  for (bool open = true; open && !stop_;)
  {
    size_t end;
    while ((end = request.find("\r\n\r\n")) == std::string::npos)
      if (!readMore(client, request)) goto done;
    {
      const std::string head = request.substr(0, end + 4);
      request.erase(0, end + 4);
      if (const int status = takeFailure())
      {
        const std::string answer =
            "HTTP/1.1 " + std::to_string(status) + " " + reasonOf(status) + "\r\nContent-Length: 0\r\n\r\n";
        ++failed_;
        if (!sendAll(client, answer.data(), answer.size())) break;
        continue;
      }
      if (upstream < 0)
      {
        upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in a = loopback(upstreamPort_);
        if (upstream < 0 || ::connect(upstream, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) break;
        track(upstream, true);
      }
      if (!sendAll(upstream, head.data(), head.size())) break;
      std::string answer;
      while ((end = answer.find("\r\n\r\n")) == std::string::npos)
        if (!readMore(upstream, answer)) goto done;
      const std::string length = header(answer.substr(0, end + 4), "Content-Length");
      open = ::strcasecmp(header(answer.substr(0, end + 4), "Connection").c_str(), "close") != 0 && !length.empty();
      // Body bytes still to come, as the reads for the head may have brought some of the body too.
      // With a 200-byte head, 1200 bytes read and a length of 5000, 5000 - 1000 = 4000 remain.
      // Without a length, -1 stays as it is and the copy runs until the upstream ends.
      long long rest = length.empty() ? -1 : std::atoll(length.c_str()) - (long long)(answer.size() - end - 4);
      if (!sendAll(client, answer.data(), answer.size())) break;
      // The body as it comes (the server paces it): to its length, or to the server's end.
      while (rest != 0)
      {
        std::string chunk;
        if (!readMore(upstream, chunk)) break;
        if (!sendAll(client, chunk.data(), chunk.size())) goto done;
        if (rest > 0) rest -= (long long)chunk.size();
      }
      ++passed_;
    }
  }
done:
  if (upstream >= 0)
  {
    // Removed from open_ before the close: the descriptor number may be reused at once, and a
    // later shutdown would then hit an unrelated socket.
    track(upstream, false);
    ::close(upstream);
  }
  track(client, false);
  ::close(client);
}
