// What the launcher's app page showed, as its test probe (probe.js) logged it: one view per "page
// shows" line, in the order they were logged.
//
//   std::vector<PageView> views = page_views(logText);
//   const PageStat *speed = views.back().stat("Speed");   // speed->value "1.2 MB/s"
#pragma once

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
  std::string page;        // the document that showed it: a page loaded anew has another
  double at = 0;           // when it was logged, in seconds since the log began

  // The statistic with that label; null when there is none.
  const PageStat *stat(const std::string &label) const;
};

// Every view logged in the text, in order; a line whose JSON cannot be read is left out.
std::vector<PageView> page_views(const std::string &text);
