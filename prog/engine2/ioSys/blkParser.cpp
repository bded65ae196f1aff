// DataBlockParser: white space, comments, identifiers, values and error reports of BLK text.
#include "engine2/ioSys/internal/blkParser.h"

#include "engine2/ioSys/blkTextLimit.h"
#include "engine2/ioSys/dataBlock.h"
#include "engine2/ioSys/internal/dataBlockReport.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace
{
bool is_ident_char(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '-' || c == '~';
}

// What an error report shows of a long line: its first bytes and the bytes around the error.
constexpr int ERROR_LINE_HEAD = 96;
constexpr int ERROR_LINE_AROUND = 64;

// pos moved back to the first byte of its UTF-8 character (not before from).
int utf8_char_start(const char *s, int from, int pos)
{
  while (pos > from && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) pos--;
  return pos;
}

// The line s[from, to) as an error report shows it: whole when it is short; else its start and the part
// around the error position at, with " ... " where bytes are left out. A broken file may be one huge
// line, which must not be copied into the log whole at every attempt to load it.
std::string error_line_excerpt(const char *s, int from, int to, int at)
{
  if (to - from <= ERROR_LINE_HEAD + 2 * ERROR_LINE_AROUND + 5) return std::string(s + from, s + to);
  const int headEnd = utf8_char_start(s, from, from + ERROR_LINE_HEAD);
  at = std::clamp(at, from, to);
  const int windowStart = utf8_char_start(
      s, from, std::max(headEnd, std::min(at - ERROR_LINE_AROUND, to - 2 * ERROR_LINE_AROUND)));
  const int windowEnd = std::min(to, utf8_char_start(s, from, windowStart + 2 * ERROR_LINE_AROUND));
  std::string out(s + from, s + headEnd);
  if (windowStart > headEnd) out += " ... ";
  out.append(s + windowStart, s + windowEnd);
  if (windowEnd < to) out += " ...";
  return out;
}
} // namespace

DataBlockParser::DataBlockParser(Tab<char> &text_, const char *fname, bool confine_includes,
                                 bool name_is_system_path)
    : text(text_), confineIncludes(confine_includes)
{
  // The caller appended LF, 0, 0: the parsed range ends right after the LF.
  end = text.size() - 2;
  if (end < 0) end = 0;
  if (const int64_t limit = blk_text_limit(); limit >= 0)
  {
    // The text's own bytes, without the LF the loader appended.
    const int64_t left = limit - (end > 0 ? end - 1 : 0);
    if (left < includeBudget) includeBudget = left;
  }
  files.push_back({fname ? fname : "", fname != nullptr, 1});
  if (name_is_system_path && fname)
  {
    // Only '/' separates in a path the system gave.
    const char *sep = strrchr(fname, '/');
    namedFolder.assign(fname, sep ? sep + 1 : fname);
    files.back().inNamedFolder = true;
  }
  else if (confineIncludes && fname)
  {
    const char *sep = nullptr;
    for (const char *p = fname; *p; p++)
      if (*p == '/' || *p == '\\' || *p == ':') sep = p;
    if (sep) confinedFolder.assign(fname, sep + 1);
  }
}

const char *DataBlockParser::curFileName() const
{
  const FileEntry &f = files.back();
  return f.hasName ? f.name.c_str() : nullptr;
}

bool DataBlockParser::syntaxError(const char *msg)
{
  if (lineStart < 0 || lineStart > end)
  {
    lineStart = 0;
    line = 1;
  }
  int e = lineStart;
  while (e < end && text[e] != '\n' && text[e] != '\0') e++;
  const std::string cur_line = error_line_excerpt(text.begin(), lineStart, e, cur);
  const char *fn = curFileName();
  DATABLOCK_REPORT(DataBlock::fatalIfLoadFails, "BLK error '%s',%d: %s:\n\n%s\n", fn ? fn : "<unknown>", line,
                   msg, e > lineStart ? cur_line.c_str() : "unknown");
  return false;
}

