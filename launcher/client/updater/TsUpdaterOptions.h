// TsUpdaterOptions: every decision of an update job, read from the configuration file updater.blk
// (or the file named by --config) and the job's argument vector.
//
// The driver keeps one record for the whole process (updaterOptions, internal/updaterGlobals.h) and
// parses into it at the start of every run. A parse sets some fields again from their defaults and
// keeps others from the run before (see parse()), so one process should give every run the options
// it needs.
//
//   TsUpdaterOptions options;
//   char *argv[] = {(char *)"", (char *)"-p", (char *)"game", (char *)"-f", (char *)"/games/game"};
//   if (options.parse(argv, 5)) use(options.tspPath);   // "/games/game/game.tsp"
#pragma once

#include <set>
#include <string>

#include "tessor2/base/tsSysPath.h"

struct TsUpdaterOptions
{
  // Flags; switches in brackets.
  bool help = false;        // -h, --help: print the usage text and end
  bool clear = false;       // -c, --clear: remove files the manifest does not know
  bool noupdate = false;    // -nu, --noupdate (read, not used)
  bool verbose = false;     // -vv, --verbose
  bool norespatch = false;  // -np, --norespatch: no resource patch before an update
  bool noversion = false;   // -nv, --noversion: no version check
  bool norun = false;       // -nr, --norun (read, not used)
  bool allpacks = false;    // -ap, --allpacks: every content pack
  bool onlychanged = false; // -oc, --onlychanged: only files new or changed against the old manifest
  bool onlypacks = false;   // -op, --onlypacks: only pack files
  bool force_check = false; // -fc, --force_check: skip the fast check, check every file
  bool application = false; // -app, --application (read, not used)
  bool uninstall = false;   // -un, --uninstall: remove the game and nothing else

  std::string project; // -p, --project: the package name; required
  std::string tag;     // -t, --tag: the build tag; empty for none
  std::string tspPath; // derived: folder/project with the extension ".tsp"
  std::string old_tsp; // -o, --old_tsp: the previous manifest to compare with
  std::string folder;  // -f, --folder: the game folder, absolute and canonical

  int ver_check_timeout = 0;   // -vc, --ver_check_timeout: milliseconds (read, not used)
  std::string game_exe;        // -e, --game_exe (read, not used)
  std::string game_exe_params; // -ep, --game_exe_params (read, not used)

  std::set<std::string> trackers;   // -tr, --trackers: tracker URLs
  std::string dev_tracker;          // -dtr, --dev_tracker: a tracker used when it answers a ping
  std::set<std::string> http_peers; // -hp, --http_peers: local HTTP seeds used when they answer
  std::set<std::string> p2p_peers;  // -pp, --p2p_peers: "host:port" peers used when they answer

  int min_speed = 0;     // -ms, --min_speed: bytes per second
  int desired_speed = 0; // -ds, --desired_speed: bytes per second
  // --source_wait: seconds the download may go without any source (no connected peer or web seed, no
  // tracker answer) before the run gives up as failed; 0 waits for ever.
  int source_wait = 0;

  // Paths of files, programs and folders, as the system names them: a '\\' is part of a name.
  TsSysPathSet purifyKeepList;   // derived: keep_files (absolute), the running program, configPath
  TsSysPathSet keep_files;       // -cc, --keep_files: files purify keeps
  TsSysPathSet ignore_exe;       // -ie, --ignore_exe: absolute paths of programs never stopped
  TsSysPathSet cacheFolderPaths; // derived: cache_folders, absolute
  TsSysPathSet cache_folders;    // -cf, --cache_folders: folders emptied when a new version comes

  std::string configPath; // --config: the configuration file, absolute

  // Why the last parse refused the options, in one line: the detail of the run's UPDATER_ERROR_CONFIG,
  // which the updater command prints and the launcher shows the player. Empty when it did not.
  std::string refusal;

  int down_speed = 0; // --down_speed: download limit, bytes per second, 0 = none
  int up_speed = 0;   // --up_speed: upload limit, bytes per second, 0 = none

