// The self-updater's entry: start-up, the one-second status loop, and the exit sequence.
//
// Exit codes: 0 updated (and the launcher restarted), nothing to do, update skipped, post-install handed
// on, or another instance runs; 1 failure (a failed job, the overall time limit, a fatal error, a hang);
// 2 updated, but the launcher could not be started.
#pragma once

namespace pravel
{
// The program: start-up, status loop, exit sequence. argv[1..] are the tokens. Returns the exit code.
int pravel_main(int argc, char **argv);

// Creates and starts the main thread's hang watchdog (20 s, the state's tick source); its failure
// callback is on_watchdog_hang.
void start_watchdog();

// Launcher folder and package description path from the executable; -execpath, -appid, -localversion;
// removes a left-over launcher_restart.rq ("Removed file: %s" / "Failed to remove file: %s"). False
// when that cannot be removed.
bool init();

// Whether another instance holds the single-instance lock; when none does, this process takes it.
bool is_another_instance_running();

// Creates and starts the job: the post-install job with postInstall; otherwise none when
// ignoreLauncherUpdate lies in the launcher folder ("'ignoreLauncherUpdate' file found. Launcher update
// will be skipped."), else the update job. True.
bool start_job(bool postInstall);

// Stops the job (500 ms) and frees it. False when it did not end in time: it is then abandoned.
bool stop_job();

// The job's status; 1 (nothing to do) when there is no job.
int get_job_status();

// Runs the status loop until a quit; returns the exit code. Uses the state's clock and sleep.
int run_status_loop();

// Closes the launcher handle, stops the job, writes pravel.failed for code 1, logs the running time and
// the code, shuts statistics, crash reporting and the watchdog down. Returns the code.
int exit_sequence(int code);
} // namespace pravel
