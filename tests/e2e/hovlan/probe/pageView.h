// What the launcher's app page showed, as its test probe (probe.js) logged it: one view per "page
// shows" line, in the order they were logged; and whether a frame on the screen shows a view, from
// the marker the probe shows on the page with each view's number.
//
//   std::vector<PageView> views = page_views(logText);
//   const PageStat *speed = views.back().stat("Speed");   // speed->value "1.2 MB/s"
//   marker_shows(pixelAt(kViewMarkerX, kViewMarkerY), views.back());   // that frame or a later one
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

// One statistic: its label, the value shown beside it, and where the label lies in the page.
struct PageStat
{
  std::string label;
  std::string value;
  int x = 0;
  int y = 0;
};

struct PageView
{
  std::string installed; // the installed version line's value
  std::string fetching;  // the version being fetched ("" while that line is hidden)
  std::string stage;     // the stage line
  std::string error;     // the error line ("" while hidden)
  std::string notice;    // the notice line above the game ("" while hidden)
  std::string bar;       // the progress bar's width ("42.0%")
  std::vector<PageStat> stats;
  std::vector<int> inputs; // left edges of the download and upload speed-limit inputs (-1: hidden)
  std::string button;      // the update button's text
  bool bgUpdate = false;   // the background-update box is ticked
  std::string bgUpdateNote; // the note below that box ("" while hidden)
  std::string saved;        // what the page said of the last "Save settings" ("" before one)
  std::string noSource;     // why the download has no source ("" while hidden)
  std::string stall;        // why the download gets no new data ("" while hidden)
  std::string page;        // the document that showed it: a page loaded anew has another
  int64_t number = 0;      // grows from view to view of a launcher, across its documents too
  double at = 0;           // when it was logged, in seconds since the log began

  // The statistic with that label; null when there is none.
  const PageStat *stat(const std::string &label) const;
  // The view as a failure message names it: its number, when it was logged and its lines.
  std::string describe() const;
};

// Every view logged in the text, in order; a line whose JSON cannot be read is left out.
std::vector<PageView> page_views(const std::string &text);

// The pixel to read of the probe's marker, from the top left corner of the page's viewport (the
// window's inside): the centre of its block, which no edge smoothing reaches.
inline constexpr int kViewMarkerX = 1;
inline constexpr int kViewMarkerY = 1;

// Whether the marker pixel of a frame, 0xRRGGBB, shows the view or a later one: the frame shows what
// the view reports. False for a colour that is no marker (a frame from before the probe's first view,
// or no page) and for the marker of an earlier view.
bool marker_shows(uint32_t rgb, const PageView &view);
// The failure message of a wait of ms for a frame that shows the view: what the last frame showed
// instead, from its marker pixel (none: the window was not on the screen).
std::string view_not_shown(const PageView &view, std::optional<uint32_t> rgb, int ms);
