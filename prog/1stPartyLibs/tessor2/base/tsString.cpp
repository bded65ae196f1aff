/*
 * Splits, joins, trims and replaces text held in byte strings. The split functions share one
 * scanner that hands each piece to a callback, so the vector and set forms cut text by the same
 * rules. The join functions likewise share one loop over any container of strings. Nothing is kept
 * between calls, and results are new strings independent of the input.
 */
#include "tessor2/base/tsString.h"

namespace
{

// A piece of text up to its first zero byte.
std::string pieceUpToZero(std::string_view piece)
{
  const size_t zero = piece.find('\0');
  return std::string(zero == std::string_view::npos ? piece : piece.substr(0, zero));
}

template <class Add> void splitInto(std::string_view text, std::string_view separator, Add add)
{
  if (separator.empty())
  {
    if (!text.empty()) add(pieceUpToZero(text));
    return;
  }
  size_t start = 0;
  // The strict comparison drops an empty last piece: for "a," the first round adds "a" and moves
  // start to 2, the text's size, which ends the loop.
  while (start < text.size())
  {
    size_t end = text.find(separator, start);
    // With no separator left the piece runs to the end, and start then lands beyond the size, so
    // the loop stops before substr could see it.
    if (end == std::string_view::npos) end = text.size();
    add(pieceUpToZero(text.substr(start, end - start)));
    start = end + separator.size();
  }
}

template <class Container> std::string joinPieces(const Container &pieces, std::string_view separator)
{
  std::string out;
  for (const std::string &piece : pieces)
  {
    if (!out.empty()) out += separator;
    out += piece;
  }
  return out;
}

} // namespace

std::vector<std::string> tsSplit(std::string_view text, char separator)
{
  return tsSplitBy(text, std::string_view(&separator, 1));
}

std::vector<std::string> tsSplitBy(std::string_view text, std::string_view separator)
{
  std::vector<std::string> pieces;
  splitInto(text, separator, [&](std::string piece) { pieces.push_back(std::move(piece)); });
  return pieces;
}

std::set<std::string> tsSplitToSet(std::string_view text, char separator)
{
  std::set<std::string> pieces;
  splitInto(text, std::string_view(&separator, 1),
            [&](std::string piece) { pieces.insert(std::move(piece)); });
  return pieces;
}

std::string tsJoin(const std::vector<std::string> &pieces, char separator)
{
  return joinPieces(pieces, std::string_view(&separator, 1));
}

// A set sorts the empty string first, so it never shows in the result: {"", "a"} gives "a".
std::string tsJoinSet(const std::set<std::string> &pieces, char separator)
{
  return joinPieces(pieces, std::string_view(&separator, 1));
}

std::string tsJoinSetBy(const std::set<std::string> &pieces, std::string_view separator)
{
  return joinPieces(pieces, separator);
}

std::string tsTrim(std::string_view text)
{
  constexpr std::string_view blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(blanks);
  return std::string(text.substr(first, last - first + 1));
}

std::string tsReplaceAll(std::string_view text, std::string_view pattern, std::string_view replacement)
{
  // An empty pattern would be found at pos each time without moving it, and the loop would never
  // end.
  if (pattern.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (;;)
  {
    const size_t hit = text.find(pattern, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(replacement);
    // Matches never overlap: replacing "aa" with "b" in "aaa" gives "ba".
    pos = hit + pattern.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::string tsReplaceChar(std::string_view text, char from, char to)
{
  return tsReplaceAll(text, std::string_view(&from, 1), std::string_view(&to, 1));
}
