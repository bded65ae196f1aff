#include "pageView.h"

#include "tessor2/base/TsJson.h"

#include <cstdlib>

namespace
{
const std::string kShows = "page shows ";
} // namespace

const PageStat *PageView::stat(const std::string &label) const
{
  for (const PageStat &s : stats)
    if (s.label == label) return &s;
  return nullptr;
}

std::vector<PageView> page_views(const std::string &text)
{
  std::vector<PageView> views;
  for (size_t at = text.find(kShows); at != std::string::npos; at = text.find(kShows, at + 1))
  {
    const size_t start = at + kShows.size();
    const size_t end = text.find('\n', start);
    const std::string json = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    TsJson reader;
    if (!reader.parse(json.data(), json.size()) || !reader.result.isDict()) continue;
    const TsParserVal &r = reader.result;
    PageView view;
    view.installed = r.findMember("installed").toString();
    view.fetching = r.findMember("fetching").toString();
    view.stage = r.findMember("stage").toString();
    view.error = r.findMember("error").toString();
    view.notice = r.findMember("notice").toString();
    view.bar = r.findMember("bar").toString();
    for (const TsParserVal &s : r.findMember("stats").getArray())
      view.stats.push_back({s.findMember("label").toString(), s.findMember("value").toString(),
                            int(s.findMember("x").getInt()), int(s.findMember("y").getInt())});
    for (const TsParserVal &x : r.findMember("inputs").getArray()) view.inputs.push_back(int(x.getInt()));
    view.button = r.findMember("button").toString();
    view.bgUpdate = r.findMember("bgUpdate").getBool();
    view.bgUpdateNote = r.findMember("bgUpdateNote").toString();
    view.page = r.findMember("page").toString();
    // A log line begins with its seconds since the log began ("  12.34 [D]  ...").
    const size_t lineStart = text.rfind('\n', at);
    view.at = std::atof(text.c_str() + (lineStart == std::string::npos ? 0 : lineStart + 1));
    views.push_back(std::move(view));
  }
  return views;
}
