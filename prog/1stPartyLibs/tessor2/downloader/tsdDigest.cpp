/*
 * Hashes bytes with one OpenSSL call and spells bytes as hexadecimal text, the digest's text form
 * being the two steps chained.
 */
#include "tessor2/downloader/tsdDigest.h"

#include <openssl/evp.h>

TsdSha1 tsdSha1(std::string_view bytes)
{
  TsdSha1 digest{};
  unsigned size = 0;
  if (!EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha1(), nullptr) || size != 20)
    digest.fill(0);
  return digest;
}

std::string tsdSha1Hex(std::string_view bytes)
{
  const TsdSha1 digest = tsdSha1(bytes);
  return tsdToHex(digest.data(), digest.size());
}

std::string tsdToHex(const void *bytes, size_t size)
{
  static const char kDigits[] = "0123456789abcdef";
  std::string out(size * 2, '\0');
  // Unsigned, so a byte from 0x80 up cannot give a negative index below.
  const auto *p = static_cast<const uint8_t *>(bytes);
  for (size_t i = 0; i < size; ++i)
  {
    // 0xAF becomes 'a' (10), then 'f' (15).
    out[2 * i] = kDigits[p[i] >> 4];
    out[2 * i + 1] = kDigits[p[i] & 15];
  }
  return out;
}
