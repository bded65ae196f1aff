#include "engine2/osApiWrappers/dynLib.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <string>
#include <unistd.h>

namespace
{
const char *kPlugin = "libosw_test_plugin.so";

std::string exe_folder()
{
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  path[n > 0 ? n : 0] = 0;
  std::string s = path;
  return s.substr(0, s.rfind('/') + 1);
}
} // namespace

TEST(DynLibTest, bareNameLoadsFromBesideTheExecutable)
{
  // Run from another folder, so a lookup relative to the current folder would not find it.
  char old_cwd[PATH_MAX];
  ASSERT_NE(getcwd(old_cwd, sizeof(old_cwd)), nullptr);
  ASSERT_EQ(chdir("/"), 0);
  void *lib = os_load_library(kPlugin);
  ASSERT_EQ(chdir(old_cwd), 0);
  ASSERT_NE(lib, nullptr);

  auto answer = (int (*)())os_get_proc_address(lib, "osw_plugin_answer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(os_get_proc_address(lib, "no_such_symbol"), nullptr);
  EXPECT_TRUE(os_free_library(lib));
}

TEST(DynLibTest, pathWithSlashLoadsAsGiven)
{
  void *lib = os_load_library((exe_folder() + kPlugin).c_str());
  ASSERT_NE(lib, nullptr);
  EXPECT_NE(os_get_proc_address(lib, "osw_plugin_answer"), nullptr);
  EXPECT_TRUE(os_free_library(lib));
}

TEST(DynLibTest, failuresGiveNull)
{
  // A library that exists only on the system search path is not taken for a bare name.
  EXPECT_EQ(os_load_library("libm.so.6"), nullptr);
  EXPECT_EQ(os_load_library("libosw_no_such_plugin.so"), nullptr);
  EXPECT_EQ(os_load_library("/nonexistent/libosw_test_plugin.so"), nullptr);
  EXPECT_EQ(os_load_library(""), nullptr);
  EXPECT_EQ(os_load_library(nullptr), nullptr);
  EXPECT_EQ(os_get_proc_address(nullptr, "osw_plugin_answer"), nullptr);
  EXPECT_FALSE(os_free_library(nullptr));
}
