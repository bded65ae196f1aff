// Registration of games with the tray agent `vnagent`, shared by the launcher and the agent.
//
// The launcher keeps a game up to date in the background by writing one target file per game folder
// into the agent's targets folder (tsAgentPlaces.h), telling a running agent that the targets changed
// (a datagram on the agent's socket, agentMessage.h), and making sure the agent is installed beside
// its crash-report sender, registered to start at login (an autostart entry "Vornak.Net Agent") and
// running. Removing the last target tells the agent to quit and removes the autostart entry.
//
//   tsAgentAddTarget("galeward", gameFolder, "", "", "English", childEnvironment);
//   tsAgentRemoveTarget(gameFolder);
//
// Registrations of every process of the user are serialised by a lock file ("Vornak/VnAgent/.lock" in
// the data folder), held by tsAgentAddTarget, tsAgentRemoveTarget, tsAgentRun, tsAgentInstall and
// tsAgentRemoveObsoleteTargets for their whole work. Every function logs through tsLog and may run on
// any thread; the work touches files and starts processes, so it belongs off the UI thread.
#pragma once

#include "tessor2/base/tsSysPath.h"

#include <cstdint>
#include <string>
#include <vector>

// Name of the autostart entry that starts the agent at login.
inline constexpr char16_t kAgentAutorunName[] = u"Vornak.Net Agent";

// The argument the agent adds when it starts a target's launcher for a background update.
inline constexpr char kAgentBackgroundParameter[] = "-background";

// A value as a BLK string body: '~' put before each '~' and each '"'.
std::string tsBlkEscape(const std::string &value);

// "<40 lower-case hex digits>.blk": the SHA-1 of the game folder's path as the system names it, without
// a trailing separator (letter case and every other byte, a '\\' too, kept).
std::string tsAgentTargetFileName(const std::string &folder);

// The target file of a game: the lines folder, project, execute, bg_parameter ("-background"), then
// tag and params when not empty, each `key:t="value"` with the value escaped by tsBlkEscape, separated
// by a line feed, without one after the last line. False when a value holds a line break or a zero
// byte, which no BLK string on one line can carry (the agent could never load the file); whyNot (when
// given) then names the value and what it holds ("the name of the game folder /g/a\nb holds a line
// break, which the agent's target file cannot carry", line breaks shown as "\n").
bool tsAgentTargetText(const std::string &folder, const std::string &project, const std::string &execute,
                       const std::string &tag, const std::string &params, std::string &text,
                       std::string *whyNot = nullptr);

// Registers the game folder (empty: the launcher executable's folder, which must exist) for background
// updates of the project: writes its target file (replacing an older one; a file that already holds
// that text is left untouched, its time too, logged "Vornak.Net Agent target config %s is up to
// date", so that the agent does not take it for a new target), tells the agent to reread the targets
// and runs it (tsAgentRun with this file kept; environment is the agent's environment, "NAME=value"
// entries). language (empty: none) becomes the agent's default language on a fresh installation.
// False for an empty project, a missing folder ("Folder %s doesn't exist"), a targets folder that is not
// known or cannot be made, a registration lock that cannot be had, a value the file cannot hold
// (tsAgentTargetText) or a failed write ("Couldn't write %s: <why>"); whyNot (when given) then says why,
// as the page shows it ("the file <path> cannot be written: Read-only file system"), and the log line
// says it too. True once the file is in place, whatever the run gives.
bool tsAgentAddTarget(const std::string &project, const std::string &folder, const std::string &tag,
                      const std::string &params, const std::string &language,
                      const std::vector<std::string> &environment, std::string *whyNot = nullptr);

// Unregisters the game folder (empty: the launcher executable's folder): deletes its target file when
// there is one, then tsAgentNotifyTargetsChanged (also when there was none). False when the targets
// folder is not known, the registration lock cannot be had or the file cannot be deleted; whyNot (when
// given) then says why, as tsAgentAddTarget's does, and so does the log.
bool tsAgentRemoveTarget(const std::string &folder, std::string *whyNot = nullptr);

// The target files in a targets folder: its "*.blk" entries that are regular files (a link counts as
// the file it leads to). Any other entry (a FIFO, socket or device, a link to one, a broken link) is
// never opened, since reading a FIFO would block for good: it goes into `others` when given.
TsSysPathSet tsAgentListTargets(const std::string &folder, TsSysPathSet *others = nullptr);

