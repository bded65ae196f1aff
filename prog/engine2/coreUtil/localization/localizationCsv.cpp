// The CSV reader of the localization module: cells, rows, the header and the key limits.
#include "engine2/coreUtil/localization/internal/localizationCsv.h"

#include "engine2/kernel/debug.h"

#include <string.h>

namespace localization_detail
{
namespace
{
// Source reported by the fatal error of a too long key.
const char *const LOCALIZATION_SOURCE = "prog\\engine2\\coreUtil\\localization";

class CsvCursor
{
public:
  CsvCursor(const char *data, int size) : p_(data), end_(data + (size > 0 ? size : 0))
  {
    // A UTF-8 byte-order mark.
    if (end_ - p_ >= 3 && memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
  }

  bool atEnd() const { return p_ >= end_; }

  // Reads the next cell of the row into out (escapes applied); returns whether another cell of the same
  // row follows it. At a line end (or the end of the data) the row has ended: the line end stays.
  bool readCell(std::string &out)
  {
    std::string raw;
    if (p_ < end_ && *p_ == '"')
    {
      // Quoted: up to a double quote that is not doubled; what follows it up to the cell's end is text.
      for (++p_; p_ < end_; ++p_)
      {
        if (*p_ != '"')
          raw += *p_;
        else if (p_ + 1 < end_ && p_[1] == '"')
          raw += *p_++;
        else
        {
          ++p_;
          break;
        }
      }
    }
    while (p_ < end_ && *p_ != ';' && *p_ != '\r' && *p_ != '\n') raw += *p_++;
    out = unescape(raw);
    if (p_ < end_ && *p_ == ';')
    {
      ++p_;
      return true;
    }
    return false;
  }

  // Moves to the next row: skips the cells left in this one when more follow (quote-aware, so a quoted
  // line break does not end the row), then its line end (CR LF, CR or LF).
  void nextRow(bool cellsLeft)
  {
    std::string ignored;
    while (cellsLeft) cellsLeft = readCell(ignored);
    if (p_ < end_ && *p_ == '\r') ++p_;
    if (p_ < end_ && *p_ == '\n') ++p_;
  }

private:
  static std::string unescape(const std::string &raw)
  {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); i++)
    {
      char c = raw[i];
      if (c == '\\' && i + 1 < raw.size())
      {
        char n = raw[i + 1];
        if (n == 'r' || n == 'n' || n == 't')
        {
          out += n == 'r' ? '\r' : n == 'n' ? '\n' : '\t';
          i++;
          continue;
        }
      }
      out += c;
    }
    return out;
  }

  const char *p_;
  const char *end_;
};

bool cell_names(const std::string &cell, const char *language)
{
  const size_t len = strlen(language);
  const size_t lt = cell.find('<');
  if (lt != std::string::npos && cell.compare(lt + 1, len, language) == 0 && cell.size() >= lt + 1 + len)
    return true;
  return cell.size() >= len && cell.compare(0, len, language) == 0;
}

// Raises the fatal error of a key over the limit; returns only when the fatal hook lets the program go on.
void report_long_key(const std::string &key)
{
  const int len = int(key.size());
  if (len <= MAX_REPORTED_KEY_LEN)
  {
    TalunSafeArg args[] = {len, key.c_str()};
    report_fatal_error_at(LOCALIZATION_SOURCE, __LINE__, true, "Too long key in CSV, len = %d, key = %s",
                          args, 2);
  }
  else
    report_fatal_error_at(LOCALIZATION_SOURCE, __LINE__, true, "key longer than 4096 bytes in CSV", nullptr,
                          0);
}
} // namespace

int localization_read_csv_header(const char *data, int size, const char *language)
{
  if (!data || !language) return -1;
  CsvCursor csv(data, size);
  std::string cell;
  if (!csv.readCell(cell)) return -1; // the key column's title only
  for (int column = 0;; column++)
  {
    const bool more = csv.readCell(cell);
    if (cell_names(cell, language)) return column;
    if (!more) return -1;
  }
}

bool localization_read_csv_rows(const char *data, int size, int column,
                                std::vector<std::pair<std::string, std::string>> &rows)
{
  if (!data || column < 0) return false;
  CsvCursor csv(data, size);
  csv.nextRow(true); // the header
  std::string key, text;
  while (!csv.atEnd())
  {
    bool more = csv.readCell(key);
    if (key.size() > size_t(MAX_KEY_LEN))
    {
      report_long_key(key);
      return false;
    }
    if (!key.empty())
    {
      for (int i = 0; i <= column; i++)
      {
        if (!more)
        {
          logdbg("localization: the row of key %s has no cell for column %d", key.c_str(), column);
          return false;
        }
        more = csv.readCell(text);
      }
      rows.emplace_back(key, text);
    }
    csv.nextRow(more);
  }
  return true;
}

unsigned localization_hash(const char *key)
{
  unsigned h = 5381;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(key); *p; p++) h = h * 33 + *p;
  return h;
}
} // namespace localization_detail
