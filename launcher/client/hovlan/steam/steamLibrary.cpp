/*
 * Opens the Steam client library at run time and keeps one table of the functions it exports.
 * load_library gets the handle, resolve_exports fills the table from it, and loaded_exports hands
 * the table out once no name was missing. free_library puts all of this back to the starting
 * state, so the cycle can begin again. The shared variables have no lock, so the calls belong on
 * one thread.
 */
#include "hovlan/steam/internal/steamLibrary.h"

#include "engine2/osApiWrappers/dynLib.h"

#include <dlfcn.h>
#include <type_traits>

namespace steamapi
{
namespace
{
LibraryPlaces places;
void *handle = nullptr;
SteamExports exports;
bool resolved = false;
} // namespace

void set_library_places(const LibraryPlaces &p)
{
  // The folder is joined to the file name as it stands, so it must end with a slash.
  places = p;
}

bool load_library()
{
  if (handle) return true;
  // Beside the executable first, so a game ships the library it was built against; then wherever the
  // system keeps one.
  if (places.folder.empty())
    handle = os_load_library(kSteamLibraryName);
  else
    handle = dlopen((places.folder + kSteamLibraryName).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle && !places.searchName.empty())
    handle = dlopen(places.searchName.c_str(), RTLD_NOW | RTLD_LOCAL);
  return handle != nullptr;
}

const char *resolve_exports()
{
  resolved = false;
  if (!handle) return "SteamAPI_Init";
  const char *missing = nullptr;
  auto look_up = [&missing](auto &slot, const char *name)
  {
    // A missing name leaves null in its slot and the lookups go on; the first one missed is
    // reported.
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(handle, name));
    if (!slot && !missing) missing = name;
  };
  look_up(exports.init, "SteamAPI_Init");
  look_up(exports.shutdown, "SteamAPI_Shutdown");
  look_up(exports.runCallbacks, "SteamAPI_RunCallbacks");
  look_up(exports.registerCallback, "SteamAPI_RegisterCallback");
  look_up(exports.unregisterCallback, "SteamAPI_UnregisterCallback");
  look_up(exports.user, "SteamUser");
  look_up(exports.friends, "SteamFriends");
  look_up(exports.utils, "SteamUtils");
  look_up(exports.userStats, "SteamUserStats");
  look_up(exports.apps, "SteamApps");
  resolved = !missing;
  return missing;
}

const SteamExports *loaded_exports()
{
  return handle && resolved ? &exports : nullptr;
}

bool library_loaded()
{
  return handle != nullptr;
}

void free_library()
{
  if (handle) dlclose(handle);
  handle = nullptr;
  // The pointers lead into the unloaded library, so they must go with it.
  exports = SteamExports{};
  resolved = false;
}
} // namespace steamapi
