#include "engine2/baseUtil/caseTables.h"

#include <array>

namespace
{
using CaseTable = std::array<unsigned char, 256>;

// ASCII folding of the C locale; every other byte maps to itself (entry 0 stays 0), so UTF-8 sequences
// are never altered.
constexpr CaseTable make_table(bool upper)
{
  CaseTable t{};
  for (int c = 0; c < 256; c++)
  {
    int r = c;
    if (upper && c >= 'a' && c <= 'z')
      r = c - 'a' + 'A';
    else if (!upper && c >= 'A' && c <= 'Z')
      r = c - 'A' + 'a';
    t[c] = (unsigned char)r;
  }
  return t;
}

// Constant-initialised: static initialisers of other files that compare names before start-up calls
// init_case_tables still get a correct comparison (all-zero tables would make every pair of texts equal).
constinit CaseTable upper_table = make_table(true);
constinit CaseTable lower_table = make_table(false);
} // namespace

void init_case_tables()
{
  upper_table = make_table(true);
  lower_table = make_table(false);
}

unsigned char upper_case_of(unsigned char c)
{
  return upper_table[c];
}
unsigned char lower_case_of(unsigned char c)
{
  return lower_table[c];
}

int str_icmp(const char *a, const char *b)
{
  const unsigned char *pa = (const unsigned char *)a, *pb = (const unsigned char *)b;
  for (;; pa++, pb++)
  {
    int d = (int)upper_table[*pa] - (int)upper_table[*pb];
    if (d != 0 || *pa == 0) return d;
  }
}

char *str_lower(char *text)
{
  if (!text) return text;
  for (unsigned char *p = (unsigned char *)text; *p; p++) *p = lower_table[*p];
  return text;
}
