// Internals of the autorun functions, open to tests.
#pragma once

#include <cstdint>
#include <string>

namespace ts_internal
{
// The autostart folder: "$XDG_CONFIG_HOME/autostart" when the variable holds an absolute path, else
// "<home>/.config/autostart" ($HOME, else the password database). Empty when no home is known.
std::string autostart_folder();

// Test seam: beforeWork runs on the worker thread before it touches the file system (a test blocks
// there to make the caller time out); afterWork runs on the worker thread of tsRunAutorunRequest
// when the request is done (a test waits for an abandoned worker there); nowMs replaces the
// monotonic clock that times a request.
struct AutorunHooks
{
  void (*beforeWork)() = nullptr;
  void (*afterWork)() = nullptr;
  uint64_t (*nowMs)() = nullptr;
};
// nullptr restores the defaults. Not thread-safe: set before any request runs.
void set_autorun_hooks(const AutorunHooks *hooks);

// The text of the entry for a value name and a command line (see tsSetAutorun); false when the
// command has no program or holds a control character.
bool build_desktop_entry(const std::string &name, const std::string &command, std::string &entry);
} // namespace ts_internal
