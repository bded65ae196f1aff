/*
 * Checks the options behind a texture name's '?' and cuts them off. A single cursor moves through
 * the text: each item letter picks a method that consumes its value and stores it in the options,
 * and the first failure ends the parse. Rules on the stored values are applied once, after the
 * whole text is read, so a later item can still replace an earlier one's value.
 */
#include "gameLibs/gameResPatcher/internal/textureName.h"

#include "engine2/kernel/debug.h"

#include <ctype.h>
#include <string.h>

namespace
{
// Offsets start at 1, so -1 cannot be mistaken for one.
constexpr int VALID = -1;
// Numbers are read up to this value; longer digit runs still parse but saturate.
constexpr int64_t NUMBER_CAP = int64_t(1) << 40;

int index_in(const char *set, char c)
{
  // strchr would also find the set's terminator, so a zero character is ruled out first; otherwise
  // the end of the text would count as a match.
  const char *p = c ? strchr(set, c) : nullptr;
  return p ? int(p - set) : -1;
}

// Reads a run of decimal digits at p; false when there is none.
bool read_number(const char *&p, int64_t &v)
{
  if (!isdigit((unsigned char)*p)) return false;
  v = 0;
  for (; isdigit((unsigned char)*p); p++)
    if (v < NUMBER_CAP) v = v * 10 + (*p - '0');
  return true;
}

class OptionParser
{
public:
  OptionParser(const char *options, TextureOptions &out) : text(options), p(options), o(out) {}

  int run()
  {
    while (*p)
    {
      const char *item = p;
      // In "?Aq" the letter A is accepted but q is not a mode, so bad points at q and the result
      // is 2. An unknown letter leaves bad null and is itself reported.
      if (!parseItem(toupper((unsigned char)*p++))) return offset(bad ? bad : item);
    }
    return finalCheck() ? VALID : offset(p);
  }

private:
  // Parses the value of one item; on failure `bad` points at the offending character when it is not
  // the letter itself.
  bool parseItem(int letter)
  {
    switch (letter)
    {
    case 'A':
      return addressModes();
    case 'B':
      return borderColor();
    case 'D':
      o.flags |= 16;
      return true;
    case 'F':
      return oneOf("dsbnpl", o.filter);
    case 'L':
      return lodBias();
    case 'M':
      return oneOf("dsbnpl", o.mipFilter);
    case 'N':
      return mipLevels();
    case 'P':
      return flag(1);
    case 'T':
      return flag(2);
    case 'X':
      return flag(8);
    case 'Z':
      return flag(4);
    case 'Q':
      return quality();
    case 'S':
      o.suffix = p;
      // Everything up to the end belongs to the suffix, which also ends the loop in run().
      p += strlen(p);
      return true;
    case 'U':
      if (!isdigit((unsigned char)*p)) return fail();
      o.usage = *p++ - '0';
      return true;
    default:
      return false;
    }
  }

  // Offsets count from the '?' just before the option text.
  int offset(const char *at) const { return int(at - text) + 1; }

  bool fail()
  {
    bad = p;
    return false;
  }

  bool addressModes()
  {
    int n = 0;
    // At most three letters are taken: "Awc" stores 0, 2 and then 2 again, while in "Awmcb" the b
    // is left to start a border colour item.
    for (int m; n < 3 && (m = index_in("wmcbo", *p)) >= 0; n++, p++) o.addrMode[n] = m;
    if (!n) return fail();
    if (n == 1) o.addrMode[1] = o.addrMode[2] = o.addrMode[0];
    if (n == 2) o.addrMode[2] = o.addrMode[1];
    return true;
  }

  bool borderColor()
  {
    // Gathered in a local, so a short or bad value leaves the stored colour as it was.
    uint32_t v = 0;
    for (int i = 0; i < 8; i++, p++)
    {
      if (!isxdigit((unsigned char)*p)) return fail();
      v = v << 4 | uint32_t(isdigit((unsigned char)*p) ? *p - '0' : (tolower((unsigned char)*p) - 'a' + 10));
    }
    o.borderColor = v;
    return true;
  }

  bool oneOf(const char *set, char &out)
  {
    if (index_in(set, *p) < 0) return fail();
    out = *p++;
    return true;
  }

  bool lodBias()
  {
    const bool neg = *p == '-';
    if (*p == '-' || *p == '+') p++;
    int64_t v;
    if (!read_number(p, v)) return fail();
    o.lodBias = neg ? -v : v;
    return true;
  }

  bool mipLevels()
  {
    int kind = index_in("imda", *p);
    if (kind < 0) return fail();
    p++;
    int64_t v;
    if (!read_number(p, v)) return fail();
    o.mipKind = kind;
    // Clamped so that the 64-bit number fits an int. Anything above 32 still fails in finalCheck,
    // so "Nm40" is reported at the end of the text.
    o.mipNumber = int(v > 1000 ? 1000 : v);
    return true;
  }

  bool flag(int bit)
  {
    if (*p != '0' && *p != '1') return fail();
    // The default flags are 6, so "T0" clears bit 2 and leaves 4.
    o.flags = *p++ == '1' ? (o.flags | bit) : (o.flags & ~bit);
    return true;
  }

  bool quality()
  {
    for (int i = 0; i < 3; i++)
    {
      // A '-' without a digit behind it ends this item; run() then meets it as an unknown letter
      // and fails there.
      if (i && !(p[0] == '-' && isdigit((unsigned char)p[1]))) break;
      if (i) p++;
      if (!isdigit((unsigned char)*p)) return fail();
      int v = *p++ - '0';
      // "Q3-1-5" gives 3, 3, 5.
      o.quality[i] = i && v < o.quality[i - 1] ? o.quality[i - 1] : v;
    }
    return true;
  }

  // Some letters that oneOf accepts are refused here, such as 'l' for F, and are therefore
  // reported at the end of the text rather than at the letter.
  bool finalCheck() const
  {
    for (int m : o.addrMode)
      if (m < 0 || m > 4) return false;
    return o.mipKind >= 0 && o.mipKind <= 3 && o.mipNumber <= 32 && !(o.mipKind == 2 && o.mipNumber == 0) &&
           o.flags <= 31 && o.filter != 'l' && o.mipFilter != 's' && o.mipFilter != 'b';
  }

  const char *text; // the option text, right after the '?'
  const char *p;
  const char *bad = nullptr;
  TextureOptions &o;
};
} // namespace

int parse_texture_options(const char *opts, TextureOptions &out)
{
  // Starts from the defaults, so nothing carries over from an earlier parse; after a failure, out
  // holds the items read before it.
  out = TextureOptions();
  return OptionParser(opts ? opts : "", out).run();
}

const char *split_texture_name(const char *name, std::string &buf)
{
  if (!name) return nullptr;
  const char *q = strchr(name, '?');
  if (!q) return name;
  TextureOptions opts;
  int at = parse_texture_options(q + 1, opts);
  if (at != VALID)
  {
    logerr("invalid file string <%s> at %d", q, at);
    return nullptr;
  }
  buf.assign(name, size_t(q - name));
  // The result points into buf and lasts only until buf is changed or destroyed. A name without
  // '?' is returned as it came, with buf untouched.
  return buf.c_str();
}
