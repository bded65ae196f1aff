// The launcher's app page: installs and updates the game through the launcher's natives, shows the
// progress, keeps the download settings, and keeps the launcher itself current through the
// self-updater (tresk).
'use strict';

const RESTART_REQUEST = "launcher_restart.rq";
const UPDATE_FAILED = "pravel.failed";

const constants = view.getConstants() || {};
// getConfig first: it also tells the launcher the type of every setting, which setConfigValue needs.
const config = view.getConfig() || {};
const game = config.game || {};
const project = String(game.project || "");
const tag = String(game.tag || "");

const UNITS = {
  size_gb: "GB", size_mb: "MB", size_kb: "KB", size_b: "B",
  speed_gb: "GB/s", speed_mb: "MB/s", speed_kb: "KB/s", speed_b: "B/s",
  time_sec: "s", time_min: "min", time_hour: "h", time_day: "days", time_inf: "",
};

const STAGES = [
  ["UPDATER_CHECKING_FAST", "Checking files"],
  ["UPDATER_CHECKING", "Checking all files"],
  ["UPDATER_DOWNLOADING_TSP", "Getting the file list"],
  ["UPDATER_RESPATCH", "Preparing resources"],
  ["UPDATER_DOWNLOADING", "Downloading"],
  ["UPDATER_PURIFYING", "Removing old files"],
  ["UPDATER_COPYING", "Copying files"],
  ["UPDATER_SEEDING", "The game is up to date"],
  ["UPDATER_UNINSTALLING", "Uninstalling"],
];

const ERRORS = [
  ["UPDATER_ERROR", "The update failed"],
  ["UPDATER_ERROR_CONFIG", "The update is set up wrongly"],
  ["UPDATER_ERROR_HTTP", "The update server could not be reached"],
  ["UPDATER_ERROR_FILE_ACCESS", "A game file could not be written"],
  ["UPDATER_ERROR_DISK_SPACE", "There is not enough free disk space"],
  ["UPDATER_ERROR_EXE_RUNNING", "The game is running: close it and try again"],
  ["UPDATER_ERROR_TSP", "The file list of the game is damaged"],
  ["UPDATER_ERROR_DISK", "The disk failed while writing the game"],
  ["UPDATER_ERROR_TSP_DOWNLOAD", "The file list of the game could not be downloaded"],
  ["UPDATER_ERROR_UPDATE", "The game could not be updated"],
  ["UPDATER_ERROR_ZIP", "A game archive could not be unpacked"],
  ["UPDATER_ERROR_LOCK", "Another program holds a game file"],
  ["UPDATER_ERROR_NETWORK", "The network is not available"],
];

// Why a run ended without an error of its own, by the update job's exit code.
const ENDINGS = {
  1: "Its options could not be read.",
  2: "It could not be set up.",
  3: "It was stopped.",
  4: "It failed.",
};

function byCode(table, code) {
  for (const [name, text] of table)
    if (constants[name] === code) return text;
  return null;
}

function $(id) { return document.getElementById(id); }

function show(id, text) { $(id).textContent = text; }

function amount(value, unit) {
  if (typeof value !== "number") return "-";
  // The downloader gives -1 seconds while it cannot tell the time left yet.
  if (unit === "time_inf" || value < 0) return "unknown";
  const shown = Number.isInteger(value) ? String(value) : value.toFixed(1);
  return shown + " " + (UNITS[unit] || "");
}

const STATISTICS = ["speed-total", "speed-p2p", "speed-http", "speed-upload", "rest-size", "eta", "seeds"];

// A run that ends without completing leaves no figures of its transfer standing: speeds that no
// longer come, and what was left, would read as a download still under way.
function clearStatistics() {
  for (const id of STATISTICS) show(id, "-");
  showNoSource(null);
  showStall(null);
}

// A download without any source says why it has none, when the job knows (the CDN configuration
// refused: no web seed or tracker of it); the note goes once a source is there or the run ends.
function showNoSource(report) {
  const reason = report && report.p2pSeeds === 0 && report.httpSeeds === 0 ? report.noSourceReason : "";
  show("no-source", reason ? "No download source: " + reason + "." : "");
  $("no-source").classList.toggle("hidden", !reason);
}

