/*
 * Checks which arguments count as options and how their values are read back from the command
 * line. Args installs a command line through set_command_line, which the lookup functions then
 * read without being handed it. An Args must therefore outlive the lookups that depend on it, and
 * its destructor clears the setting for the next case.
 */
#include "agent/kernel/commandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Stores the arguments (after a program name) as the command line for the scope of the test.
class Args
{
public:
  Args(std::initializer_list<const char *> args) : storage_{"vnagent"}
  {
    for (const char *a : args) storage_.push_back(a);
    // Pointers are taken only once storage_ is complete: a growing vector moves its strings, and
    // short ones keep their characters inside the object.
    for (std::string &s : storage_) argv_.push_back(s.data());
    // The count passed on comes from storage_, so the closing null is not counted: {"-quiet"}
    // gives 2.
    argv_.push_back(nullptr);
    set_command_line(int(storage_.size()), argv_.data());
  }
  ~Args() { set_command_line(0, nullptr); }

private:
  std::vector<std::string> storage_;
  std::vector<char *> argv_;
};

// The value of the first option, "<none>" when there is none.
std::string value(const char *name)
{
  // Index 0 is the program name.
  int index = 1;
  const char *v = get_command_line_option_value(name, index, "");
  return v ? v : "<none>";
}

TEST(CommandLineTest, optionNames)
{
  struct Case
  {
    const char *arg;
    const char *name; // null: no option
  } cases[] = {
      {"-quiet", "quiet"}, {"--quiet", "quiet"},    {"-x=1", "x=1"},
      {"/quiet", nullptr}, {"/opt/games", nullptr}, {"-", nullptr},
      {"--", nullptr},     {"quiet", nullptr},      {"", nullptr},
  };
  for (const Case &c : cases)
  {
    // The name keeps whatever follows the dashes, so "-x=1" gives "x=1".
    const char *name = find_command_line_option(c.arg);
    if (c.name)
      EXPECT_STREQ(name, c.name) << c.arg;
    else
      EXPECT_EQ(name, nullptr) << c.arg;
  }
}

TEST(CommandLineTest, valueFormsGiveTheSameFolder)
{
  struct Case
  {
    std::initializer_list<const char *> args;
    const char *rootdir;
  } cases[] = {
      {{"-rootdir", "/games/root"}, "/games/root"},
      {{"--rootdir=/games/root"}, "/games/root"},
      {{"-rootdir:/games/root"}, "/games/root"},
      {{"--ROOTDIR", "/games/root"}, "/games/root"},
      {{"-rootdir"}, ""},                       // a bare switch reads as present
      {{"-rootdir", "-quiet"}, ""},             // the next option is no value
      {{"-rootdirs", "/games/root"}, "<none>"}, // another name
      {{"/rootdir", "/games/root"}, "<none>"},  // '/' starts a path, never an option
      {{"/rootdir:/games/root"}, "<none>"},
      {{"-other", "-rootdir=a=b"}, "a=b"},
      {{}, "<none>"},
  };
  for (const Case &c : cases)
  {
    Args args(c.args);
    // The empty list has no first element to print.
    EXPECT_EQ(value("rootdir"), c.rootdir) << (c.args.size() ? *c.args.begin() : "");
  }
}

TEST(CommandLineTest, switchesGivenOneAfterTheOtherBothRead)
{
  Args args{"-quiet", "-noeh"};
  EXPECT_TRUE(has_command_line_option("quiet"));
  EXPECT_TRUE(has_command_line_option("noeh"));
  EXPECT_FALSE(has_command_line_option("debug"));
}

TEST(CommandLineTest, repeatedOptionsAreReadInOrder)
{
  Args args{"-addpath", "first", "--quiet", "-addpath=second", "-addpath", "-addpath", "third", "-addpath"};
  std::vector<std::string> values;
  // The index carries the position from call to call. The third "-addpath" gives "" because an
  // option follows it, and that option still yields "third".
  int index = 1;
  while (const char *v = get_command_line_option_value("addpath", index, "")) values.push_back(v);
  EXPECT_EQ(values, (std::vector<std::string>{"first", "second", "", "third", ""}));
}
} // namespace
