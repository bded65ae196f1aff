#include "updater/TsUpdaterOptions.h"
#include "updater/tsUpdater.h"

namespace
{
// --down_speed and --up_speed go to the downloader unchanged, as bytes per second.
const char *const kUsage[] = {
    "\nUsage: updater [parameters]",
    "\nCommands:",
    "-h,   --help        - Show this message",
    "-fc,  --force_check - Force full files check even if files seems unchanged",
    "-c,   --clear       - Purify game folder, remove all unknown files",
    "-vv,  --verbose     - Verbose output",
    "-nu,  --noupdate    - Suppress updater self update",
    "-np,  --norespatch  - Suppress patch game resources before update",
    "-nv,  --noversion   - Suppress game version check",
    "-nr,  --norun       - Suppress game execution",
    "-ap,  --allpacks    - Force to use all content packs",
    "-app, --application - Turn on App Updater mode",
    "-un,  --uninstall   - Uninstall game and exit. Don't update anything",
    "\nConfig overrides:",
    "-po, --api_port <port>          - API port",
    "-id, --launcher <ID>            - Set launcher ID",
    "-f,  --folder <path>            - Set target folder path",
    "-v,  --version <version>        - Set launcher version",
    "-p,  --project <project>        - Set game project name",
    "-t,  --tag <tag>                - Set game tag name",
    "-vc, --ver_check_timeout <seconds> - Set new game version runtime check timeout",
    "-e,  --game_exe <path>          - Set path to the game executable",
    "-ep, --game_exe_params <params> - Set additional game command line parameters",
    "-cc, --keep_files <file name>   - Add a file to purify skip list",
    "-ie, --ignore_exe <file name>   - Add a possibly running executable to ignore list, so it won't be "
    "killed when update starts",
    "-o,  --old_tsp <path>           - Set path to previous version .tsp",
    "-oc, --onlychanged              - Do not download missing files, only new and changed ones according to "
    ".tsp",
    "-op,  --onlypacks               - Do not download non-pack files",
    "-cf,  --cache_folders <path>    - Clear this folder if new game version found",
    "-tr,  --trackers <URL>          - Add a tracker URL",
    "-dtr, --dev_tracker <URL>       - Specify a dev tracker URL",
    "-hp,  --http_peers <URL>        - Add a forced  HTTP peer if it's accessible",
    "-pp,  --p2p_peers <host:port>   - Add a forced P2P peer if it's accessible",
    "-ms,  --min_speed <int>         - Set default minimum download speed threshold (bytes/s)",
    "-ds,  --desired_speed <int>     - Set default desired download speed threshold (bytes/s)",
    "--down_speed <number>           - Download speed limit, bytes/s. 0 means no limit. Default is 0",
    "--up_speed <number>             - Upload speed limit, bytes/s. 0 means no limit. Default is 0",
    "--seed                          - Seed after download, never quit. Default is no",
    "--no_utp                        - Don't use UTP",
    "--no_dht                        - Don't use DHT",
    "--no_peer_exchange              - Don't use peer exchange",
    "--no_tracker_exchange           - Don't use tracker exchange",
};
} // namespace

void tsUpdaterUsage()
{
  for (const char *line : kUsage) tsUpdaterPrintLine("%s", line);
}
