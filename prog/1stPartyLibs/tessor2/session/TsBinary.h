// TsBinary: the ITessor2Binary the session hands out (manifest bytes, a local version text). Made
// with new from a copy of the bytes, freed by release() only.
//
//   TsBinary *manifest = tsBinaryFromBytes(body);   // null for an empty body
#pragma once

#include "tessor2/session/ITessor2Results.h"

#include <cstdint>
#include <string_view>
#include <vector>

class TsBinary final : public ITessor2Binary
{
public:
  explicit TsBinary(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  // The text's bytes, without a terminating zero.
  explicit TsBinary(std::string_view text) : bytes_(text.begin(), text.end()) {}

  void release() override;
  size_t size() const override;
  const uint8_t *data() const override;

private:
  ~TsBinary() = default;

  std::vector<uint8_t> bytes_;
};

// A new TsBinary holding a copy of the bytes; null when there are none (the session never hands out
// an empty block) or when the object cannot be allocated.
TsBinary *tsBinaryFromBytes(const std::vector<uint8_t> &bytes);
