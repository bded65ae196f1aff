// Start-up and shutdown of the Steam support.
#include "hovlan/steam/steamApi.h"

#include "hovlan/steam/internal/steamLibrary.h"
#include "hovlan/steam/internal/steamState.h"

#include "engine2/kernel/debug.h"
#include "engine2/osApiWrappers/mainThread.h"

#include <cxxabi.h>
#include <cstdlib>
#include <exception>
#include <string>
#include <typeinfo>

namespace steamapi
{
namespace
{
// The name buffer BGetDLCDataByIndex fills.
constexpr int kDlcNameSize = 64;

// The type of the exception being handled, and the message of a std::exception: "std::runtime_error
// (text)". Only inside a catch block.
std::string caught_exception_text()
{
  std::string text = "of unknown type";
  if (const std::type_info *type = abi::__cxa_current_exception_type())
  {
    int status = -1;
    char *name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    text = status == 0 && name ? name : type->name();
    free(name);
  }
  try
  {
    throw;
  }
  catch (const std::exception &e)
  {
    text += std::string(" (") + e.what() + ")";
  }
  catch (...)
  {
  }
  return text;
}

// SteamAPI_Init, with a C++ exception out of it taken as false and logged with what it was. A crash
// inside it (a signal) is left to crash reporting.
bool call_steam_init(SteamAPI_Init_t steamInit)
{
  try
  {
    return steamInit();
  }
  catch (...)
  {
    logdbg("exception %s during steam init!", caught_exception_text().c_str());
    return false;
  }
}

// The first accessor that answers null, or null when every interface is there.
const char *missing_interface()
{
  if (!steam_user()) return "SteamUser";
  if (!steam_friends()) return "SteamFriends";
  if (!steam_utils()) return "SteamUtils";
  if (!steam_user_stats()) return "SteamUserStats";
  if (!steam_apps()) return "SteamApps";
  return nullptr;
}

// Creates the callback objects, then logs the DLCs and keeps the installed ones.
void log_dlcs()
{
  SteamState &s = steam_state();
  s.callbacks = std::make_unique<SteamCallback>();
  s.achievements = std::make_unique<CSteamAchievements>();

  logdbg("SteamApps()->GetDLCCount() = %d", steam_apps()->GetDLCCount());
  // The count is asked again before every index, as the library may change it meanwhile.
  for (int i = 0; i < steam_apps()->GetDLCCount(); ++i)
  {
    uint32_t appId = 0;
    bool available = false;
    char name[kDlcNameSize] = {};
    if (!steam_apps()->BGetDLCDataByIndex(i, &appId, &available, name, kDlcNameSize)) continue;
    logdbg("Steam DLC found: AppId %u", appId);
    if (available) logdbg("Steam DLC available: AppId %u", appId);
    if (steam_apps()->BIsDlcInstalled(appId))
    {
      logdbg("Steam DLC installed: AppId %u", appId);
      s.installedDlcs.push_back(appId);
    }
  }
}

void destroy_callbacks()
{
  SteamState &s = steam_state();
  s.installedDlcs.clear();
  s.achievements.reset();
  s.callbacks.reset();
}

// Not running from Steam after all: unloads the library, shutting Steam down first when it started.
void give_up(bool steamStarted)
{
  logdbg("Running NOT from steam");
  if (steamStarted) loaded_exports()->shutdown();
  free_library();
}
} // namespace

void init()
{
  if (library_loaded()) return;
  if (!load_library())
  {
    logdbg("Running NOT from steam - couldn't load library %s", kSteamLibraryName);
    return;
  }
  // Every export and interface is checked here, so that later calls can rely on them.
  if (const char *missing = resolve_exports())
  {
    logdbg("Steam library has no export %s", missing);
    return give_up(false);
  }
  if (!call_steam_init(loaded_exports()->init)) return give_up(false);
  if (const char *missing = missing_interface())
  {
    logdbg("Steam library answers no interface for %s", missing);
    return give_up(true);
  }

  SteamState &s = steam_state();
  s.appId = steam_utils()->GetAppID();
  logdbg("Running from steam - appId %d", s.appId);

  const uint64_t id = steam_user()->GetSteamID().bits;
  const char *name = steam_friends()->GetPersonaName();
  s.personaName = name ? name : "";
  logdbg("Unique Steam ID %d (%llu), name %s", uint32_t(id), id, s.personaName.c_str());
  s.steamId = id;

  log_dlcs();
  set_ime_request_handler(&show_gamepad_text_input);
}

void shutdown()
{
  set_ime_request_handler(nullptr);
  forget_text_input();
  SteamState &s = steam_state();
  if (s.steamId != 0)
  {
    destroy_callbacks();
    if (const SteamExports *e = loaded_exports()) e->shutdown();
    s.steamId = 0;
  }
  free_library();
}
} // namespace steamapi
