// TsStrings: the library's ITessor2Strings list, a vector of texts in the order they were given.
//
// Both the downloader's lists (files to fetch, files that could not be removed, update lists) and
// the session's tag lists are TsStrings objects. Made with new, freed by release() only:
//
//   auto *list = new TsStrings();
//   list->add("a.bin");
//   callback->onCheckDone(list);   // the receiver releases it
#pragma once

#include "tessor2/base/ITessor2Strings.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

class TsStrings final : public ITessor2Strings
{
public:
  TsStrings() = default;
  explicit TsStrings(std::vector<std::string> texts) : texts_(std::move(texts)) {}
  // The texts in set order.
  explicit TsStrings(const std::set<std::string> &texts) : texts_(texts.begin(), texts.end()) {}

  // Appends a text (while the list is still being built, before it is handed out).
  void add(std::string text) { texts_.push_back(std::move(text)); }

  void release() override;
  uint32_t count() const override;
  const char *get(uint32_t index) const override;

private:
  ~TsStrings() = default;

  std::vector<std::string> texts_;
};
