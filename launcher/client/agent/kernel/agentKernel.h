// Engine start-up pieces of the agent: kernel set-up, search paths and the working folder.
#pragma once

// Turns the engine's quit lock on (once), fills the case tables and registers the calling thread as
// the engine's main thread.
void kernel_init();

// Registers the folders of the "addpath" options as base paths of the file layer, in argument order
// (empty values skipped): a value that begins with '/' as it is, any other below the current folder;
// each with a trailing '/', simplified. Finally the empty base path (the current folder).
void agent_add_paths();

// Makes the folder (the "rootdir" option) the current folder with chdir_utf8; null or empty: the
// executable's folder (without the log line).
void agent_set_root_dir(const char *folder);

// Logs "chdir(%s)" and changes the current folder; false (logged "chdir(%s) failed, error %d") when it
// cannot be changed.
bool chdir_utf8(const char *folder);

// Stack traces name their functions through the engine's own unwinder: nothing to load on this system.
void load_debug_symbols();

// Sets the SSE control word: round to nearest, flush-to-zero and denormals-are-zero (x86-64 only).
void agent_set_float_mode();
