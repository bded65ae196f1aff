// SHA-1 digests and hexadecimal text of the downloader (manifest hashes, registry record names).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

using TsdSha1 = std::array<uint8_t, 20>;

// One-shot SHA-1 of the bytes. All zero when the digest cannot be computed (never in practice).
TsdSha1 tsdSha1(std::string_view bytes);

// tsdSha1 as 40 lower-case hexadecimal digits.
std::string tsdSha1Hex(std::string_view bytes);

// Two lower-case hexadecimal digits per byte, high nibble first; empty for no bytes.
std::string tsdToHex(const void *bytes, size_t size);
inline std::string tsdToHex(std::string_view bytes)
{
  return tsdToHex(bytes.data(), bytes.size());
}
