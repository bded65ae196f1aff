// Reading what a recording project callback was told, for the downloader's end-to-end tests.
#pragma once

#include "prog/1stPartyLibs/tessor2/downloader/loader/recordingCallback.h"

#include <algorithm>
#include <string>
#include <vector>

// The lines joined with newlines, for failure messages.
inline std::string joined(const std::vector<std::string> &lines)
{
  std::string out;
  for (const std::string &l : lines) out += l + "\n";
  return out;
}

inline bool hasReport(RecordingProjectCallback &cb, const std::string &text)
{
  const auto r = cb.reports();
  return std::find(r.begin(), r.end(), text) != r.end();
}

inline size_t reportCount(RecordingProjectCallback &cb, const std::string &text)
{
  const auto r = cb.reports();
  return size_t(std::count(r.begin(), r.end(), text));
}

// The statuses reported from the report at position first on, in order, without repeats.
inline std::vector<int> statusesFrom(RecordingProjectCallback &cb, size_t first)
{
  std::vector<int> out;
  const std::vector<std::string> r = cb.reports();
  for (size_t i = first; i < r.size(); ++i)
    if (r[i].rfind("status ", 0) == 0)
    {
      const int s = std::stoi(r[i].substr(7));
      if (out.empty() || out.back() != s) out.push_back(s);
    }
  return out;
}

// Every status reported, in order, without repeats.
inline std::vector<int> statuses(RecordingProjectCallback &cb) { return statusesFrom(cb, 0); }
