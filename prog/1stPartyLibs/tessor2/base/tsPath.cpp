/*
 * Edits, splits, compares and matches paths held as UTF-8 text, reading both '/' and '\' as
 * separators. The functions that cut a piece out of a path put it through tsPathNormalize, so
 * their results can be joined or compared directly. Comparisons run through compareFolded, which
 * folds case but not separators, so differently written paths must be normalised first. Both
 * wildcard matchers share one template and differ only in how two units compare.
 */
#include "tessor2/base/tsPath.h"

#include "tessor2/base/internal/tsPathParts.h"
#include "tessor2/base/internal/tsUnicode.h"
#include "tessor2/base/tsString.h"

using ts_internal::isAsciiLetter;
using ts_internal::isSeparator;

namespace
{

size_t lastSeparator(std::string_view path)
{
  return path.find_last_of("/\\");
}

std::string normalized(std::string_view text)
{
  std::string path(text);
  tsPathNormalize(path);
  return path;
}

// Compares two UTF-8 texts by their lower-cased UTF-16 code units: <0, 0 or >0.
int compareFolded(std::string_view a, std::string_view b)
{
  ts_internal::Utf16Reader ra(a), rb(b);
  for (;;)
  {
    // A text that ends first sorts first, so "ab" comes before "abc"; both ending together means
    // equal.
    if (ra.done() || rb.done()) return ra.done() ? (rb.done() ? 0 : -1) : 1;
    const char16_t ca = ts_internal::lowerUnit(ra.next());
    const char16_t cb = ts_internal::lowerUnit(rb.next());
    if (ca != cb) return ca < cb ? -1 : 1;
  }
}

} // namespace

void tsPathNormalize(std::string &path)
{
  if (path.empty()) return;
  for (char &c : path)
    if (c == '\\') c = '/';
  const bool drive = path.size() >= 2 && isAsciiLetter(path[0]) && path[1] == ':';
  if (drive && path.size() == 2)
    path += '/';
  else if (drive && path.size() == 3 && path[2] == '/')
    ; // "X:/" keeps its separator
  else if (path.size() > 1 && path.back() == '/')
    path.pop_back(); // only one: "a//" keeps one, and the root "/" stays
  // Runs after the trailing separator is gone: "./a/" becomes "./a", then "a". The size test keeps
  // a bare "./" from turning into an empty path.
  if (path.size() > 2 && path[0] == '.' && path[1] == '/') path.erase(0, 2);
}

std::string tsPathInit(std::string_view text)
{
  return normalized(text);
}

void tsPathSet(std::string &path, std::string_view text)
{
  // A view of the whole of path needs no copy and is normalised in place.
  if (text.data() != path.data() || text.size() != path.size()) path.assign(text);
  tsPathNormalize(path);
}

void tsPathAppend(std::string &path, std::string_view component)
{
  if (component.empty()) return;
  // An empty path gets no separator, otherwise a relative component would become absolute.
  if (!path.empty() && !isSeparator(path.back())) path += '/';
  path.append(component);
  tsPathNormalize(path);
}

std::string tsPathJoin(std::string_view first, std::string_view second)
{
  std::string path(first);
  tsPathAppend(path, second);
  return path;
}

void tsPathPrepend(std::string &path, std::string_view base)
{
  // Built in a string of its own, because path is still to be read as the component. An empty path
  // gives just the normalised base.
  std::string joined = normalized(base);
  tsPathAppend(joined, path);
  path = std::move(joined);
}

std::string tsPathGetParent(std::string_view path)
{
  const size_t sep = lastSeparator(path);
  if (sep == std::string_view::npos) return {};
  if (sep == 0) return "/"; // the parent of "/x" is the root
  // Normalising restores the separator of a drive root: "C:/x" is cut to "C:" and comes back as
  // "C:/".
  return normalized(path.substr(0, sep));
}

std::string tsPathGetFileName(std::string_view path)
{
  const size_t sep = lastSeparator(path);
  return normalized(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

std::string tsPathTail(std::string_view path)
{
  const size_t sep = path.find_first_of("/\\");
  return sep == std::string_view::npos ? std::string() : normalized(path.substr(sep + 1));
}

bool tsPathIsAbsolute(std::string_view path)
{
  if (!path.empty() && isSeparator(path[0])) return true;
  return path.size() >= 2 && isAsciiLetter(path[0]) && path[1] == ':';
}

std::string tsPathGetRoot(std::string_view path)
{
  if (path.size() >= 2 && isAsciiLetter(path[0]) && path[1] == ':') return normalized(path.substr(0, 2));
  // Must come before the single separator test, which would reduce "//server/share" to "/" instead
  // of "//server".
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]))
  {
    const size_t sep = path.find_first_of("/\\", 2);
    if (sep == std::string_view::npos) return normalized(path);
    return sep == 2 ? std::string() : normalized(path.substr(0, sep));
  }
  if (!path.empty() && isSeparator(path[0])) return "/";
  return {};
}

std::string tsPathRemoveExtension(std::string_view path)
{
  const size_t dot = path.rfind('.');
  const size_t sep = lastSeparator(path);
  // A dot at position 0, as in ".cfg", or in a folder name, as in "a.b/c", starts no extension.
  if (dot != std::string_view::npos && dot != 0 && (sep == std::string_view::npos || dot > sep))
    return normalized(path.substr(0, dot));
  return normalized(path);
}

void tsPathSetExtension(std::string &path, std::string_view extension)
{
  std::string stem = tsPathRemoveExtension(path);
  // Without an old extension the path keeps its own spelling: "a\b" with "txt" gives "a\b.txt",
  // while "a\b.log" gives "a/b.txt".
  if (!tsPathEquals(stem, normalized(path))) path = std::move(stem);
  if (extension.empty() || extension[0] != '.') path += '.';
  path.append(extension);
}

