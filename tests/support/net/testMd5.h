// The MD5 of test bytes as 32 lower-case hexadecimal digits, as package-master answers name files.
// Header-only (OpenSSL's crypto library comes with vn_test_net).
//
//   srv.reply("/master", {.body = testMd5Hex(manifest) + "\n" + srv.url("/mirror") + "\n"});
#pragma once

#include <openssl/evp.h>

#include <cstdio>
#include <string>
#include <string_view>

inline std::string testMd5Hex(std::string_view bytes)
{
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr);
  std::string hex;
  char two[3];
  for (unsigned i = 0; i < size; ++i)
  {
    std::snprintf(two, sizeof(two), "%02x", digest[i]);
    hex += two;
  }
  return hex;
}