// A download that gets no new data says why while it lasts: the web seeds that failed, with why and
// when each is tried next.
function showStall(report) {
  const text = report && report.stallReport ? report.stallReport : "";
  show("stall", text);
  $("stall").classList.toggle("hidden", !text);
}

let running = false;
let shownStage = -1; // the stage the page last showed
let runError = "";   // the error the current run reported, as the page shows it
// The job shares the game: its run told its end (the game is up to date) and the job goes on
// seeding until it is stopped. The launcher drops a request without the restart flag while it does.
let sharing = false;

function setRunning(on) {
  running = on;
  $("update").textContent = on ? "Restart" : "Update";
}

function onProgress(report) {
  if (!report) return;
  if (report.error >= 0) {
    // What went wrong, and why when the job knows it ("Couldn't connect to server").
    const text = byCode(ERRORS, report.error) || "The update failed";
    runError = text + (report.errorDesc ? " (" + report.errorDesc + ")" : "") + ".";
    $("error").textContent = runError;
    $("error").classList.remove("hidden");
    show("stage", "Stopped");
    clearStatistics();
    // A run's own error; one of the sharing after its end leaves the end shown.
    if (running) showWhereTheRunStopped();
    return;
  }
  // A job tells its end before its first seeding report: one while a run is under way comes from the
  // sharing job that the run just asked for replaces, which shares no more.
  if (report.stage === constants.UPDATER_SEEDING) sharing = !running;
  // A new stage follows a new state of the game folder: a manifest installed, its files being
  // fetched, or all of them in place.
  const newStage = report.stage >= 0 && report.stage !== shownStage;
  if (report.stage >= 0) {
    show("stage", byCode(STAGES, report.stage) || "Working");
    shownStage = report.stage;
  }
  if (typeof report.progress === "number" && report.progress >= 0)
    $("bar-fill").style.width = Math.min(100, report.progress * 100).toFixed(1) + "%";
  if ("totalSpeedValue" in report) {
    show("speed-total", amount(report.totalSpeedValue, report.totalSpeedUnits));
    show("speed-p2p", amount(report.p2pSpeedValue, report.p2pSpeedUnits));
    show("speed-http", amount(report.httpSpeedValue, report.httpSpeedUnits));
    show("speed-upload", amount(report.uploadSpeedValue, report.uploadSpeedUnits));
    show("rest-size", amount(report.restSizeValue, report.restSizeUnits));
    show("eta", amount(report.etaValue, report.etaUnits));
    show("seeds", report.p2pSeeds + (report.p2pSeeds === 1 ? " peer, " : " peers, ") + report.httpSeeds + " web");
    showNoSource(report);
    showStall(report);
  }
  // Last: later reports that reach the page while the launcher answers run inside the call, and
  // nothing of this one may be shown after them.
  if (newStage) refreshVersion();
}

// The bar of a run that did not finish shows how far the step it stopped in had come. A full bar
// tells of a step that had ended, after which the run stopped before the next one began (a version
// check that failed once the installed files were checked): it is emptied, since a full bar says the
// game is up to date.
function showWhereTheRunStopped() {
  if (parseFloat($("bar-fill").style.width) >= 100) $("bar-fill").style.width = "0%";
}

// Why a run did not finish, as the page says it: the error it reported, or how it ended.
function unfinishedRunText(code) {
  return runError || ENDINGS[code] || "It failed.";
}

// The end of a run: the update job's exit code and how the run ended (RUN_COMPLETED, RUN_FAILED,
// RUN_RESTARTED, RUN_STOPPED), which the job decides and the page follows.
function onDone(code, outcome) {
  // Stopped for a restart or a check the player asked for: the run that takes its place goes on and
  // reports its own end, and its own figures.
  if (outcome === constants.RUN_RESTARTED) {
    clearStatistics();
    return;
  }
  setRunning(false);
  // A run that ends after its seeding began reports nothing more (its end was told at the seeding),
  // so this is the end of a run that shares nothing.
  sharing = false;
  backgroundRunEnded(code, outcome);
  if (outcome === constants.RUN_COMPLETED) {
    show("stage", "The game is up to date");
    $("bar-fill").style.width = "100%";
    // The transfer's speeds and sources end with it; whether the last report before the end carried
    // them depends on how many status reports the download made. Seeding, when it follows, reports
    // its own. The last status report came before the final pieces were written: nothing is left now.
    clearStatistics();
    show("rest-size", amount(0, "size_b"));
    show("eta", amount(0, "time_sec"));
  } else {
    // The error the run reported says what went wrong; the line below would only repeat it.
    show("stage", "The update did not finish. " + unfinishedRunText(code));
    if (runError) $("error").classList.add("hidden");
    clearStatistics();
    showWhereTheRunStopped();
  }
  // Last, as in onProgress: reports of a restarted run may come inside the call.
  refreshVersion();
}

