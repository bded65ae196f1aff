#include "tessor2/downloader/internal/tsdTspRead.h"

#include "tessor2/base/TsParserVal.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsPath.h"

namespace tsd_internal
{
Node member(const Node &dict, std::string_view key)
{
  if (dict.type() != Node::dict_t) return Node();
  return dict.dict_find(lt::string_view(key.data(), key.size()));
}

std::string_view bytes(const Node &value)
{
  if (value.type() != Node::string_t) return std::string_view();
  const lt::string_view view = value.string_value();
  return std::string_view(view.data(), view.size());
}

std::string text(const Node &value)
{
  if (value.type() == Node::int_t) return std::to_string(value.int_value());
  return std::string(bytes(value));
}

int64_t integer(const Node &value)
{
  if (value.type() == Node::int_t) return value.int_value();
  if (value.type() != Node::string_t) return 0;
  // The value tree's rule for numbers in text (sign, blanks, clamping) applies unchanged.
  TsParserVal number;
  const std::string_view digits = bytes(value);
  number.setStringData(digits.data(), digits.size());
  return number.getInt();
}

int listSize(const Node &value)
{
  return value.type() == Node::list_t ? value.list_size() : 0;
}

std::pair<std::string_view, Node> dictEntry(const Node &dict, int i)
{
  const auto [key, value] = dict.dict_at(i);
  return {std::string_view(key.data(), key.size()), value};
}

bool checkFilePath(std::string_view path, int index)
{
  if (tsPathIsConfined(path)) return true;
  logUnsafePath(path, index);
  return false;
}

void logUnsafePath(std::string_view path, int index)
{
  tsLog("Unsafe path found for file #%d %s", index, std::string(path).c_str());
}
} // namespace tsd_internal
