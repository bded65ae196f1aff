/*
 * Opens a shared library by path, looks up its four control functions once, and reads its journal
 * through them. Two free functions filter calls, one from a journal, the other from a process's
 * captured standard error.
 */
#include "fakeSteam/fakeSteamLibrary.h"

#include <algorithm>
#include <dlfcn.h>
#include <sstream>
#include <stdexcept>

FakeSteamLibrary::FakeSteamLibrary(const char *path)
{
  // RTLD_NOW makes a missing symbol fail here, not at a later call; RTLD_LOCAL keeps libraries
  // with the same exports from resolving each other's symbols.
  handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!handle_) throw std::runtime_error(std::string("cannot load the stand-in: ") + dlerror());
  configure_ = reinterpret_cast<FakeSteamConfigureFn>(dlsym(handle_, "fakeSteamConfigure"));
  post_ = reinterpret_cast<FakeSteamPostFn>(dlsym(handle_, "fakeSteamPost"));
  journal_ = reinterpret_cast<FakeSteamJournalFn>(dlsym(handle_, "fakeSteamJournal"));
  registered_ = reinterpret_cast<FakeSteamRegisteredFn>(dlsym(handle_, "fakeSteamRegistered"));
  if (!configure_ || !post_ || !journal_ || !registered_)
    throw std::runtime_error("stand-in without controls");
}

FakeSteamLibrary::~FakeSteamLibrary()
{
  dlclose(handle_);
}

std::vector<std::string> FakeSteamLibrary::journal() const
{
  std::vector<std::string> calls;
  journal_(&calls);
  return calls;
}

std::vector<std::string> FakeSteamLibrary::journalAfter(const std::vector<std::string> &before) const
{
  std::vector<std::string> all = journal();
  // The clamp yields an empty result when configure has shortened the journal since: 3 calls
  // before and 5 now give the last 2, 5 before and 1 now give none.
  return {all.begin() + std::ptrdiff_t(std::min(before.size(), all.size())), all.end()};
}

std::vector<std::string> steam_lifecycle_calls(const std::vector<std::string> &journal)
{
  std::vector<std::string> calls;
  for (const std::string &c : journal)
    if (c == "Init" || c == "Shutdown" || c.starts_with("SetOverlayNotificationPosition:"))
      calls.push_back(c);
  return calls;
}

std::vector<std::string> echoed_steam_calls(const std::string &output, pid_t pid)
{
  // The pid in the mark leaves out echoes of other processes.
  const std::string mark = fake_steam_echo_prefix(pid);
  std::vector<std::string> calls;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(mark)) calls.push_back(line.substr(mark.size()));
  return calls;
}
