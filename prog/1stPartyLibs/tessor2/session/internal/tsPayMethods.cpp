/*
 * Both lookups walk one table, so a payment method added there gets its purchase word and its
 * account tag together.
 */
#include "tessor2/session/internal/tsPayMethods.h"

#include "tessor2/session/ITessor2Results.h"

namespace
{
struct PayMethod
{
  uint32_t flag;
  const char *word;
};

constexpr PayMethod kPayMethods[] = {
    {TESSOR2_AUTOPAY_QIWI, "qiwi"}, {TESSOR2_AUTOPAY_YAM, "yam"},   {TESSOR2_AUTOPAY_PP, "pp"},
    {TESSOR2_AUTOPAY_WM, "wm"},     {TESSOR2_AUTOPAY_AMZN, "amzn"},
};
} // namespace

const char *tsPayMethodWord(int flag)
{
  // Compares for equality rather than testing bits, so two flags combined match no row and give
  // null.
  for (const PayMethod &m : kPayMethods)
    if (int(m.flag) == flag) return m.word;
  return nullptr;
}

uint32_t tsAutopayFlags(const std::set<std::string> &tags)
{
  uint32_t flags = 0;
  for (const PayMethod &m : kPayMethods)
    if (tags.count(std::string("autopay_") + m.word)) flags |= m.flag;
  return flags;
}
