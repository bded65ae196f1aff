#include "tessor2/base/tsTspPath.h"

#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsSysPath.h"

std::string tsTspPath(std::string_view folder, std::string_view project)
{
  std::string name = tsPathInit(project);
  const size_t sep = name.rfind('/');
  const size_t dot = name.rfind('.');
  // The dot is looked for in the last component only: a folder of the name keeps its dots.
  if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) name.resize(dot);
  name += ".tsp";
  return tsSysPathJoin(folder, name);
}
