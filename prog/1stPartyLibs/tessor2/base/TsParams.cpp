/*
 * Turns an argument array into two maps, one from key to its set of values and one from key to the
 * number of times it was given, and answers typed lookups from them. parse() holds a key back
 * until the next argument shows whether it has a value, then files the pair through give(). The
 * single-value getters go through first(), which takes the smallest value in byte order, not the
 * one given first: after "-p 9 -p 10", getInt("p") reads 10.
 */
#include "tessor2/base/TsParams.h"

#include "tessor2/base/tsLog.h"

#include <cctype>
#include <climits>
#include <strings.h>

namespace
{
// Both live as long as the program, so getStr() and getAll() can return a reference even for a
// missing key.
const std::string kEmpty;
const TsParams::ValueSet kEmptySet;

// atoi's reading without its undefined overflow: blanks, a sign, digits up to the first non-digit.
int to_int(const std::string &text)
{
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) i++;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++)
  {
    value = value * 10 + (text[i] - '0');
    // Stopping here keeps a long run of digits from overflowing the accumulator. 2147483648 itself
    // must still pass, so that "-2147483648" negates to exactly INT_MIN; without the sign it is
    // clamped to INT_MAX below.
    if (value > (long long)INT_MAX + 1) break;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return int(value);
}
} // namespace

bool TsParams::parse(const char *const *argv, int count, int first)
{
  const char *pending = nullptr;
  for (int i = first < 0 ? 0 : first; i < count; i++)
  {
    const char *arg = argv[i] ? argv[i] : "";
    // Only '-' starts a switch: an argument beginning with '/' is an absolute path and a value.
    if (namesKey(arg))
    {
      if (pending) give(pending, "1");
      // A lone "-" ends the pending key and names none.
      pending = arg[1] ? arg + 1 : nullptr;
    }
    else if (!pending)
    {
      tsLog("Unexpected parameter %s", arg);
      return false;
    }
    else
    {
      give(pending, arg);
      pending = nullptr;
    }
  }
  // A switch at the end has no following argument to settle it, so it is filed as a flag here.
  if (pending) give(pending, "1");
  return true;
}

void TsParams::give(const std::string &key, const std::string &value)
{
  add(key).insert(value);
  ++counts_[key];
}

TsParams::ValueSet &TsParams::add(const std::string &key)
{
  return values_[key];
}

const std::string *TsParams::first(const std::string &key) const
{
  const auto it = values_.find(key);
  // add() can leave an empty set behind, and its begin() must not be dereferenced.
  if (it == values_.end() || it->second.empty()) return nullptr;
  return &*it->second.begin();
}

const std::string &TsParams::getStr(const std::string &key) const
{
  const std::string *v = first(key);
  return v ? *v : kEmpty;
}

std::string TsParams::getStrDef(const std::string &key, const std::string &def) const
{
  const std::string *v = first(key);
  return v ? *v : def;
}

int TsParams::getInt(const std::string &key) const
{
  return getIntDef(key, 0);
}

int TsParams::getIntDef(const std::string &key, int def) const
{
  const std::string *v = first(key);
  return v && !v->empty() ? to_int(*v) : def;
}

bool TsParams::getBool(const std::string &key, bool def) const
{
  const std::string *v = first(key);
  if (!v || v->empty()) return def;
  const char *s = v->c_str();
  return *v == "1" || ::strcasecmp(s, "true") == 0 || ::strcasecmp(s, "yes") == 0 ||
         ::strcasecmp(s, "on") == 0;
}

const TsParams::ValueSet &TsParams::getAll(const std::string &key) const
{
  const auto it = values_.find(key);
  return it == values_.end() ? kEmptySet : it->second;
}

size_t TsParams::keyCount() const
{
  size_t count = 0;
  for (const auto &entry : values_)
    if (!entry.second.empty()) count++;
  return count;
}

size_t TsParams::count(const std::string &key) const
{
  const auto it = counts_.find(key);
  return it == counts_.end() ? 0 : it->second;
}