  bool utp = true;             // not --no_utp
  bool dht = true;             // not --no_dht
  bool peerExchange = true;    // not --no_peer_exchange
  bool trackerExchange = true; // not --no_tracker_exchange
  bool seed = false;           // --seed: go on seeding after the download

  // Fills the record from argv[1..argc-1] and the configuration file. argv[0] is not read; null
  // entries read as empty texts. With --help (-h) only `help` is read. False, with `refusal` and the
  // same text logged (after a "\n"), before anything is written or locked, when:
  // - a switch that takes one value is given twice or in both spellings, a yes-or-no switch given
  //   once in each spelling with one value excepted (tsUpdaterRepeatedSwitch);
  // - the configuration file is missing and no switch is given ("File %s doesn't exist"), cannot be
  //   read as BLK (tsUpdaterLoadConfig: a folder, not a regular file, unreadable, not BLK text) or
  //   holds what no option would read (tsUpdaterUnreadConfigName: a parameter or block no option
  //   reads, one given twice, an entry of keep_files or cache_folders that is no text);
  // - no project is named ("Project not specified"), or its name is not one plain file name ("Project
  //   name %s is not valid: <why>", the downloader's rule, tsdPlainNameProblem);
  // - the game folder's path holds a '\\' ("Target folder %s holds a backslash ('\\'), which the
  //   updater cannot work with"; the refusal says "the game folder %s holds a backslash, which the
  //   updater cannot work with") or the game folder does not exist ("Target folder %s doesn't exist",
  //   or "... is a file, not a folder" when a file has its name);
  // - with onlychanged, the previous manifest (old_tsp) is a folder (without, it is not read);
  // - an entry of keep_files (-cc) names no one file: a folder, a name ending with '/', '*' or '?';
  // - an entry of cache_folders (-cf) is empty, or is a folder the folder guard refuses to empty
  //   (vnfs/guard.h: the root, the home folder or a folder holding it, the game folder itself or a
  //   folder holding it), compared in real forms.
  // The fields after the failing step keep their values.
  //
  // The flags are on when the configuration or a switch turns them on ("-vv 0" leaves a configured
  // verbose on, "-vv 0 --verbose 0" turns it off), except the two that delete: clear and uninstall
  // follow a switch that is given, so "-c 0" keeps the user's files whatever the configuration says.
  //
  // What a parse keeps from the one before: onlychanged, onlypacks, force_check, dev_tracker,
  // min_speed and desired_speed unless the configuration or a switch gives them; down_speed, up_speed
  // and the five download switches unless the configuration's download block or a switch gives them;
  // trackers, http_peers and p2p_peers only grow; keep_files, cache_folders and ignore_exe grow by the
  // configuration's entries and are replaced by the values of their switches (both spellings) when
  // one is given. Everything else is set again.
  bool parse(char **argv, int argc);

  // Takes a folder given by the configuration, a switch or the working folder: empty leaves the
  // folder as it is, a relative one is joined to the working folder. The folder is a system path:
  // one that holds a '\\' names a folder the game's paths cannot be made in (the library reads '\\'
  // as a separator, so they would land in the folder of the '/' spelling), and is refused. False,
  // refused, when the result is not an existing folder; otherwise it is kept canonical.
  bool setFolder(const std::string &value);
  // purifyKeepList := keep_files (relative entries joined to folder), the running program, configPath.
  void buildPurifyKeepList();
  // cacheFolderPaths := cache_folders, relative entries joined to folder.
  void resolveCacheFolders();
  // Logs the line (after a "\n"), keeps the detail (the line when empty) as the refusal; false.
  bool refuse(const std::string &line, const std::string &detail = {});
};

// Prints the usage text, one tsUpdaterPrintLine per line: the lines of tsUpdaterSwitches
// (updaterSwitches.h), each switch without effect here followed by " (no effect: <why>)".
void tsUpdaterUsage();
