/*
 * Stands in for the Steam library in the launcher's tests: it exports the entry points the
 * launcher looks up, answers them from a configuration and journals the calls as text for the
 * tests to compare. Posted callbacks wait in a queue until SteamAPI_RunCallbacks lays each one out
 * as raw bytes and hands it to the objects registered for its id, through their virtual tables.
 * Configuration, journal, queue and registrations are globals of the loaded library.
 * fakeSteamConfigure replaces the first and empties the others, so it belongs before the
 * launcher's start.
 */
#include "fakeSteam.h"

#include "hovlan/steam/internal/steamworksLayout.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

#ifndef FAKE_STEAM_APP_ID
#define FAKE_STEAM_APP_ID 7001
#endif

// C linkage keeps the names unmangled so they can be looked up as plain strings, and default
// visibility exports them even from a build that hides symbols.
#define FAKE_STEAM_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
FakeSteamConfig gConfig;
std::vector<std::string> gJournal;
std::vector<FakeSteamCallback> gQueue;

// The object belongs to the launcher and is only pointed to. The id is kept here as well, so that
// delivery can compare it with the one in the object's memory.
struct Registered
{
  void *object;
  int id;
};
std::vector<Registered> gRegistered;

// Journals one call. The echo line is built first because the string is moved into the journal at
// the end, and it goes straight to descriptor 2, so no buffer can hold it back.
void note(std::string call)
{
  if (getenv(kFakeSteamEcho))
  {
    const std::string line = fake_steam_echo_prefix(getpid()) + call + "\n";
    [[maybe_unused]] const ssize_t written = write(2, line.data(), line.size()); // for the test's eyes only
  }
  gJournal.push_back(std::move(call));
}

// ---- Callback objects, seen as the library sees them: memory at fixed offsets ----

constexpr size_t kFlagsAt = 8;
// On 64-bit Linux the virtual table pointer takes bytes 0 to 7 and the flags byte is at 8; three
// bytes of padding then bring the id to 12.
constexpr size_t kIdAt = 12;

uint8_t &flags_of(void *object)
{
  return static_cast<uint8_t *>(object)[kFlagsAt];
}

// Copied with memcpy because the object is seen as bare bytes here, which avoids reading it
// through an unrelated type.
int32_t id_of(void *object)
{
  int32_t id;
  std::memcpy(&id, static_cast<uint8_t *>(object) + kIdAt, 4);
  return id;
}

void set_id(void *object, int32_t id)
{
  std::memcpy(static_cast<uint8_t *>(object) + kIdAt, &id, 4);
}

// The object's first word points to its virtual table, an array of function pointers in order of
// declaration. Reordering the launcher's virtual methods would make these calls land in the wrong
// one.
void *slot(void *object, int index)
{
  return (*static_cast<void ***>(object))[index];
}

// The object is passed as an ordinary first argument, which is where this platform's C++ calls
// expect it.
void run_slot0(void *object, void *param)
{
  reinterpret_cast<void (*)(void *, void *)>(slot(object, 0))(object, param);
}

int size_slot2(void *object)
{
  return reinterpret_cast<int (*)(void *)>(slot(object, 2))(object);
}

// The structure size of each callback id on Linux; 0 for an id the library does not know here.
int size_of(int id)
{
  switch (id)
  {
  case 163:
    return 8;
  case 304:
    return 12;
  case 331:
    return 1;
  case 714:
    return 8;
  // 8 + 4 + 8 = 20 bytes, as the user id follows at 12. With 8-byte alignment it would move to 16
  // and the size would be 24.
  case 1101:
    return 20;
  case 1102:
    return 12;
  // 8 for the game, 1 for the flag and 128 for the name make 137, padded to 140; two 4-byte
  // numbers bring it to 148.
  case 1103:
    return 148;
  default:
    return 0;
  }
}

// The callback structure, laid out at its Linux offsets (fields after a 64-bit one follow at 4-byte
// alignment).
std::vector<uint8_t> payload_of(const FakeSteamCallback &c)
{
  std::vector<uint8_t> p(size_t(size_of(c.id)), 0);
  // Copies without a bounds check, so every offset plus length below must stay within size_of for
  // that id.
  auto put = [&p](size_t at, const void *value, size_t n) { std::memcpy(p.data() + at, value, n); };
  const uint8_t flag = c.flag ? 1 : 0;
  switch (c.id)
  {
  case 163:
    put(0, &c.u32, 4);
    put(4, &c.result, 4);
    break;
  case 304:
    put(0, &c.id64, 8);
    put(8, &c.u32, 4);
    break;
  case 331:
  case 714:
    put(0, &flag, 1);
    // Callback 331 is a single byte long, so writing at offset 4 is only valid for 714.
    if (c.id == 714) put(4, &c.u32, 4);
    break;
  case 1101:
    put(0, &c.id64, 8);
    put(8, &c.result, 4);
    put(12, &c.user, 8);
    break;
  case 1102:
    put(0, &c.id64, 8);
    put(8, &c.result, 4);
    break;
  case 1103:
  {
    put(0, &c.id64, 8);
    put(8, &flag, 1);
    // A name of 128 characters fills the field and leaves no terminator; a shorter one is ended by
    // the zeros already there.
    put(9, c.name.data(), std::min<size_t>(c.name.size(), 128));
    put(140, &c.u32, 4); // the maximum progress at 144 stays 0
    break;
  }
  }
  return p;
}

