// Desktop entry values: the program of an Exec value read back from the quoting the writer uses, and
// the user's desktop folder.
#include "tessor2/base/tsDesktopEntry.h"

#include "prog/1stPartyLibs/tessor2/base/files/tsTestTree.h"
#include "support/testFiles.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

TEST(DesktopEntryTest, programOfAnExecValue)
{
  struct Case
  {
    const char *exec;
    bool ok;
    const char *program, *rest;
  } cases[] = {
      {"/opt/game/hovlan -background %U", true, "/opt/game/hovlan", " -background %U"},
      {"\"/opt/my game/hovlan\" -x", true, "/opt/my game/hovlan", " -x"},
      {"\"/opt/a\\\"b\\\\c\\$d\"", true, "/opt/a\"b\\c$d", ""},
      {"/opt/100%%/hovlan", true, "/opt/100%/hovlan", ""},
      {"  hovlan", true, "hovlan", ""},
      {"\"/opt/unclosed", false, "", ""},
      {"", false, "", ""},
  };
  for (const Case &c : cases)
  {
    std::string program, rest;
    EXPECT_EQ(tsDesktopExecProgram(c.exec, program, rest), c.ok) << c.exec;
    // The empty strings in the rejected rows are not expectations: after a failure the two outputs
    // are left unchecked.
    if (!c.ok) continue;
    EXPECT_EQ(program, c.program) << c.exec;
    EXPECT_EQ(rest, c.rest) << c.exec;
  }
  // What the writer quotes reads back as it was.
  for (const char *arg : {"/opt/plain", "/opt/with blank", "/opt/q\"uote$`\\", "/opt/50%"})
  {
    std::string program, rest;
    // The appended argument shows that reading stops exactly at the end of the quoted program.
    ASSERT_TRUE(tsDesktopExecProgram(tsDesktopExecQuote(arg) + " -x", program, rest)) << arg;
    EXPECT_EQ(program, arg);
    EXPECT_EQ(rest, " -x");
  }
}

TEST(DesktopEntryTest, stringValuesRoundTrip)
{
  for (const char *value : {" leading blank", "back\\slash", "plain"})
    EXPECT_EQ(tsDesktopUnescapeString(tsDesktopEscapeString(value)), value);
  // An unknown escape keeps its backslash, so \x comes back as both characters.
  EXPECT_EQ(tsDesktopUnescapeString("a\\sb\\tc\\nd\\re\\\\f\\x"), "a b\tc\nd\re\\f\\x");
}

TEST(DesktopEntryTest, desktopFolderFromTheUserDirectories)
{
  TestTempDir dir;
  const std::string home = dir.path();
  const char *oldHome = getenv("HOME");
  // Copied because setenv below may invalidate the pointer getenv returned.
  const std::string savedHome = oldHome ? oldHome : "";
  setenv("HOME", home.c_str(), 1);
  // With this unset, the settings folder is .config under the HOME just set.
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(tsXdgDesktopDir(), home + "/Desktop");
  mkdir((home + "/.config").c_str(), 0700);
  test_files::write_file(home + "/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Arbeitsflaeche\"\n");
  // Needs the file read again on each call, as the answer was $HOME/Desktop before it existed.
  EXPECT_EQ(tsXdgDesktopDir(), home + "/Arbeitsflaeche");
  test_files::write_file(home + "/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"/srv/desk\"\n");
  EXPECT_EQ(tsXdgDesktopDir(), "/srv/desk");
  if (oldHome)
    setenv("HOME", savedHome.c_str(), 1);
  else
    unsetenv("HOME");
}
