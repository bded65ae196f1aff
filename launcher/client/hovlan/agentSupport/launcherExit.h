// How a launcher started in the background (-background) tells the tray agent that started it how its
// run went: the exit codes the launcher ends with and what the agent makes of them, shared by both
// sides.
//
//   return background && lastRunFailed ? LAUNCHER_EXIT_RUN_FAILED : LAUNCHER_EXIT_OK;   // the launcher
//   switch (launcher_run_end(waitStatus)) ...                                           // the agent
#pragma once

// The launcher's exit codes that the agent tells apart. Any other code (a crash report, no window, a
// shutdown that outlasted the watchdog) and an end by a signal count as a failed run.
enum LauncherExitCode : int
{
  // The window closed, or a background run brought the game up to date.
  LAUNCHER_EXIT_OK = 0,
  // A background launcher whose last update run failed (closed or iconified after the failure).
  LAUNCHER_EXIT_RUN_FAILED = 2,
  // Another launcher of the same executable file or folder runs: that one handles the game. The
  // process's exit status is its low byte, 255.
  LAUNCHER_EXIT_ANOTHER_RUNS = -1,
};

// What a background launcher's end says about its game's update.
enum class LauncherRunEnd
{
  Succeeded, // LAUNCHER_EXIT_OK: the game is up to date (or the player closed the launcher)
  Handled,   // LAUNCHER_EXIT_ANOTHER_RUNS: another launcher of the game does the update
  Failed,    // LAUNCHER_EXIT_RUN_FAILED, any other code, or a signal: the update did not happen
};

// The end of a launcher process from its wait status (waitpid).
LauncherRunEnd launcher_run_end(int waitStatus);