// What a new run shows until it reports its own stage: nothing of the last run's end (its failure,
// or the game up to date) stands beside it.
function showRunStarting() {
  $("error").classList.add("hidden");
  runError = "";
  show("stage", "Starting...");
  shownStage = -1;
  $("bar-fill").style.width = "0%";
}

function startDownload(flags) {
  // All before the call: reports of the new run, even its end, may come inside it.
  showRunStarting();
  sharing = false;
  backgroundRunStarted();
  setRunning(true);
  view.downloadGame(project, tag, onProgress, onDone, {}, flags);
}

// A run the player asks for (Update, Check files, download settings saved) starts now: the job that
// still holds the game, a download under way or the sharing after its end, is restarted with it.
// Without a job the launcher starts one, the flag aside.
function startPlayerRun(flags) {
  startDownload(flags | constants.UPDATER_FORCE_RESTART);
}

let versionAsks = 0; // refreshVersion calls so far

// The version whose files are all in place, and apart from it the one still being fetched (a first
// installation or an update that has not finished).
function refreshVersion() {
  const ask = ++versionAsks;
  const versions = view.getGameVersions(project) || {};
  // The job's reports that came while the launcher answered run inside the call, before it returns
  // here: one of them may have asked again and shown a newer answer, which this one must not cover.
  if (ask !== versionAsks) return;
  show("game-version", versions.installed ? String(versions.installed) : "not installed");
  show("fetch-version", versions.fetching ? String(versions.fetching) : "");
  $("fetching").classList.toggle("hidden", !versions.fetching);
}

// The speed limits in their boxes: KB/s, whole, from 0 (no limit) to what the launcher keeps (bytes
// per second in a 32-bit number). The boxes' min and max say the same.
const LIMIT_MAX_KBS = Math.floor(2147483647 / 1024);
const LIMIT_BOXES = [["down-speed", "download"], ["up-speed", "upload"]];

// A limit of the settings as its box shows it: one below 0 is no limit, as the download job takes it.
function limitKbs(bytes) {
  return Math.min(LIMIT_MAX_KBS, Math.max(0, Math.round((bytes || 0) / 1024)));
}

// What the download settings' boxes showed when the page opened or was last saved (shownSettings).
// A Save compares the boxes with it: a setting whose box still shows it is written back as the
// launcher has it (a limit of 1000 B/s shows as 1 KB/s and stays 1000 B/s), and only what the
// player changed is changed.
let shownSettings = {};

// The download settings as the boxes show them, limits in KB/s (null for one its bounds refuse).
function boxSettings() {
  return {
    seed: $("seed").checked,
    down_limit: $("down-limit").checked,
    down_speed: limitBoxKbs($("down-speed")),
    up_limit: $("up-limit").checked,
    up_speed: limitBoxKbs($("up-speed")),
  };
}

function loadSettings() {
  const download = config.download || {};
  $("bg-update").checked = !!game.bg_update;
  $("seed").checked = download.seed !== false;
  $("down-limit").checked = !!download.down_limit;
  // The launcher keeps limits in bytes per second; the page shows KB/s.
  $("down-speed").value = limitKbs(download.down_speed);
  $("up-limit").checked = !!download.up_limit;
  $("up-speed").value = limitKbs(download.up_speed);
  shownSettings = boxSettings();
}

// Why the last save wrote nothing: the file and the reason ("Read-only file system").
function lastSaveFailure() {
  const failure = view.getLastSaveFailure() || {};
  return {file: String(failure.file || "settings.blk"), reason: String(failure.reason || "no reason given")};
}

