// hovlan: the game launcher.
#include "hovlan/launcher/launcherMain.h"

int main(int argc, char **argv)
{
  return uimain(argc, argv, gtk_launcher_platform());
}
