// TsSessionString: the ITessor2String the session hands out (version texts, tokens, short tokens,
// logged-in addresses, messages). Made with new from a copy of a text, freed by release() only.
#pragma once

#include "tessor2/base/ITessor2Strings.h"

#include <string>
#include <string_view>

class TsSessionString final : public ITessor2String
{
public:
  explicit TsSessionString(std::string_view text) : text_(text) {}

  void release() override;
  size_t length() const override;
  const char *text() const override;

private:
  ~TsSessionString() = default;

  std::string text_;
};
