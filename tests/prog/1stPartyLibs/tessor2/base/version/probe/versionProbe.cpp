// Prints what the library reads as this program's own version: "<text> <0|1>".
#include "tessor2/base/tsFileVersion.h"

#include <cstdio>

int main()
{
  std::string text;
  const bool ok = tsGetOwnVersionString(text);
  std::printf("%s %d\n", text.c_str(), ok ? 1 : 0);
  return 0;
}