// Tells the agent what the targets folder now holds: with a target file (tsAgentListTargets), reread
// the targets (AGENT_COMMAND_RELOAD); with none (or no folder), quit (AGENT_COMMAND_QUIT) and the
// autostart entry is removed. False, with nothing sent, only when the targets folder is not known.
bool tsAgentNotifyTargetsChanged();

// Tells a running agent to reread the targets (AGENT_COMMAND_RELOAD). The datagram is sent without
// waiting; with no agent listening nothing is sent, which is no error.
void tsAgentBroadcastReload();

// The agent message's id (agent_message_id()) once this process can make the socket to send it
// through; the first success logs "Registered vnagent message 0x%08X" and is remembered. 0 when no
// socket can be made ("Couldn't register vnagent message, error %d"); the next call tries again.
uint32_t tsAgentMessageId();

// Makes sure the agent is installed, registered to start at login and running. With an autostart
// entry whose program exists, the agent there is brought up to date (tsAgentInstall) and started.
// Otherwise the agent is installed into the installation folder, every target file but keepFile is
// deleted (targets of an agent no longer registered), the autostart entry is written and the agent
// started. An agent that runs already (its single-instance lock is held) is not started again ("Vornak.Net
// Agent runs already"). Otherwise this process takes that lock and the agent starts holding it (handed
// down as descriptor kSpawnHandedFd, named by kAgentLockFdVariable), as this process's child in its
// folder, in a session of its own, with the given environment; it is reaped should it end before this
// process. False when the installation or the autostart entry fails (the agent is not started then).
bool tsAgentRun(const std::string &language, const std::string &keepFile,
                const std::vector<std::string> &environment);

// Brings the agent at agentPath up to date from the launcher's folder: the launcher's vnagent replaces
// the installed one when the installed one is older (tsAgentIsOlder; the old file is moved aside, it
// may be running), and a fresh copy gets the default language (tsAgentWriteDefaultLanguage). An empty
// agentPath means the installation folder (created when missing) and receives the agent's path there.
// The crash-report sender (tsAgentCopyIfDiffers) and the deployment settings (tsAgentCopyDeployment)
// beside it are then kept current, and the answer is whether both are. A launcher folder without
// vnagent is no error. Copies are made executable (0755 less the umask). The agent's icons beside the
// launcher ("vnagent.png" 48x48, "vnagent-tray.png" 22x22) go to the user's hicolor icon theme
// ($XDG_DATA_HOME/icons/hicolor/<size>/apps), where the agent and the desktop's panel find them by name; an
// icon missing there or failing to copy is logged, no error.
bool tsAgentInstall(std::string &agentPath, const std::string &language);

// Whether the installed agent is older than the source, comparing major.minor.build of their version
// stamps; true when either version cannot be read ("Couldn't get version of %s").
bool tsAgentIsOlder(const std::string &source, const std::string &installed);

// Puts the launcher folder's dumpsend beside the agent at agentPath unless one of the same size is
// there (another size is moved aside first). True when nothing was needed, also when the launcher
// folder has no dumpsend; false when the move or the copy fails.
bool tsAgentCopyIfDiffers(const std::string &agentPath);

// Puts the launcher folder's deployment settings (kDeploymentFileName) beside the agent at agentPath,
// where the agent reads them, unless the same bytes are there: the agent then asks the services the
// launcher asks. The file is replaced atomically. A launcher folder without one changes nothing (logged
// "File %s doesn't exist"): the agent serves every launcher of the user, and one that carries no
// deployment must not take away the one another launcher put there. False, logged "Couldn't copy %s to
// %s", when the launcher's file cannot be read or the copy fails.
bool tsAgentCopyDeployment(const std::string &agentPath);

// Writes vnagent.blk with the one line `language:t="<language>"` when it does not exist yet; an
// existing file (also one made by the agent meanwhile) is never replaced. Only "English" and "Russian"
// are written.
void tsAgentWriteDefaultLanguage(const std::string &language);

// Deletes every file in the targets folder except keepFile. False only when the targets folder is not
// known.
bool tsAgentRemoveObsoleteTargets(const std::string &keepFile);

// Deletes the temporary files that a write of the agent's settings or of a target file leaves behind
// when its process is killed ("vnagent.blk.tmpXXXXXX" beside the settings, "<name>.blk.tmpXXXXXX" in
// the targets folder; regular files only), each logged ("Removed temporary file %s"). Runs under the
// registration lock, so a launcher's write in progress keeps its file; the agent calls it at start,
// before it writes anything itself. False when the agent's folders are not known or the lock cannot be
// had.
bool tsAgentRemoveTemporaries();

// Deletes the autostart entry (5 s limit).
bool tsAgentRemoveAutorun();
