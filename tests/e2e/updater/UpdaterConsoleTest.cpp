// The updater program on a terminal, as a person sees it: run in a tmux pane, whose screen is read with
// capture-pane while the game downloads.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/net/TestChildProcess.h"
#include "support/testFiles.h"
#include "testPaths.h"
#include "updaterServices.h"

namespace
{
// A tmux server of the test's own (its socket in the test's folder), ended with the object.
class TmuxPane
{
public:
  explicit TmuxPane(const std::string &folder)
      : socket_(folder + "/tmux.sock"), screenFile_(folder + "/screen")
  {
  }
  ~TmuxPane() { tmux("kill-server"); }

  static bool available() { return testRunProgram({"tmux", "-V"}) == 0; }

  // Runs the shell script in a detached session of 110 columns and 30 rows.
  bool start(const std::string &script)
  {
    return tmux("new-session -d -x 110 -y 30 'sh " + script + "'") == 0;
  }
  // The pane's screen, one text line per row (trailing blanks cut).
  std::string screen() const { return query("capture-pane -p"); }
  // The pane's title, as the program in it last set it (an OSC 2 sequence); tmux takes it from the
  // terminal output in order, so every byte written before it is on the screen by then.
  std::string title() const { return query("display-message -p '#{pane_title}'"); }

private:
  // What the tmux command prints.
  std::string query(const std::string &command) const
  {
    const std::string temp = screenFile_ + ".tmp";
    if (tmux(command + " >'" + temp + "' && mv '" + temp + "' '" + screenFile_ + "'") != 0) return "";
    return test_files::read_file(screenFile_);
  }

  int tmux(const std::string &command) const
  {
    return testRunProgram({"sh", "-c", "tmux -f /dev/null -S '" + socket_ + "' " + command});
  }

  std::string socket_;
  std::string screenFile_;
};

bool has(const std::string &text, const std::string &part)
{
  return text.find(part) != std::string::npos;
}
} // namespace

// During the download the bar shows the percentage, the speed and the time left; every stage stands
// on its own line, and the driver's text never shares a line with a stage or the bar.
TEST(UpdaterConsoleTest, aPersonSeesTheBarWithSpeedAndTimeLeftAndEachStageOnItsOwnLine)
{
  if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
  UpdaterServices s(8 << 20, 1000000); // seconds of download from the slowed web seed
  ASSERT_TRUE(s.publish(1)) << s.problem;
  std::string script = "cd '" + s.dir().path() + "'\n";
  for (const std::string &e : s.environment()) script += "export '" + e + "'\n";
  script += std::string("'") + kUpdaterProgram + "' -p game -f '" + s.gameFolder() +
            "' --no_dht --no_utp 2>updater.log\nprintf '\\033]2;exit %s\\033\\\\' $?\nsleep 60\n";
  test_files::write_file(s.dir().file("run.sh"), script);

  TmuxPane pane(s.dir().path());
  ASSERT_TRUE(pane.start(s.dir().file("run.sh")));
  // "[#####-----]  45%  1.4MB/s  3s left", in the middle of the download
  static const std::regex bar(R"(\[#*-*\] +[1-9][0-9]?%  [0-9.]+[KMG]B/s  ([0-9]+[dhm]:)*[0-9]+s left)");
  std::string during;
  EXPECT_TRUE(testWaitFor(30000,
                          [&]
                          {
                            during = pane.screen();
                            return std::regex_search(during, bar) &&
                                   has(during, "Stage: UPDATER_DOWNLOADING\n");
                          }))
      << during;
  std::cout << "--- the screen during the download\n" << during << std::endl;
  // The exit code comes as the pane's title, after all the updater wrote.
  ASSERT_TRUE(testWaitFor(45000, [&] { return pane.title() == "exit 0\n"; }))
      << pane.title() << pane.screen() << test_files::read_file(s.dir().file("updater.log"));

  const std::string after = pane.screen();
  std::istringstream lines(after);
  std::vector<std::string> shown, stages;
  for (std::string line; std::getline(lines, line);) shown.push_back(line);
  while (!shown.empty() && shown.back().empty()) shown.pop_back(); // the rows below the output
  for (const std::string &line : shown)
  {
    EXPECT_FALSE(line.empty()) << "a stray blank line:\n" << after;
    if (line.find("Stage: ") == std::string::npos) continue;
    EXPECT_EQ(line.rfind("Stage: ", 0), 0u) << "a stage shares its line: " << line;
    stages.push_back(line);
  }
  // The finished torrent turns to seeding before the job stops it; a job without --seed says nothing
  // of that, and its bar ends at 100 %.
  EXPECT_EQ(stages,
            (std::vector<std::string>{"Stage: UPDATER_DOWNLOADING_TSP", "Stage: UPDATER_DOWNLOADING"}))
      << after;
  EXPECT_TRUE(std::regex_search(after, std::regex(R"(\[#+\]  100%)"))) << after;
  // The log went to the file, none of it to the screen.
  EXPECT_FALSE(has(after, "Started updater")) << after;
  std::string why;
  EXPECT_TRUE(s.gameMatches(1, &why)) << why;
}
