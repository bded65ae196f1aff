// Fuzzes the JSON reader: any input must read or fail without a fault, and every reading of the
// resulting tree must be safe.
//
//   fuzz_json -max_total_time=600 corpus/json
#include "tessor2/base/TsJson.h"

#include <cstdint>

namespace
{
size_t walk(const TsParserVal &v)
{
  size_t n = v.toString().size() + size_t(v.getInt()) + (v.getBool() ? 1 : 0) + size_t(v.getFloat() > 0);
  for (const TsParserVal &item : v.getArray()) n += walk(item);
  for (const auto &[key, member] : v.getDict()) n += key.size() + walk(member) + v.findMember(key).isNull();
  return n;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  TsJson json;
  if (json.parse(data, size)) walk(json.result);
  return 0;
}
