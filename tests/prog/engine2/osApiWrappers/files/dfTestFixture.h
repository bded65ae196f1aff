// Fixture of the df layer tests: a fresh temporary folder, an empty base-path table and no hooks.
#pragma once

#include "engine2/osApiWrappers/basePath.h"
#include "engine2/osApiWrappers/dagFile.h"
#include "engine2/osApiWrappers/dagFileHooks.h"
#include "engine2/osApiWrappers/dagFileVromfs.h"
#include "engine2/osApiWrappers/internal/basePathTesting.h"
#include "support/TestTempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>

class DfTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    dir = tmp.path() + "/";
    clearGlobals();
  }
  void TearDown() override { clearGlobals(); }

  static void clearGlobals()
  {
    df_internal::reset_base_paths_for_tests();
    df_vromfs_first = true;
    df_opened_hook = nullptr;
    df_close_hook = nullptr;
    df_missing_file_hook = nullptr;
    df_read_error_hook = nullptr;
    df_may_open_hook = nullptr;
    vromfs_name_lookup = nullptr;
    vromfs_mount_folder_has_prefix = nullptr;
  }

  // Full path of a name inside the temporary folder.
  std::string at(const std::string &name) const { return dir + name; }

  // Writes a file (creating its folder) with the given content.
  void put(const std::string &name, const std::string &content) const
  {
    std::string p = at(name);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    FILE *f = fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr) << p;
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
  }

  // Content of a file, or "<missing>".
  std::string get(const std::string &name) const
  {
    FILE *f = fopen(at(name).c_str(), "rb");
    if (!f) return "<missing>";
    std::string s;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
  }

  // Everything left in an open file, read with df_read in pieces of `chunk` bytes.
  static std::string read_all(file_ptr_t fp, int chunk = 64)
  {
    std::string s;
    char buf[64];
    if (chunk > (int)sizeof(buf)) chunk = (int)sizeof(buf);
    int n;
    while ((n = df_read(fp, buf, chunk)) > 0) s.append(buf, n);
    return s;
  }

  bool isDir(const std::string &name) const
  {
    struct stat st;
    return stat(at(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  TestTempDir tmp;
  std::string dir; // tmp's path, ending in '/'
};