void tsPathMakeRelative(std::string &path, std::string_view baseFolder)
{
  std::string relative;
  // On failure path stays exactly as it was, not even normalised, and the caller gets no sign of
  // it.
  if (!ts_internal::relativePath(path, baseFolder, relative)) return;
  tsPathNormalize(relative);
  path = std::move(relative);
}

std::string tsPathRelative(std::string_view path, std::string_view baseFolder)
{
  std::string copy(path);
  tsPathMakeRelative(copy, baseFolder);
  return copy;
}

void tsPathCanonicalize(std::string &path)
{
  if (path.empty() || path.size() >= ts_internal::kPathLimit) return;
  path = ts_internal::canonicalPath(path);
}

std::vector<std::string> tsPathAncestors(std::string_view path)
{
  std::vector<std::string> result;
  std::vector<std::string> pieces = tsSplit(tsPathToForwardSlashes(path), '/');
  if (pieces.empty())
  {
    result.push_back(normalized(path));
    return result;
  }
  std::string running;
  size_t first = 0;
  if (isSeparator(path[0]) && (path.size() == 1 || !isSeparator(path[1])))
  {
    // "/a/b": the root is the first ancestor (a "//server" path keeps its empty elements).
    running = "/";
    result.push_back(running);
    first = 1;
  }
  for (size_t i = first; i < pieces.size(); ++i)
  {
    // Each state of running is one ancestor, the full path last: "C:/a/b" gives "C:/", "C:/a" and
    // "C:/a/b".
    tsPathAppend(running, pieces[i]);
    result.push_back(running);
  }
  return result;
}

std::string tsPathToForwardSlashes(std::string_view path)
{
  return tsReplaceChar(path, '\\', '/');
}

bool tsPathEquals(std::string_view a, std::string_view b)
{
  return compareFolded(a, b) == 0;
}

bool tsPathDiffers(std::string_view a, std::string_view b)
{
  // Only b is normalised, so a must be already: "a/b" against "a\b" is no difference, but swapped
  // it is one.
  return !tsPathEquals(a, normalized(b));
}

bool TsPathLess::operator()(std::string_view a, std::string_view b) const
{
  // Uses the same comparison as tsPathEquals, so in an ordered container names that differ only in
  // case are one key.
  return compareFolded(a, b) < 0;
}

namespace
{
// The wildcard rule of tsWildcardMatch over any code unit type; same(m, t) compares two units.
template <class Char, class Same>
bool wildcardMatch(std::basic_string_view<Char> mask, std::basic_string_view<Char> text, Same same)
{
  // Iterative form of the recursive rule "a '*' tries the rest of the mask at every later
  // position": on a mismatch, go back to the last '*' and let it take one more unit. Same
  // answers, but no exponential backtracking on masks with many stars.
  constexpr size_t npos = std::basic_string_view<Char>::npos;
  size_t m = 0, t = 0;
  // starMask is the mask position behind the last run of stars, npos before the first; starText is
  // where the text behind that star is currently tried.
  size_t starMask = npos, starText = 0;
  while (t < text.size())
  {
    if (m < mask.size() && mask[m] == Char('*'))
    {
      while (m < mask.size() && mask[m] == Char('*')) ++m;
      if (m == mask.size()) return true;
      starMask = m;
      starText = t;
      continue;
    }
    if (m < mask.size() && (mask[m] == Char('?') || same(mask[m], text[t])))
    {
      ++m;
      ++t;
      continue;
    }
    if (starMask == npos) return false;
    // Only the last star needs another try, since an earlier one taking more could not help. For
    // "*ab" on "aab", 'b' fails at the second 'a', so the match restarts there and succeeds.
    m = starMask;
    t = ++starText;
  }
  while (m < mask.size() && mask[m] == Char('*')) ++m;
  // The text is used up, and only stars can match nothing; any other mask unit left over means no
  // match.
  return m == mask.size();
}
} // namespace

bool tsWildcardMatch(std::u16string_view mask, std::u16string_view text)
{
  return wildcardMatch(mask, text,
                       [](char16_t a, char16_t b)
                       { return ts_internal::lowerUnit(a) == ts_internal::lowerUnit(b); });
}

bool tsWildcardMatchLowerAscii(std::string_view mask, std::string_view text)
{
  // Folds nothing, so both texts must come in lower case. '?' takes one byte, not one character: a
  // two-byte UTF-8 character needs two.
  return wildcardMatch(mask, text, [](char a, char b) { return a == b; });
}

bool tsPathMatchesMask(std::string_view path, std::string_view mask)
{
  return tsWildcardMatch(tsUtf8ToWide(normalized(mask)), tsUtf8ToWide(path));
}

bool tsPathIsConfined(std::string_view path)
{
  // Every system call ends the name at a NUL byte: "..\0x" would act on "..".
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  // "C:x" has no separator and would pass the component loop as a plain name.
  if (path.size() >= 2 && isAsciiLetter(path[0]) && path[1] == ':') return false;
  size_t start = 0;
  for (;;)
  {
    size_t end = start;
    while (end < path.size() && !isSeparator(path[end])) ++end;
    const std::string_view component = path.substr(start, end - start);
    // An empty first component is a leading separator: the path is absolute.
    if (component.empty() || component == "..") return false;
    // A trailing separator leads to one more round with an empty component, so "a/" and "a//b" are
    // refused like "/a". "a/../b" is refused too, though it would end up inside.
    if (end == path.size()) return true;
    start = end + 1;
  }
}
