// Address pinning: resolving the hosts of URLs through chosen DNS servers with c-ares, giving
// libcurl "host:port:address" entries so that the system resolver is bypassed for those hosts.
//
//   curl_slist *pins = tsCaresResolveHosts({url}, {"10.0.0.53"});
//   curl_easy_setopt(h, CURLOPT_RESOLVE, pins);   // ... curl_slist_free_all(pins) after the transfer
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>

struct curl_slist;

// How long tsCaresResolveHosts waits for its answers by default.
constexpr int TS_CARES_TIMEOUT_MS = 15000;

// Resolves the host of every URL (IPv4 only) by asking exactly the given servers ("addr" or
// "addr:port"); the hosts file and other local sources are never read. One entry
// "host:port:address" per address found, in c-ares' order, where port is the system's service
// port of the URL's scheme ("https" when the URL has none; 443 when the service is unknown); an
// explicit port in the URL is not used. Null when nothing was found, or without URLs or servers.
// A failed lookup logs "<url>: <c-ares error text>" (a time-out: "Timeout while contacting DNS
// servers"). Blocks the calling thread at most timeoutMs (plus a few ms), and returns within about
// 50 ms once stopped() answers true, with what was found so far. Any thread; the caller frees the
// list with curl_slist_free_all.
curl_slist *tsCaresResolveHosts(const std::set<std::string> &urls, const std::set<std::string> &dnsServers,
                                int timeoutMs = TS_CARES_TIMEOUT_MS,
                                const std::function<bool()> &stopped = {});

// Splits a URL: with "://" the text before it becomes the scheme (cut to 15 bytes) and the host
// starts after it; without, the scheme is left as it was and the host starts at the beginning.
// The host runs to the first ':' or '/' or the end (cut to 255 bytes).
void tsCaresSplitUrl(std::string_view url, std::string &host, std::string &scheme);
