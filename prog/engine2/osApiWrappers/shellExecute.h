// Opening web addresses in the user's browser, as a CPU job.
//
//   os_shell_execute("open", "https://example.com/help", nullptr, nullptr, true);
//
// Only http and https addresses are opened (with xdg-open, started without a shell); any other file,
// verb or scheme is refused and logged, so a text shown to the user cannot make the program run a
// program or open a local file.
#pragma once

#include "engine2/osApiWrappers/cpuJobs.h"

#include <string>

class ShellExecuteJob final : public cpujobs::IJob
{
public:
  // Longest text kept, in characters; longer texts are cut (never inside a UTF-8 sequence).
  static constexpr int MAX_TEXT_CHARS = 511;

  // Copies of the texts (null gives ""), each cut to MAX_TEXT_CHARS characters.
  ShellExecuteJob(const char *verb, const char *file, const char *params, const char *folder);

  // Opens the file when it is an http or https address and the verb is empty or "open"; otherwise,
  // or when the opener cannot be started, logs "ShellExecute failed with code %d".
  void doJob() override;
  // Deletes the job.
  void releaseJob() override { delete this; }

  const std::string &verb() const { return verb_; }
  const std::string &file() const { return file_; }
  const std::string &params() const { return params_; }
  const std::string &folder() const { return folder_; }

private:
  std::string verb_, file_, params_, folder_;
};

// Runs a ShellExecuteJob for the texts: at once on the calling thread when run_now is set or the CPU-job
// managers are not set up (the usual case), else on the "WinShellExecute" manager.
void os_shell_execute(const char *verb, const char *file, const char *params, const char *folder,
                      bool run_now);

// Id of the manager that runs shell-execute jobs, created with a 128 KiB stack on first use (the
// managers must be set up: assertion "cpujobs::is_inited()").
int get_win_execute_mgr_id();
