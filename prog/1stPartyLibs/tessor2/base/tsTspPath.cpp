#include "tessor2/base/tsTspPath.h"

#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsSysPath.h"

std::string tsProjectFileName(std::string_view project, std::string_view extension)
{
  // The extension is the last component's: a dot of a folder in the name is none. Replaced in the
  // component alone, a leading dot stays the start of the file's name.
  const std::string name = tsPathInit(project);
  const size_t separator = name.rfind('/');
  const size_t start = separator == std::string::npos ? 0 : separator + 1;
  std::string file = name.substr(start);
  tsPathSetExtension(file, extension);
  return name.substr(0, start) + file;
}

std::string tsTspPath(std::string_view folder, std::string_view project)
{
  return tsSysPathJoin(folder, tsProjectFileName(project, ".tsp"));
}
