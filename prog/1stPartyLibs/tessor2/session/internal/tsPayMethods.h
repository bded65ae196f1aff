// The payment methods of the store: one flag bit each, the word a purchase sends for it, and the
// account tag ("autopay_" + word) that marks it as paid automatically.
#pragma once

#include <cstdint>
#include <set>
#include <string>

// The word of one payment-method flag ("qiwi", "yam", "pp", "wm", "amzn"), or null for any value
// that is not exactly one of the five flags.
const char *tsPayMethodWord(int flag);

// The OR of the flags whose "autopay_" tag is in the set.
uint32_t tsAutopayFlags(const std::set<std::string> &tags);
