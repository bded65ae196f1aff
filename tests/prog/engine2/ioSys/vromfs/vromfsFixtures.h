// Dump fixtures of the vromfs tests: make_vromfs.py writes them once per test program into a temporary
// folder, removed at exit. Also a fixture class that starts and ends every test with no image mounted
// and an empty base-path table.
#pragma once

#include "engine2/ioSys/vromfsLoad.h"
#include "engine2/memory/memAlloc.h"
#include "engine2/osApiWrappers/dagFile.h"
#include "engine2/osApiWrappers/internal/basePathTesting.h"
#include "engine2/osApiWrappers/vromfs.h"
#include "support/TestTempDir.h"
#include "support/testFiles.h"
#include "support/testProcess.h"
#include "testPaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace vromfs_test
{
// Folder holding the fixtures (with a trailing '/'); empty when the script failed.
inline const std::string &fixture_dir()
{
  struct Dir
  {
    TestTempDir tmp;
    std::string path;
    Dir()
    {
      if (testRunProgram({"/usr/bin/python3", kVromfsFixtureScript, tmp.path()}, "", 60000) == 0)
        path = tmp.path() + "/";
    }
  };
  static Dir dir;
  return dir.path;
}

inline std::string fixture(const std::string &name)
{
  return fixture_dir() + name;
}

using test_files::read_file;
using test_files::write_file;

// Reads a whole file through the df layer; "<missing>" when it does not open.
inline std::string df_read_all(const char *name, int flags = DF_READ)
{
  file_ptr_t fp = df_open(name, flags);
  if (!fp) return "<missing>";
  std::string s;
  char buf[700];
  for (int n; (n = df_read(fp, buf, sizeof(buf))) > 0;) s.append(buf, size_t(n));
  df_close(fp);
  return s;
}

// Content of the fixtures' main tree.
inline std::string big_bin()
{
  std::string s;
  for (int i = 0; i < 3000; i++) s += char((i * 7) % 251);
  return s;
}

// Frees images through the allocator they were loaded with.
struct ImageDeleter
{
  void operator()(VromfsImage *img) const { main_allocator->free(img); }
};
using ImagePtr = std::unique_ptr<VromfsImage, ImageDeleter>;

class VromfsTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_FALSE(fixture_dir().empty()) << "make_vromfs.py failed";
    df_internal::reset_base_paths_for_tests();
  }
  void TearDown() override
  {
    for (VromfsImage *img : mounted)
      if (img) remove_vromfs(img);
    mounted.clear();
    df_internal::reset_base_paths_for_tests();
  }
  // Loads a fixture file (null when the loader refuses it).
  static ImagePtr load(const std::string &name, vromfs_verify_fn verify = nullptr,
                       const VromfsExtraChunk *extra = nullptr)
  {
    return ImagePtr(load_vromfs_dump(fixture(name).c_str(), main_allocator, verify, extra));
  }
  // Mounts an image for the rest of the test.
  void mount(VromfsImage *img, bool at_front = false, const char *folder = nullptr)
  {
    add_vromfs(img, at_front, folder);
    mounted.push_back(img);
  }
  void unmount(VromfsImage *img)
  {
    for (VromfsImage *&m : mounted)
      if (m == img)
      {
        remove_vromfs(img);
        m = nullptr;
        break;
      }
  }

  std::vector<VromfsImage *> mounted;
};
} // namespace vromfs_test
