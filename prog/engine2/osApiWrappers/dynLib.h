// Loading shared libraries at run time.
//
//   void *lib = os_load_library("libsteam_api.so");
//   auto init = (bool (*)())os_get_proc_address(lib, "SteamAPI_Init");
//   os_free_library(lib);
#pragma once

// Loads a shared library. A bare file name (no '/') is loaded from the folder of the running executable
// (by absolute path, never through the search path); a name with a '/' is loaded as given. Returns the
// module handle or null.
void *os_load_library(const char *name);

// Address of an exported symbol of a loaded module, or null.
void *os_get_proc_address(void *module, const char *name);

// Unloads a module loaded by os_load_library. Returns true on success; false for null or a failure.
bool os_free_library(void *module);
