// Address pinning: resolving the hosts of URLs through chosen DNS servers with c-ares, giving
// libcurl "host:port:address" entries so that the system resolver is bypassed for those hosts.
//
//   curl_slist *pins = tsCaresResolveHosts({url}, {"10.0.0.53"});
//   curl_easy_setopt(h, CURLOPT_RESOLVE, pins);   // ... curl_slist_free_all(pins) after the transfer
#pragma once

#include <set>
#include <string>
#include <string_view>

struct curl_slist;

// Resolves the host of every URL (IPv4 only) through exactly the given servers ("addr" or
// "addr:port"). One entry "host:port:address" per address found, in c-ares' order, where port is
// the system's service port of the URL's scheme ("https" when the URL has none; 443 when the
// service is unknown); an explicit port in the URL is not used. Null when nothing was found, or
// without URLs or servers. A failed lookup logs "<url>: <c-ares error text>". Blocks the calling
// thread for the lookups (c-ares' own time-outs only). Any thread; the caller frees the list with
// curl_slist_free_all.
curl_slist *tsCaresResolveHosts(const std::set<std::string> &urls, const std::set<std::string> &dnsServers);

// Splits a URL: with "://" the text before it becomes the scheme (cut to 15 bytes) and the host
// starts after it; without, the scheme is left as it was and the host starts at the beginning.
// The host runs to the first ':' or '/' or the end (cut to 255 bytes).
void tsCaresSplitUrl(std::string_view url, std::string &host, std::string &scheme);