const DOWNLOAD_SETTINGS = ["seed", "down_limit", "down_speed", "up_limit", "up_speed"];
const LIMIT_SETTINGS = ["down_speed", "up_speed"];

// Why the limit boxes cannot be saved as they are ("" when they can): a box holding what its bounds
// refuse (below 0, above the largest limit, not a whole number) would give the launcher a limit it
// cannot keep or take for none.
function limitBoxesProblem() {
  for (const [id, what] of LIMIT_BOXES) {
    const box = $(id);
    // A box holding no number at all ("-") gives no value to name.
    if (limitBoxKbs(box) === null)
      return "the " + what + " speed limit must be a whole number of KB/s from 0 to " + LIMIT_MAX_KBS +
             (box.value ? ", not " + box.value : "");
  }
  return "";
}

// The limit a box holds in KB/s, read the one way the check and the save share: the number the box
// takes its text for ("1e3" is 1000), 0 for an empty box (no limit); null when its bounds refuse it.
function limitBoxKbs(box) {
  if (!box.validity.valid) return null;
  if (box.value === "") return 0;
  const kbs = box.valueAsNumber;
  return Number.isInteger(kbs) && kbs >= 0 && kbs <= LIMIT_MAX_KBS ? kbs : null;
}

// Puts the download settings named back to what they were; the names that could not be.
function putBack(names, before) {
  return names.filter(function (name) { return !view.setConfigValue("download/" + name, before[name]); });
}

// A save is whole or nothing: when the launcher refuses one value, or cannot write the file, the values
// set before it go back, so that neither the launcher nor the file its close writes keeps a part of a
// save the player was told did not happen.
function saveSettings() {
  const problem = limitBoxesProblem();
  if (problem) {
    show("saved", "Could not save the settings: " + problem + ".");
    return;
  }
  const shown = boxSettings();
  // The boxes show the numbers saved, in their plain form.
  $("down-speed").value = shown.down_speed;
  $("up-speed").value = shown.up_speed;
  const before = (view.getConfig() || {}).download || {};
  // What the player changed, from its box (limits in bytes per second); the rest as the launcher has it.
  const values = {};
  for (const name of DOWNLOAD_SETTINGS) {
    if (shown[name] === shownSettings[name] && name in before) values[name] = before[name];
    else values[name] = LIMIT_SETTINGS.includes(name) ? shown[name] * 1024 : shown[name];
  }
  const set = [];
  let failed = "";
  for (const name of DOWNLOAD_SETTINGS) {
    if (!view.setConfigValue("download/" + name, values[name])) {
      failed = "Could not save the settings: the launcher did not take download/" + name + ".";
      break;
    }
    set.push(name);
  }
  if (!failed) {
    if (view.saveCurrentConfig()) {
      shownSettings = shown;
      show("saved", "Saved");
      applySavedWhileSharing(values, before);
      return;
    }
    const failure = lastSaveFailure();
    failed = "Could not save the settings to " + failure.file + ": " + failure.reason + ".";
  }
  const notBack = putBack(set, before);
  if (notBack.length)
    failed += " These could not be put back either: " + notBack.map(function (n) { return "download/" + n; }).join(", ") + ".";
  show("saved", failed);
}

// The job reads the download settings as a run starts: a sharing job whose settings the player has
// just changed (sharing off, a limit) runs again with them, so that they hold from now on.
function applySavedWhileSharing(values, before) {
  if (!sharing) return;
  if (DOWNLOAD_SETTINGS.some(function (name) { return values[name] !== before[name]; }))
    startPlayerRun(0);
}

// Background updates: the box, the saved setting (game/bg_update) and the game's registration with the
// tray agent end in agreement. The setting is saved first and the agent follows it; when the agent's
// change is refused or fails, the setting goes back, and a setting that cannot be saved changes
// nothing at the agent: a launcher that cannot keep the setting (a read-only folder) registers
// nothing that its next start would not know of. Whatever stops a change is said below the box. One
// request at a time: a change asked for meanwhile follows once the answer is in.
let bgUpdateSaved = !!game.bg_update; // what the settings file says
let bgUpdateBusy = false;             // a request is with the launcher
let bgUpdateNext = null;              // the box's state asked for meanwhile (null: none)

