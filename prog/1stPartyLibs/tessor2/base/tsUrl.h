// URL pieces and form encoding.
//
// A URL is a plain byte string "scheme://host[:port][path and query]"; nothing here validates,
// lower-cases or decodes it. The host begins right after the first "://" (at the start when there
// is none) and ends at the next ':' or '/' (or the end of the text).
//
//   tsUrlGetHost("https://h:8080/x")   // "h"
//   tsUrlEncode("a b-c")               // "a+b%2dc"
#pragma once

#include <string>
#include <string_view>

// Appends a part: a '/' goes between unless the URL ends with '/' or the part begins with one.
// An empty part changes nothing; an empty URL takes the part.
void tsUrlAppend(std::string &url, std::string_view part);

// A copy of first with second appended by tsUrlAppend.
std::string tsUrlJoin(std::string_view first, std::string_view second);

// The host ("sch://h:80/x" -> "h", "h/p" -> "h"); empty for an empty URL.
std::string tsUrlGetHost(std::string_view url);

// Everything from the beginning of the host (host, port, path, query).
std::string tsUrlStripScheme(std::string_view url);

// Text before the first ':'; empty when there is none.
std::string tsUrlGetScheme(std::string_view url);

// Scheme, "://" and host, without port, path and query.
std::string tsUrlGetOrigin(std::string_view url);

// Replaces the host; an empty URL stays empty.
void tsUrlSetHost(std::string &url, std::string_view host);

// Replaces everything up to and including the first "://" with the scheme (given with or without
// "://"), or puts the scheme in front when the URL has none.
void tsUrlSetScheme(std::string &url, std::string_view scheme);

// Form encoding: letters, digits and '.' are copied, a space becomes '+', every other byte
// ('-', '_', '~' and UTF-8 bytes included) becomes '%' and two lower-case hex digits.
std::string tsUrlEncode(std::string_view text);
