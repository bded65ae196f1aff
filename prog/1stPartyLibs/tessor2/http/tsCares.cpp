#include "tessor2/http/tsCares.h"

#include <ares.h>
#include <curl/curl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsString.h"

namespace
{

constexpr size_t kMaxScheme = 15;
constexpr size_t kMaxHost = 255;

// Each server is asked again after this long without an answer (c-ares doubles it per round).
constexpr int kTryTimeoutMs = 2000;
constexpr int kTries = 3;
// The longest single wait of the loop, so that a stop request is seen promptly.
constexpr int kStopCheckMs = 50;

// What the lookups of one call share.
struct LookupState
{
  curl_slist *list = nullptr;
  int pending = 0;       // queries whose callback has not come yet
  bool timedOut = false; // the call's time limit ended the queries still pending
};

// What one lookup's callback needs: the URL it came from and the shared state.
struct HostQuery
{
  const std::string *url;
  LookupState *state;
};

int servicePort(const std::string &scheme)
{
  servent entry{};
  servent *found = nullptr;
  char buffer[1024];
  if (getservbyname_r(scheme.c_str(), "tcp", &entry, buffer, sizeof(buffer), &found) == 0 && found)
    return ntohs(uint16_t(found->s_port));
  return 443;
}

void tsCaresOnHost(void *arg, int status, int /*timeouts*/, hostent *host)
{
  auto *q = static_cast<HostQuery *>(arg);
  --q->state->pending;
  if (status != ARES_SUCCESS || !host)
  {
    if (status == ARES_ECANCELLED && q->state->timedOut) status = ARES_ETIMEOUT;
    // Queries still pending when the channel is destroyed are cancelled with it: nothing to say.
    if (status != ARES_EDESTRUCTION) tsLog("%s: %s", q->url->c_str(), ares_strerror(status));
    return;
  }
  std::string hostName;
  std::string scheme = "https";
  tsCaresSplitUrl(*q->url, hostName, scheme);
  const int port = servicePort(scheme);
  for (char **addr = host->h_addr_list; addr && *addr; ++addr)
  {
    char text[64];
    if (!ares_inet_ntop(host->h_addrtype, *addr, text, sizeof(text))) continue;
    char entry[512];
    std::snprintf(entry, sizeof(entry), "%s:%d:%s", hostName.c_str(), port, text);
    if (curl_slist *grown = curl_slist_append(q->state->list, entry)) q->state->list = grown;
  }
}

// Runs the channel until no query is pending. Queries still pending when the time limit has passed
// or when stopped() answers true are cancelled. poll() instead of select(), since descriptors
// above 1024 are likely in a busy process.
void tsCaresLoop(ares_channel channel, LookupState &state, int timeoutMs,
                 const std::function<bool()> &stopped)
{
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (state.pending > 0)
  {
    const bool stop = stopped && stopped();
    const Clock::time_point now = Clock::now();
    if (stop || now >= deadline)
    {
      state.timedOut = !stop;
      ares_cancel(channel); // each pending query's callback runs now, with ARES_ECANCELLED
      return;
    }
    ares_socket_t socks[ARES_GETSOCK_MAXNUM];
    const int bits = ares_getsock(channel, socks, ARES_GETSOCK_MAXNUM);
    std::vector<pollfd> fds;
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i)
    {
      short events = 0;
      if (ARES_GETSOCK_READABLE(bits, i)) events |= POLLIN;
      if (ARES_GETSOCK_WRITABLE(bits, i)) events |= POLLOUT;
      if (events) fds.push_back(pollfd{socks[i], events, 0});
    }
    // Without sockets to watch the poll is a plain wait for c-ares' next time-out.
    const long left = long(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) + 1;
    long ms = std::min<long>(left, kStopCheckMs);
    timeval tv{};
    if (timeval *wait = ares_timeout(channel, nullptr, &tv))
      ms = std::min<long>(ms, wait->tv_sec * 1000L + wait->tv_usec / 1000);
    const int ready = poll(fds.data(), fds.size(), int(ms));
    if (ready <= 0)
    {
      // Time-out (or an interrupted wait): lets c-ares retry or give up on its queries.
      ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
      continue;
    }
    for (const pollfd &p : fds)
    {
      const bool in = p.revents & (POLLIN | POLLERR | POLLHUP);
      const bool out = p.revents & POLLOUT;
      if (in || out) ares_process_fd(channel, in ? p.fd : ARES_SOCKET_BAD, out ? p.fd : ARES_SOCKET_BAD);
    }
  }
}

bool initLibrary()
{
  // Once per process: c-ares' library state is not meant to be set up per lookup.
  static const bool ok = ares_library_init(ARES_LIB_INIT_ALL) == ARES_SUCCESS;
  return ok;
}

} // namespace

void tsCaresSplitUrl(std::string_view url, std::string &host, std::string &scheme)
{
  size_t start = 0;
  size_t sep = url.find("://");
  if (sep != std::string_view::npos)
  {
    scheme = std::string(url.substr(0, std::min(sep, kMaxScheme)));
    start = sep + 3;
  }
  size_t end = url.find_first_of(":/", start);
  if (end == std::string_view::npos) end = url.size();
  host = std::string(url.substr(start, std::min(end - start, kMaxHost)));
}

curl_slist *tsCaresResolveHosts(const std::set<std::string> &urls, const std::set<std::string> &dnsServers,
                                int timeoutMs, const std::function<bool()> &stopped)
{
  if (urls.empty() || dnsServers.empty()) return nullptr;
  if (!initLibrary()) return nullptr;
  const std::string servers = tsJoinSet(dnsServers, ',');

  // Answers come from the servers alone: "b" (bind) is DNS only, never the hosts file.
  ares_options options{};
  char lookups[] = "b";
  options.lookups = lookups;
  options.timeout = std::min(kTryTimeoutMs, std::max(timeoutMs, 1));
  options.tries = kTries;
  ares_channel channel = nullptr;
  if (ares_init_options(&channel, &options, ARES_OPT_LOOKUPS | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES) !=
      ARES_SUCCESS)
    return nullptr;
  LookupState state;
  std::vector<HostQuery> queries;
  if (ares_set_servers_ports_csv(channel, servers.c_str()) == ARES_SUCCESS)
  {
    queries.reserve(urls.size());
    for (const std::string &url : urls)
    {
      std::string host, scheme;
      tsCaresSplitUrl(url, host, scheme);
      queries.push_back(HostQuery{&url, &state});
      ++state.pending;
      ares_gethostbyname(channel, host.c_str(), AF_INET, tsCaresOnHost, &queries.back());
    }
    tsCaresLoop(channel, state, timeoutMs, stopped);
  }
  ares_destroy(channel);
  return state.list;
}