function showBgUpdate(on, note) {
  $("bg-update").checked = on;
  $("bg-update-note").textContent = note;
  $("bg-update-note").classList.toggle("hidden", !note);
}

// Saves the setting; "" when the settings file holds it, else why not. Unsaved, the configuration
// keeps what the file says, so the launcher's save at its end writes no setting the agent does not
// follow.
function saveBgUpdate(on) {
  if (on === bgUpdateSaved) return "";
  if (!view.setConfigValue("game/bg_update", on)) return "the launcher's settings have no place for it";
  if (view.saveCurrentConfig()) {
    bgUpdateSaved = on;
    return "";
  }
  const failure = lastSaveFailure();
  view.setConfigValue("game/bg_update", bgUpdateSaved);
  return "the settings file " + failure.file + " could not be written (" + failure.reason + ")";
}

function bgUpdateNotChanged(on, why) {
  return "Background updates could not be switched " + (on ? "on" : "off") + ": " + why + ".";
}

function setBackgroundUpdates(on) {
  if (bgUpdateBusy) {
    bgUpdateNext = on;
    return;
  }
  const notSaved = saveBgUpdate(on);
  if (notSaved) {
    showBgUpdate(bgUpdateSaved, bgUpdateNotChanged(on, notSaved));
    return;
  }
  bgUpdateBusy = true;
  view.enableBgUpdate(on, project, tag, function (whyNot) {
    bgUpdateBusy = false;
    let note = whyNot || "";
    if (whyNot) {
      // The agent was left as it was: so is the setting.
      const notPutBack = saveBgUpdate(!on);
      if (notPutBack) note += " The setting could not be put back either: " + notPutBack + ".";
    }
    const now = whyNot ? !on : on;
    showBgUpdate(now, note);
    const next = bgUpdateNext;
    bgUpdateNext = null;
    if (next !== null && next !== now) {
      $("bg-update").checked = next;
      setBackgroundUpdates(next);
    }
  });
}

// How long the page says that the launcher is being updated before it quits for the update, counted
// from the first frame that shows it: long enough to be read, so that nobody starts the launcher
// again while it is away. A page that draws no frames (an iconified window) quits at the latest
// after UPDATING_NOTICE_LIMIT_MS: the self-updater waits for the launcher without a limit.
const UPDATING_NOTICE_MS = 1500;
const UPDATING_NOTICE_LIMIT_MS = 5000;

function showNotice(text) {
  const notice = $("notice");
  notice.textContent = text;
  notice.classList.remove("hidden");
}

// The self-updater has the new files ready and waits for the launcher to quit: the page says so
// and the launcher quits a moment later; the self-updater starts it again when the files are in.
let quittingForUpdate = false;
function quitForLauncherUpdate() {
  // The marker's appearance may be reported more than once.
  if (quittingForUpdate) return;
  quittingForUpdate = true;
  view.log("The self-updater asks the launcher to restart");
  // Removing the request before quitting asks the self-updater to start the launcher again.
  view.removeMarker(RESTART_REQUEST);
  showNotice("Updating the launcher\u2026 It will open again by itself in a moment.");
  let quit = false;
  function quitOnce() {
    if (quit) return;
    quit = true;
    view.quit();
  }
  // The second frame callback runs once a frame with the notice has been made.
  requestAnimationFrame(function () {
    requestAnimationFrame(function () { setTimeout(quitOnce, UPDATING_NOTICE_MS); });
  });
  setTimeout(quitOnce, UPDATING_NOTICE_LIMIT_MS);
}

// A settings file the launcher could not read was moved aside (or kept where it is) and the defaults
// are used: the launcher says where it went and why, once, above the game.
function showSettingsNotice() {
  const text = String(view.getSettingsNotice() || "");
  if (text) showNotice(text + ".");
}

function showLauncherUpdateFailed() {
  showNotice("The launcher could not update itself. It will try again later.");
}

// The self-updater asks the launcher to quit through launcher_restart.rq, and leaves pravel.failed
// when it could not update it.
function keepLauncherCurrent() {
  view.watchMarker(RESTART_REQUEST, quitForLauncherUpdate);
  view.watchMarker(UPDATE_FAILED, showLauncherUpdateFailed);
  if (view.hasCommandLineArg("-dontrunpravel")) return;
  const args = ["-appid", LAUNCHER_APP_ID, "-localversion", LAUNCHER_VERSION,
                "-execpath", String(constants.current_exe_name || "hovlan"), "-conditional_gui_app_restart"];
  if (view.hasCommandLineArg("-background")) args.push("-background");
  view.startSelfUpdater(args);
}

