/*
 * Finds the running executable's path and turns a file's version stamp into text, using that path
 * when the caller names no file.
 */
#include "hovlan/launcher/exeInfo.h"

#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFileVersion.h"

#include <stdio.h>
#include <string_view>

std::string get_exe_file_name()
{
  constexpr std::string_view deleted = " (deleted)";
  std::string path = tsGetExePath();
  // The strict comparison leaves a path consisting of the suffix alone unchanged.
  if (path.size() > deleted.size() && std::string_view(path).substr(path.size() - deleted.size()) == deleted)
    path.resize(path.size() - deleted.size());
  return path;
}

std::string get_file_version_string(const char *path, char separator)
{
  const std::string file = path && *path ? std::string(path) : get_exe_file_name();
  TsFileVersion v;
  if (file.empty() || !tsGetFileVersion(file, v)) return std::string();
  // Four ints of at most 11 characters, three separators and the terminator need 48 bytes.
  char text[128];
  snprintf(text, sizeof(text), "%d%c%d%c%d%c%d", int(v.major), separator, int(v.minor), separator,
           int(v.build), separator, int(v.revision));
  return text;
}
