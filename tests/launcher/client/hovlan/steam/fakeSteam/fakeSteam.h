// A stand-in for the Steam client library (libsteam_api.so), built from our own source as a shared
// library for the Steam support tests. It exports the functions the launcher looks up, answers from a
// configuration the test sets, records every call the launcher makes, and delivers posted callbacks to
// the registered callback objects the way the real library does on Linux: it sees an object only as
// memory (vtable pointer at 0, flags byte at 8, callback id at 12), checks each object's
// GetCallbackSizeBytes (slot 2) against the structure size of its id, and calls Run(param) (slot 0) with
// the structure laid out at its Linux offsets (4-byte packing). So the tests check the layouts and the
// dispatch, not only the launcher's logic.
//
//   void *lib = dlopen(path, RTLD_NOW);
//   auto configure = (FakeSteamConfigureFn)dlsym(lib, "fakeSteamConfigure");
//   FakeSteamConfig c;  c.dlcs = {{101, true, true, true, "Pack"}};  configure(&c);
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// With this variable in its environment, a process's stand-in library also writes each call it
// journals to standard error at once, as one line "<fake_steam_echo_prefix(pid)><call>": the tests of
// a whole program cannot reach the library's journal, but they read the program's standard error, where
// the program's own log lines come in the same order as their calls.
inline constexpr char kFakeSteamEcho[] = "FAKE_STEAM_ECHO";

inline std::string fake_steam_echo_prefix(pid_t pid)
{
  return "fake libsteam_api " + std::to_string(pid) + ": ";
}

struct FakeSteamDlc
{
  uint32_t appId = 0;
  bool found = true; // BGetDLCDataByIndex's answer
  bool available = false;
  bool installed = false;
  std::string name;
};

struct FakeSteamConfig
{
  enum Init
  {
    INIT_TRUE,
    INIT_FALSE,
    INIT_THROWS,       // SteamAPI_Init throws std::runtime_error("steam client crashed")
    INIT_THROWS_OTHER, // SteamAPI_Init throws an int, no std::exception
  } init = INIT_TRUE;
  uint32_t appId = 0; // 0: the id this build of the library was made with (FAKE_STEAM_APP_ID)
  uint64_t steamId = 76561197960287930ull;
  std::string personaName = "Tester";
  std::vector<FakeSteamDlc> dlcs;
  // Accessors that answer null ("SteamUser", "SteamApps", ...).
  std::vector<std::string> nullInterfaces;
  bool showTextInput = true; // ShowGamepadTextInput's answer
  // The entered text GetEnteredGamepadTextInput copies out; it answers false when the buffer is too
  // small for it and its terminator.
  std::string enteredText;
};

// One callback delivered at the next SteamAPI_RunCallbacks to every object registered for its id.
struct FakeSteamCallback
{
  int id = 0;
  uint64_t id64 = 0;  // 304: the user; 1101, 1102, 1103: the game
  int32_t result = 0; // 163, 1101, 1102
  uint32_t u32 = 0;   // 163: the ticket; 304: change flags; 714: text length; 1103: progress
  bool flag = false;  // 331: overlay active; 714: submitted; 1103: group achievement
  uint64_t user = 0;  // 1101
  std::string name;   // 1103: the achievement (cut to 128 bytes, no terminator when full)
};

// Sets the answers and forgets the calls, the posted callbacks and the registered objects.
using FakeSteamConfigureFn = void (*)(const FakeSteamConfig *config);
// Queues a callback.
using FakeSteamPostFn = void (*)(const FakeSteamCallback *callback);
// The calls since the last configure, in order: "Init", "Shutdown", "RunCallbacks", "Register:<id>"
// (with ":size <n>!" when the object's size is not its id's), "Unregister:<id>" ("Unregister:?!" for
// an object not registered), "Run:<id>" (":layout!" when the flags byte or the id field does not say
// registered for that id), "GetAppID", "GetSteamID", "GetPersonaName", "GetDLCCount",
// "BGetDLCDataByIndex:<index>/<name buffer size>", "BIsDlcInstalled:<app>",
// "SetOverlayNotificationPosition:<position>", "ShowGamepadTextInput:<mode>/<line mode>/<description>/
// <limit>", "GetEnteredGamepadTextInput:<size>", "SetAchievement:<name>", "StoreStats".
using FakeSteamJournalFn = void (*)(std::vector<std::string> *calls);
// How many objects are registered now.
using FakeSteamRegisteredFn = int (*)();
