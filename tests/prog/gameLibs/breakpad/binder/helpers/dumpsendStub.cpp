// Stand-in for the crash-report sender: records its arguments, each followed by a zero byte, in the file
// named by VN_DUMPSEND_RECORD (written under a temporary name, then renamed, so a reader sees it whole).
#include <stdio.h>
#include <stdlib.h>
#include <string>

int main(int argc, char **argv)
{
  const char *out = getenv("VN_DUMPSEND_RECORD");
  if (!out) return 2;
  std::string tmp = std::string(out) + ".tmp";
  FILE *f = fopen(tmp.c_str(), "wb");
  if (!f) return 3;
  for (int i = 0; i < argc; i++) fwrite(argv[i], 1, std::string(argv[i]).size() + 1, f);
  if (fclose(f) != 0) return 4;
  return rename(tmp.c_str(), out) == 0 ? 0 : 5;
}
