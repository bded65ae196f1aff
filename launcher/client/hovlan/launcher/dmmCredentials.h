// DMM credentials: the viewer id and one-time token a DMM-started launcher receives, and the
// environment of the programs the launcher starts.
//
// The pair arrives either as the arguments "/viewer_id=<id>" and "/onetime_token=<token>" or in the
// environment variables DMM_USER_ID and DMM_TOKEN. The token is a secret: it is never logged, and
// take_dmm_secrets, the first thing the program does, wipes it from the process's own argument memory
// (which every user can read in /proc/<pid>/cmdline) and from the environment block (which
// /proc/<pid>/environ and crash dumps show), and takes both variables out of the environment, so
// programs the launcher starts (the tray agent, background launchers) do not inherit a stale one-time
// token. Only the starts that need the pair (the crash restart, the self-updater) get it, through
// child_environment(true).
//
//   int main(int argc, char **argv)
//   {
//     app::take_dmm_secrets(argc, argv);   // before anything else runs
//     ...
//     app::init(argc, argv);               // determine_dmm_user_id_and_token uses what was taken
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace app
{
// The DMM viewer id and one-time token; empty when absent. Filled by app::init, then read only.
extern std::string dmm_user_id;
extern std::string dmm_token;

// Whole-argument prefixes of the two credentials (case-sensitive).
inline constexpr std::string_view DMM_USER_ID_ARG = "/viewer_id=";
inline constexpr std::string_view DMM_TOKEN_ARG = "/onetime_token=";

// Fills dmm_user_id and dmm_token. Every element of commandLine is read in order: one starting with
// "/viewer_id=" gives the id, one starting with "/onetime_token=" the token (the rest of the argument;
// a later one replaces an earlier one). They count only as a pair: when one is empty both are cleared,
// and then both are taken from DMM_USER_ID and DMM_TOKEN when both variables existed (as
// take_dmm_secrets found them, or else as the environment has them now). The two variables are
// removed from the environment in any case, the token's bytes overwritten first. When both values
// are non-empty, logs "DMM auth of viewer_id %s found and will be used" with the id. Without
// commandLine an engine assertion names it and nothing is filled. UI thread, during start-up (it
// changes the environment).
void determine_dmm_user_id_and_token();

// Overwrites the value of every "/onetime_token=" argument in argv[0..argc) with 'x' characters, in
// place, so /proc/<pid>/cmdline no longer shows the token (the prefix and the length stay). Call after
// the arguments have been copied (commandLine keeps the token).
void hide_dmm_token(int argc, char **argv);

// The program's first step: keeps argv[0..argc) as commandLine (app::store_command_line), wipes the
// token from argv (hide_dmm_token), and takes DMM_USER_ID and DMM_TOKEN out of the environment for
// determine_dmm_user_id_and_token, overwriting the token's bytes in place first (unsetenv alone
// leaves them in the environment block). Single-threaded, before anything else reads the
// environment.
void take_dmm_secrets(int argc, char **argv);

// An environment for a started program (os_spawn_process's envp): this process's environment without
// DMM_USER_ID and DMM_TOKEN, plus both of them holding dmm_user_id and dmm_token when made with the
// DMM pair and both are known. Built completely by child_environment: envp() allocates nothing, so a
// crash path can use an environment built in advance.
class ChildEnvironment
{
public:
  // A null-terminated array of "NAME=value" texts, valid as long as this object.
  char *const *envp() const { return pointers_.data(); }
  // The entries, for tests and logs.
  const std::vector<std::string> &entries() const { return entries_; }

  ChildEnvironment(ChildEnvironment &&) = default; // moving keeps the texts where the pointers point
  ChildEnvironment &operator=(ChildEnvironment &&) = default;
  ChildEnvironment(const ChildEnvironment &) = delete;
  ChildEnvironment &operator=(const ChildEnvironment &) = delete;

private:
  friend ChildEnvironment child_environment(bool withDmm);
  explicit ChildEnvironment(std::vector<std::string> entries);

  std::vector<std::string> entries_;
  std::vector<char *> pointers_;
};

// The environment of a started program; withDmm adds the DMM pair (the crash restart and the
// self-updater only). Reads the process environment: UI thread.
ChildEnvironment child_environment(bool withDmm);
} // namespace app