// A launcher the tray agent started (-background) ends once its last run has ended, as the update
// job tells (onDone's outcome): when the game is up to date, after the seeding its download settings
// ask for (download/seed, for download/bg_seed_seconds); when the run failed, at once, its error
// logged. Never while the player has its window open (shown, not iconified; it ends once the window
// is iconified again). Its exit code, which the launcher takes from the job's last run, tells the
// agent whether the update failed; the agent then asks the package master again at a later rescan.
// The agent counts a game whose launcher runs as handled, so only a launcher that ends lets it check
// the game again and bring a later version.
const BACKGROUND = view.hasCommandLineArg("-background");
let gameCurrent = false;    // the last run brought the game up to date, and none runs since
let seedingDone = false;    // the seeding after it has lasted as long as the settings ask
let runFailed = false;      // the last run did not finish, and none runs since
let windowOpen = false;     // the player has the window open
let seedingTimer = 0;

// How long a background launcher seeds once the game is up to date, in milliseconds.
function backgroundSeedingMs() {
  const download = config.download || {};
  if (download.seed === false) return 0;
  const seconds = Number(download.bg_seed_seconds);
  return Number.isFinite(seconds) && seconds > 0 ? seconds * 1000 : 0;
}

function backgroundRunStarted() {
  gameCurrent = false;
  seedingDone = false;
  runFailed = false;
  clearTimeout(seedingTimer);
}

function backgroundRunEnded(code, outcome) {
  if (!BACKGROUND) return;
  backgroundRunStarted();
  if (outcome === constants.RUN_FAILED) {
    runFailed = true;
    view.log("The update did not finish: " + unfinishedRunText(code));
    endBackgroundLauncher();
    return;
  }
  // Stopped as the launcher closes: nothing is left to end.
  if (outcome !== constants.RUN_COMPLETED) return;
  gameCurrent = true;
  const ms = backgroundSeedingMs();
  if (ms > 0) view.log("The game is up to date; seeding for " + ms / 1000 + " s before the launcher ends");
  seedingTimer = setTimeout(function () {
    seedingDone = true;
    endBackgroundLauncher();
  }, ms);
}

function endBackgroundLauncher() {
  if (running) return;
  if (runFailed) {
    if (windowOpen) {
      view.log("The update failed; the launcher stays while its window is open");
      return;
    }
    view.log("The update failed: the background launcher ends");
    // The path of a window close, as below; the launcher's exit code tells the agent that the update
    // failed.
    view.quit();
    return;
  }
  if (!gameCurrent || !seedingDone) return;
  if (windowOpen) {
    view.log("The game is up to date; the launcher stays while its window is open");
    return;
  }
  view.log("The game is up to date: the background launcher ends");
  // The path of a window close: the settings are saved and the job stops in order.
  view.quit();
}

function watchBackgroundWindow() {
  if (!BACKGROUND) return;
  view.watchWindow(function (open) {
    windowOpen = open;
    endBackgroundLauncher();
  });
}

function main() {
  show("game-name", project || "Vornak");
  show("game-folder", String(view.getGameFolder() || "-"));
  refreshVersion();
  loadSettings();
  showSettingsNotice();
  $("update").addEventListener("click", function () { startPlayerRun(0); });
  $("check").addEventListener("click", function () { startPlayerRun(constants.UPDATER_FORCE_FULL_CHECK); });
  $("save-settings").addEventListener("click", saveSettings);
  $("bg-update").addEventListener("change", function () { setBackgroundUpdates($("bg-update").checked); });

  // The launcher has no timer of its own: the page keeps its watchdog quiet and runs Steam's callbacks.
  view.pingWatchdog();
  setInterval(function () { view.pingWatchdog(); }, 5000);
  setInterval(function () { view.steamApiUpdate(); }, 200);

  keepLauncherCurrent();
  watchBackgroundWindow();
  if (game.bg_update) setBackgroundUpdates(true);
  startDownload(0);
}

main();