bool DataBlockParser::skipWhite(bool allow_crlf)
{
  while (cur < end)
  {
    const char c = text[cur];
    if (c == ' ' || c == '\t' || c == 0x1A)
      cur++;
    else if (c == '\r' || c == '\n')
    {
      if (!allow_crlf) return true;
      if (c == '\r' && at(cur + 1) != '\n')
      {
        cur++; // a lone CR counts no line
        continue;
      }
      cur += c == '\r' ? 2 : 1;
      line++;
      lineStart = cur;
    }
    else if (c == '\0')
    {
      if (!allow_crlf) return true;
      // End of a spliced include file: back to the including file's name and line.
      cur++;
      if (files.size() > 1)
      {
        line = files.back().savedLine;
        lineStart = cur;
        files.pop_back();
      }
    }
    else if (c == '/' && at(cur + 1) == '/')
    {
      while (cur < end && text[cur] != '\n' && text[cur] != '\r' && text[cur] != '\0') cur++;
    }
    else if (c == '/' && at(cur + 1) == '*')
    {
      cur += 2;
      int depth = 1;
      while (depth > 0)
      {
        if (cur >= end) return syntaxError("unexpected EOF inside comment");
        const char k = text[cur];
        if (k == '/' && at(cur + 1) == '*')
          depth++, cur += 2;
        else if (k == '*' && at(cur + 1) == '/')
          depth--, cur += 2;
        else if (k == '\n')
          cur++, line++, lineStart = cur;
        else
          cur++;
      }
    }
    else
      return true;
  }
  return true;
}

int DataBlockParser::getIdent(std::string &out)
{
  out.clear();
  if (!skipWhite(true)) return -1;
  if (cur >= end) return 0;
  const char c = text[cur];
  if (c == '"' || c == '\'') return getValue(out) ? 1 : -1;
  if (!is_ident_char(c)) return 0;
  const int start = cur;
  while (cur < end && is_ident_char(text[cur])) cur++;
  out.assign(text.begin() + start, text.begin() + cur);
  return 1;
}

bool DataBlockParser::getValue(std::string &out, bool skip_after)
{
  out.clear();
  if (cur >= end) return syntaxError("unexpected EOF");
  const char c = text[cur];
  return c == '"' || c == '\'' ? getQuotedValue(out, skip_after) : getUnquotedValue(out);
}

bool DataBlockParser::getQuotedValue(std::string &out, bool skip_after)
{
  const char q = text[cur];
  const bool multi = at(cur + 1) == q && at(cur + 2) == q;
  if (multi)
  {
    cur += 3;
    // Three quotes alone on their line: the value starts on the next line.
    int p = cur;
    while (p < end && (text[p] == ' ' || text[p] == '\t' || text[p] == '\r')) p++;
    if (p < end && text[p] == '\n')
    {
      cur = p + 1;
      line++;
      lineStart = cur;
    }
  }
  else
    cur++;

  for (;;)
  {
    if (cur >= end) return syntaxError("unexpected EOF");
    char c = text[cur];
    if (c == '\0') return syntaxError("unclosed string");
    if (c == '~')
    {
      if (cur + 1 >= end || text[cur + 1] == '\0') return syntaxError("unclosed string");
      const char n = text[cur + 1];
      if (n == '\n' || n == '\r')
      {
        if (!multi) return syntaxError("unclosed string");
        if (n == '\n') line++, lineStart = cur + 2;
      }
      out += n == 'r' ? '\r' : n == 'n' ? '\n' : n == 't' ? '\t' : n;
      cur += 2;
      continue;
    }
    if (!multi)
    {
      if (c == '\r' || c == '\n') return syntaxError("unclosed string");
      cur++;
      if (c == q) break;
      out += c;
      continue;
    }
    if (c == q && at(cur + 1) == q && at(cur + 2) == q)
    {
      cur += 3;
      if (out.size() > 1 && out.back() == '\n') out.pop_back();
      break;
    }
    cur++;
    if (c == '\r') continue; // CR is dropped from multi-line values
    if (c == '\n') line++, lineStart = cur;
    out += c;
  }
  if (!skip_after) return true;
  if (!skipWhite(true)) return false;
  if (cur < end && text[cur] == ';') cur++;
  return true;
}

bool DataBlockParser::getUnquotedValue(std::string &out)
{
  while (cur < end)
  {
    const char c = text[cur];
    if (c == ';')
    {
      cur++;
      break;
    }
    if (c == '\r' || c == '\n' || c == '\0' || (c == '/' && at(cur + 1) == '/')) break;
    if (c == '/' && at(cur + 1) == '*')
    {
      int p = cur + 2;
      while (p < end && text[p] != '\n' && text[p] != '\0' && !(text[p] == '*' && at(p + 1) == '/')) p++;
      if (p < end && text[p] == '*')
      {
        cur = p + 2; // a comment within the line is dropped; the value goes on after it
        continue;
      }
      // The line ends inside the comment: the value ends here and the comment is skipped.
      cur += 2;
      for (;;)
      {
        if (cur >= end || text[cur] == '\0') return syntaxError("unclosed string");
        if (text[cur] == '*' && at(cur + 1) == '/')
        {
          cur += 2;
          break;
        }
        if (text[cur] == '\n') line++, lineStart = cur + 1;
        cur++;
      }
      break;
    }
    out += c;
    cur++;
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
  return true;
}