bool answers_null(const char *accessor)
{
  const auto &n = gConfig.nullInterfaces;
  return std::find(n.begin(), n.end(), accessor) != n.end();
}

const FakeSteamDlc *dlc_at(int index)
{
  return index >= 0 && size_t(index) < gConfig.dlcs.size() ? &gConfig.dlcs[size_t(index)] : nullptr;
}

// ---- Interfaces ----

class User final : public steamapi::ISteamUser
{
public:
  steamapi::SteamIdValue GetSteamID() override
  {
    note("GetSteamID");
    return {gConfig.steamId};
  }
};

class Friends final : public steamapi::ISteamFriends
{
public:
  const char *GetPersonaName() override
  {
    note("GetPersonaName");
    // The pointer stays valid until fakeSteamConfigure replaces the configuration.
    return gConfig.personaName.c_str();
  }
};

class Utils final : public steamapi::ISteamUtils
{
public:
  uint32_t GetAppID() override
  {
    note("GetAppID");
    return gConfig.appId ? gConfig.appId : FAKE_STEAM_APP_ID;
  }
  void SetOverlayNotificationPosition(int position) override
  {
    note("SetOverlayNotificationPosition:" + std::to_string(position));
  }
  bool ShowGamepadTextInput(int inputMode, int lineMode, const char *description, uint32_t charMax,
                            const char * /*existingText*/) override
  {
    note("ShowGamepadTextInput:" + std::to_string(inputMode) + "/" + std::to_string(lineMode) + "/" +
         (description ? description : "(null)") + "/" + std::to_string(charMax));
    // Journaled before answering, so refused requests show up in the journal too.
    return gConfig.showTextInput;
  }
  bool GetEnteredGamepadTextInput(char *text, uint32_t size) override
  {
    note("GetEnteredGamepadTextInput:" + std::to_string(size));
    // The size has to cover the terminator: "ab" needs 3 bytes. On failure the buffer is left
    // unwritten.
    if (gConfig.enteredText.size() + 1 > size) return false;
    std::memcpy(text, gConfig.enteredText.c_str(), gConfig.enteredText.size() + 1);
    return true;
  }
};

class Apps final : public steamapi::ISteamApps
{
public:
  bool BIsDlcInstalled(uint32_t appId) override
  {
    note("BIsDlcInstalled:" + std::to_string(appId));
    for (const FakeSteamDlc &d : gConfig.dlcs)
      if (d.appId == appId) return d.installed;
    return false;
  }
  int GetDLCCount() override
  {
    note("GetDLCCount");
    return int(gConfig.dlcs.size());
  }
  bool BGetDLCDataByIndex(int index, uint32_t *appId, bool *available, char *name, int nameSize) override
  {
    note("BGetDLCDataByIndex:" + std::to_string(index) + "/" + std::to_string(nameSize));
    const FakeSteamDlc *d = dlc_at(index);
    // A failed query leaves all the outputs untouched, so the caller can't use them.
    if (!d || !d->found) return false;
    *appId = d->appId;
    *available = d->available;
    if (nameSize > 0)
    {
      // One byte is kept for the terminator: with a size of 64, a name of 100 characters is cut to
      // 63.
      const size_t n = std::min(d->name.size(), size_t(nameSize - 1));
      std::memcpy(name, d->name.data(), n);
      name[n] = '\0';
    }
    return true;
  }
};

class UserStats final : public steamapi::ISteamUserStats
{
public:
  bool SetAchievement(const char *name) override
  {
    note(std::string("SetAchievement:") + name);
    return true;
  }
  bool StoreStats() override
  {
    note("StoreStats");
    return true;
  }
};

User gUser;
Friends gFriends;
Utils gUtils;
UserStats gUserStats;
#ifndef FAKE_STEAM_WITHOUT_APPS
// Without this object the SteamApps export is left out as well, so the lookup of the symbol fails.
// That differs from an export that exists but answers null.
Apps gApps;
#endif
} // namespace

// ---- The library's exports ----

FAKE_STEAM_EXPORT bool SteamAPI_Init()
{
  note("Init");
  // Both throws come after the note, so "Init" is journaled even when the start fails. The int
  // covers a thrown value that isn't a std::exception.
  if (gConfig.init == FakeSteamConfig::INIT_THROWS) throw std::runtime_error("steam client crashed");
  if (gConfig.init == FakeSteamConfig::INIT_THROWS_OTHER) throw 7;
  return gConfig.init == FakeSteamConfig::INIT_TRUE;
}

