#include "pageView.h"

#include "tessor2/base/TsJson.h"

#include <stdio.h>

#include <cstdlib>

namespace
{
const std::string kShows = "page shows ";

// The marker shows the low 18 bits of a view's number, 6 in each channel from 0x40 on (probe.js).
constexpr int64_t kMarkerNumbers = int64_t(1) << 18;
constexpr uint32_t kMarkerChannel = 0x40;

// The low bits of the number the marker colour shows; -1 for a colour that is no marker.
int64_t marker_number(uint32_t rgb)
{
  int64_t number = 0;
  for (const int shift : {16, 8, 0})
  {
    const uint32_t channel = (rgb >> shift) & 0xff;
    if (channel < kMarkerChannel || channel >= 2 * kMarkerChannel) return -1;
    number = number << 6 | (channel - kMarkerChannel);
  }
  return number;
}

// How far the number shown is behind the view's (0: that view, negative: a later one), from the low
// bits the marker shows. They wrap every 7 hours of views; a test waits for a frame minutes at most.
int64_t behind(int64_t shown, const PageView &view)
{
  const int64_t low = (view.number - shown) % kMarkerNumbers;
  const int64_t wrapped = low < 0 ? low + kMarkerNumbers : low;
  return wrapped < kMarkerNumbers / 2 ? wrapped : wrapped - kMarkerNumbers;
}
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
    view.saved = r.findMember("saved").toString();
    view.noSource = r.findMember("noSource").toString();
    view.stall = r.findMember("stall").toString();
    view.page = r.findMember("page").toString();
    view.number = r.findMember("number").getInt();
    // A log line begins with its seconds since the log began ("  12.34 [D]  ...").
    const size_t lineStart = text.rfind('\n', at);
    view.at = std::atof(text.c_str() + (lineStart == std::string::npos ? 0 : lineStart + 1));
    views.push_back(std::move(view));
  }
  return views;
}

std::string PageView::describe() const
{
  char logged[32];
  snprintf(logged, sizeof logged, "%.2f", at);
  std::string text =
      "the view " + std::to_string(number) + " (logged at " + logged + " s: stage \"" + stage + "\"";
  if (!error.empty()) text += ", error \"" + error + "\"";
  if (!notice.empty()) text += ", notice \"" + notice + "\"";
  if (!bar.empty()) text += ", bar " + bar;
  return text + ", button \"" + button + "\")";
}

bool marker_shows(uint32_t rgb, const PageView &view)
{
  const int64_t shown = marker_number(rgb);
  return shown >= 0 && behind(shown, view) <= 0;
}

std::string view_not_shown(const PageView &view, std::optional<uint32_t> rgb, int ms)
{
  std::string text =
      view.describe() + " did not reach the screen within " + std::to_string(ms / 1000) + " s: ";
  if (!rgb) return text + "the window is not on the screen";
  const int64_t shown = marker_number(*rgb);
  if (shown < 0)
  {
    char colour[8];
    snprintf(colour, sizeof colour, "#%06x", unsigned(*rgb));
    return text + "the screen shows no view's marker (" + colour + " where it goes)";
  }
  return text + "the screen shows the earlier view " + std::to_string(view.number - behind(shown, view));
}
