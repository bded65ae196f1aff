// The launcher's command line, kept for start-up switches, the DMM credentials and the page script.
//
// Each element is one whole argument as the process received it (UTF-8); the launcher looks for exact
// arguments, never for switches: "--no-check", "-background", "--uninstall", and whatever the page asks
// about through hasCommandLineArg.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The process's arguments, the first being the program path as it was started. Null until app::init
// creates it, and again after shutdown frees it. UI thread only.
extern std::unique_ptr<std::vector<std::string>> commandLine;

namespace app
{
// Creates commandLine as a copy of argv[0..argc) unless it exists already.
void store_command_line(int argc, const char *const *argv);

// True when an element of commandLine equals the text exactly (byte for byte, whole argument, the
// program path included). False while there is no commandLine.
bool has_command_line_arg(std::string_view arg);
} // namespace app
