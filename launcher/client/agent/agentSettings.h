// The agent's two user settings, the text language and the check interval, kept in vnagent.blk in the
// agent's data folder (keys `language` and `check`, BLK text).
//
//   AgentSettings &s = agent_settings();
//   s.load();                          // at start
//   s.setCheckIntervalName("31m");     // "Every 30 min"
//   s.save();
#pragma once

#include <string>

// The default check interval: 2 hours.
inline constexpr int kAgentDefaultCheckMs = 7200000;

class AgentSettings
{
public:
  // One row of the interval table, in the order the settings window lists them.
  struct Interval
  {
    const char *name;      // as read and written in vnagent.blk
    int ms;                // 0 = the default (2 hours), -1 = once
    const char *localeKey; // its text in the settings window; null for a name that is only read
  };
  // The eleven interval names in reading order ("30m" reads as the default; "31m" is 30 minutes).
  static const Interval INTERVALS[];
  static const int INTERVAL_COUNT;

  // The initial values: the language of the user's interface when it is Russian, else English; the
  // default interval.
  AgentSettings();

  // Back to the initial values, then the file's values: a missing file logs "File %s doesn't exist",
  // an unreadable one "Couldn't load %s" (also one that is not BLK text, such as a binary BLK, or not a
  // regular file, or an empty one) and is moved aside beside it ("vnagent.blk.unreadable-<date>_<time>",
  // tsLoadSettingsBlk), or kept from every save when it cannot be moved, which the next line of the log
  // says; each bad value is logged and leaves its setting as it was.
  void load();
  // Writes both keys (the file is replaced, other keys are not kept); false (logged "Couldn't write %s")
  // when it cannot be written or no data folder is known, with the reason in *why when given: the path
  // and the system's reason ("/home/u/.local/share/Vornak/VnAgent/vnagent.blk: No space left on
  // device"), or why the file may not be replaced (tsSettingsSaveFailure). A failed save leaves the old
  // file as it was.
  bool save(std::string *why = nullptr) const;
  // The settings file's path; empty when no data folder is known, or, with logMissing, when the file
  // does not exist ("File %s doesn't exist").
  std::string path(bool logMissing) const;

  // "English" or "Russian" ("App language %s"); any other name is refused ("Unsupported language name
  // %s") and the language stays.
  void setLanguage(const std::string &name);
  // A name of the interval table; any other is refused ("Unsupported check interval value %s").
  void setCheckIntervalName(const std::string &name);
  // Stores the interval (0 default, -1 once, else milliseconds) and logs it.
  void setCheckInterval(int ms);

  const std::string &language() const { return language_; }
  // The name written for the interval: the first table row with its value ("default" for any other).
  const char *checkIntervalName() const;
  // The period of the check timer: 7,200,000 for the default, -1 for once, else the interval.
  int checkIntervalMs() const;
  // The language id of the date format: 25 for Russian, else 9.
  int dateLocaleId() const;

private:
  std::string language_;
  int interval_ = 0;
};

// The process's settings.
AgentSettings &agent_settings();
