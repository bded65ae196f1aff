// The Steam client library, loaded at run time: where it is looked for, its handle and the exported
// functions looked up in it.
#pragma once

#include "hovlan/steam/internal/steamworksLayout.h"

#include <string>

namespace steamapi
{
// Every export the launcher uses, looked up together when the library is loaded.
struct SteamExports
{
  SteamAPI_Init_t init = nullptr;
  SteamAPI_Shutdown_t shutdown = nullptr;
  SteamAPI_RunCallbacks_t runCallbacks = nullptr;
  SteamAPI_RegisterCallback_t registerCallback = nullptr;
  SteamAPI_UnregisterCallback_t unregisterCallback = nullptr;
  SteamUser_t user = nullptr;
  SteamFriends_t friends = nullptr;
  SteamUtils_t utils = nullptr;
  SteamUserStats_t userStats = nullptr;
  SteamApps_t apps = nullptr;
};

// Where the library is looked for, in order.
struct LibraryPlaces
{
  // Folder tried first (with its trailing '/'); empty: the running executable's folder.
  std::string folder;
  // Then this name through the dynamic linker's search path (LD_LIBRARY_PATH, the program's run path,
  // the system folders).
  std::string searchName = kSteamLibraryName;
};

// Test seam: the places the next load uses. The defaults are the executable's folder and
// kSteamLibraryName.
void set_library_places(const LibraryPlaces &places);

// Loads the library from the first place that has it. Returns false, with nothing loaded, when no
// place has it. Called by init only while nothing is loaded.
bool load_library();

// Looks every export up. Returns null when all are there, else the name of the first one missing.
const char *resolve_exports();

// The exports, while the library is loaded and has every one of them; null otherwise.
const SteamExports *loaded_exports();

// Whether the library is loaded.
bool library_loaded();

// Unloads the library and forgets its exports. Harmless when nothing is loaded.
void free_library();
} // namespace steamapi
