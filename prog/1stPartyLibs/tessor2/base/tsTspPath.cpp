#include "tessor2/base/tsTspPath.h"

#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsSysPath.h"

std::string tsTspPath(std::string_view folder, std::string_view project)
{
  // The name's extension is replaced as in any path below a folder: a dot of a folder in the name is
  // none, nor is a leading one, which starts the file's name.
  std::string below = "/" + tsPathInit(project);
  tsPathSetExtension(below, ".tsp");
  return tsSysPathJoin(folder, below.substr(1));
}