FAKE_STEAM_EXPORT void SteamAPI_Shutdown()
{
  note("Shutdown");
}

FAKE_STEAM_EXPORT void SteamAPI_RegisterCallback(void *object, int id)
{
  // Asks the object itself through its virtual table. A wrong size is added to the journal line,
  // for example "Register:304:size 16!", so a test comparing exact lines fails on it.
  const int size = size_slot2(object);
  note("Register:" + std::to_string(id) + (size == size_of(id) ? "" : ":size " + std::to_string(size) + "!"));
  flags_of(object) |= 1;
  set_id(object, id);
  gRegistered.push_back({object, id});
}

FAKE_STEAM_EXPORT void SteamAPI_UnregisterCallback(void *object)
{
  auto it = std::find_if(gRegistered.begin(), gRegistered.end(),
                         [object](const Registered &r) { return r.object == object; });
  // An object that isn't registered, or is unregistered twice, leaves a marked line and its memory
  // is not touched.
  if (it == gRegistered.end())
  {
    note("Unregister:?!");
    return;
  }
  // The id comes from the object's memory, not from the table, so the line also shows whether it
  // survived at its offset.
  note("Unregister:" + std::to_string(id_of(object)));
  flags_of(object) &= uint8_t(~1u);
  gRegistered.erase(it);
}

FAKE_STEAM_EXPORT void SteamAPI_RunCallbacks()
{
  note("RunCallbacks");
  // Callbacks posted while these run wait for the next call, as handlers may post or unregister.
  const std::vector<FakeSteamCallback> queue = std::move(gQueue);
  // A moved-from vector has no guaranteed content, so it is emptied explicitly before handlers can
  // post to it.
  gQueue.clear();
  for (const FakeSteamCallback &c : queue)
  {
    // 8-byte aligned storage, as the library's own buffers are.
    std::vector<uint64_t> storage((size_t(size_of(c.id)) + 7) / 8 + 1);
    // The storage has a spare word: 20 bytes round up to 3 words, plus one makes 32 bytes. An id
    // of size 0 still gets a valid address.
    const std::vector<uint8_t> bytes = payload_of(c);
    std::memcpy(storage.data(), bytes.data(), bytes.size());
    // Iterates over a copy, because a handler that registers or unregisters changes gRegistered
    // and would invalidate the loop.
    const std::vector<Registered> targets = gRegistered;
    for (const Registered &r : targets)
    {
      if (r.id != c.id) continue;
      // Checks that the flag and id written at registration are still at their offsets; if not,
      // the line ends in ":layout!".
      const bool laidOut = (flags_of(r.object) & 1) && id_of(r.object) == c.id;
      note("Run:" + std::to_string(c.id) + (laidOut ? "" : ":layout!"));
      run_slot0(r.object, storage.data());
    }
  }
}

FAKE_STEAM_EXPORT steamapi::ISteamUser *SteamUser()
{
  return answers_null("SteamUser") ? nullptr : &gUser;
}

FAKE_STEAM_EXPORT steamapi::ISteamFriends *SteamFriends()
{
  return answers_null("SteamFriends") ? nullptr : &gFriends;
}

FAKE_STEAM_EXPORT steamapi::ISteamUtils *SteamUtils()
{
  return answers_null("SteamUtils") ? nullptr : &gUtils;
}

FAKE_STEAM_EXPORT steamapi::ISteamUserStats *SteamUserStats()
{
  return answers_null("SteamUserStats") ? nullptr : &gUserStats;
}

#ifndef FAKE_STEAM_WITHOUT_APPS
FAKE_STEAM_EXPORT steamapi::ISteamApps *SteamApps()
{
  return answers_null("SteamApps") ? nullptr : &gApps;
}
#endif

// ---- Controls of the tests ----

FAKE_STEAM_EXPORT void fakeSteamConfigure(const FakeSteamConfig *config)
{
  // Registrations are dropped without telling the objects, so one still registered would later be
  // journaled as "Unregister:?!". Configure only while the launcher has none registered.
  gConfig = *config;
  gJournal.clear();
  gQueue.clear();
  gRegistered.clear();
}

FAKE_STEAM_EXPORT void fakeSteamPost(const FakeSteamCallback *callback)
{
  // Only queues a copy; nothing is delivered until the next SteamAPI_RunCallbacks.
  gQueue.push_back(*callback);
}

FAKE_STEAM_EXPORT void fakeSteamJournal(std::vector<std::string> *calls)
{
  *calls = gJournal;
}

FAKE_STEAM_EXPORT int fakeSteamRegistered()
{
  return int(gRegistered.size());
}
