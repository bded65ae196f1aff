// What the Steam client library and the launcher exchange in memory: the exported functions, the
// interface objects the launcher calls, the callback objects Steam calls back and the callback
// structures it hands them. All of it is the library's ABI as built for Linux x86-64 with GCC, which is
// not the Windows one:
//
// - Callback structures are packed to 4 bytes on Linux (8 on Windows), so a 64-bit field after a 32-bit
//   one is not padded: PersonaStateChange_t is 12 bytes (16 on Windows), UserStatsReceived_t 20 (24),
//   UserStatsStored_t 12 (16), UserAchievementStored_t 148 (152). The others do not change.
// - Virtual functions take their slots in declaration order under the Itanium C++ ABI. MSVC instead
//   groups the overloads of one name and reverses them, so on Windows the callback object's
//   Run(param, failure, call) comes before Run(param). Here it is Run(param), Run(param, failure, call),
//   GetCallbackSizeBytes.
// - Neither the callback objects nor the interfaces have a virtual destructor: one would take two
//   slots (complete and deleting destructor) and shift every slot after it. Their destructors are
//   protected and non-virtual instead, so nothing deletes them through a base pointer.
// - A 64-bit Steam id returned by value (an 8-byte trivially copyable class) comes back in a register.
//
// The interface slots follow the library's interface versions that still export the plain accessors
// (SteamUser, SteamUtils, ...). Slots the launcher never calls are placeholders named after the
// Steamworks method that sits there. Nothing here has been checked against the real library: the
// tests run against a stand-in built from this same description (tests/.../steam/fakeSteam).
//
// Everything in one header so the launcher and the stand-in cannot disagree.
#pragma once

#include <cstdint>

namespace steamapi
{
// ---- Callback structures (4-byte packing, see above) ----
#pragma pack(push, 4)

// A session ticket the user asked for is ready (or failed).
struct GetAuthSessionTicketResponse_t
{
  static constexpr int k_iCallback = 163;
  uint32_t ticket; // HAuthTicket
  int32_t result;  // EResult; 1 = OK
};

// A user's persona (name, state, ...) changed.
struct PersonaStateChange_t
{
  static constexpr int k_iCallback = 304;
  uint64_t steamId;
  int32_t changeFlags;
};

// The overlay was opened or closed.
struct GameOverlayActivated_t
{
  static constexpr int k_iCallback = 331;
  uint8_t active;
};

// The big-picture text input was closed; when submitted, the entered text's length in bytes.
struct GamepadTextInputDismissed_t
{
  static constexpr int k_iCallback = 714;
  bool submitted;
  uint32_t submittedTextLength;
};

// Statistics and achievements of a game arrived.
struct UserStatsReceived_t
{
  static constexpr int k_iCallback = 1101;
  uint64_t gameId;
  int32_t result;
  uint64_t steamIdUser;
};

// Statistics were stored.
struct UserStatsStored_t
{
  static constexpr int k_iCallback = 1102;
  uint64_t gameId;
  int32_t result;
};

// An achievement was stored (or its progress shown).
struct UserAchievementStored_t
{
  static constexpr int k_iCallback = 1103;
  uint64_t gameId;
  bool groupAchievement;
  char achievementName[128];
  uint32_t curProgress;
  uint32_t maxProgress;
};

#pragma pack(pop)

static_assert(sizeof(GetAuthSessionTicketResponse_t) == 8);
static_assert(sizeof(PersonaStateChange_t) == 12);
static_assert(sizeof(GameOverlayActivated_t) == 1);
static_assert(sizeof(GamepadTextInputDismissed_t) == 8);
static_assert(sizeof(UserStatsReceived_t) == 20);
static_assert(sizeof(UserStatsStored_t) == 12);
static_assert(sizeof(UserAchievementStored_t) == 148);

// ---- Callback object: what Steam calls ----

// The base of every callback object handed to SteamAPI_RegisterCallback. Steam reads and writes the
// two fields: on registration it sets bit 0 of flags and stores the callback id; on unregistration it
// clears the bit. Layout: vtable pointer at 0, flags at 8, callback id at 12.
class CCallbackBase
{
public:
  // Slot 0: a broadcast callback; param points at the callback structure.
  virtual void Run(void *param) = 0;
  // Slot 1: the result of an asynchronous call.
  virtual void Run(void *param, bool ioFailure, uint64_t call) = 0;
  // Slot 2: the size of the callback structure this object takes.
  virtual int GetCallbackSizeBytes() = 0;

  static constexpr uint8_t k_ECallbackFlagsRegistered = 0x01;

protected:
  CCallbackBase() = default;
  ~CCallbackBase() = default;
  CCallbackBase(const CCallbackBase &) = delete;
  CCallbackBase &operator=(const CCallbackBase &) = delete;

  uint8_t callbackFlags_ = 0; // set by Steam
  int32_t callbackId_ = 0;    // set by Steam
};

// ---- Interfaces: what the launcher calls ----

// Text-input modes of ShowGamepadTextInput.
enum : int
{
  k_EGamepadTextInputModeNormal = 0,
  k_EGamepadTextInputModePassword = 1,
  k_EGamepadTextInputLineModeSingleLine = 0,
  k_EGamepadTextInputLineModeMultipleLines = 1,
};

// Overlay notification corners of SetOverlayNotificationPosition.
enum : int
{
  k_EPositionTopLeft = 0,
  k_EPositionTopRight = 1,
  k_EPositionBottomLeft = 2,
  k_EPositionBottomRight = 3,
};

// A Steam id returned by value.
struct SteamIdValue
{
  uint64_t bits;
};

class ISteamUser
{
public:
  virtual void unused0_GetHSteamUser() {}
  virtual void unused1_BLoggedOn() {}
  virtual SteamIdValue GetSteamID() = 0; // slot 2

protected:
  ~ISteamUser() = default;
};

class ISteamFriends
{
public:
  // Slot 0. The text belongs to the library and stays valid until the next call.
  virtual const char *GetPersonaName() = 0;

protected:
  ~ISteamFriends() = default;
};

class ISteamUtils
{
public:
  virtual void unused0_GetSecondsSinceAppActive() {}
  virtual void unused1_GetSecondsSinceComputerActive() {}
  virtual void unused2_GetConnectedUniverse() {}
  virtual void unused3_GetServerRealTime() {}
  virtual void unused4_GetIPCountry() {}
  virtual void unused5_GetImageSize() {}
  virtual void unused6_GetImageRGBA() {}
  virtual void unused7_GetCSERIPPort() {}
  virtual void unused8_GetCurrentBatteryPower() {}
  virtual uint32_t GetAppID() = 0;                               // slot 9
  virtual void SetOverlayNotificationPosition(int position) = 0; // slot 10
  virtual void unused11_IsAPICallCompleted() {}
  virtual void unused12_GetAPICallFailureReason() {}
  virtual void unused13_GetAPICallResult() {}
  virtual void unused14_RunFrame() {}
  virtual void unused15_GetIPCCallCount() {}
  virtual void unused16_SetWarningMessageHook() {}
  virtual void unused17_IsOverlayEnabled() {}
  virtual void unused18_BOverlayNeedsPresent() {}
  virtual void unused19_CheckFileSignature() {}
  // Slot 20. Older interface versions take no existingText; passing null in that register is harmless
  // to them (the caller owns the argument registers on x86-64).
  virtual bool ShowGamepadTextInput(int inputMode, int lineMode, const char *description, uint32_t charMax,
                                    const char *existingText) = 0;
  virtual void unused21_GetEnteredGamepadTextLength() {}
  // Slot 22: copies the entered text (zero-terminated) into text[0..size); false when it does not fit
  // or there is none.
  virtual bool GetEnteredGamepadTextInput(char *text, uint32_t size) = 0;

protected:
  ~ISteamUtils() = default;
};

class ISteamApps
{
public:
  virtual void unused0_BIsSubscribed() {}
  virtual void unused1_BIsLowViolence() {}
  virtual void unused2_BIsCybercafe() {}
  virtual void unused3_BIsVACBanned() {}
  virtual void unused4_GetCurrentGameLanguage() {}
  virtual void unused5_GetAvailableGameLanguages() {}
  virtual void unused6_BIsSubscribedApp() {}
  virtual bool BIsDlcInstalled(uint32_t appId) = 0; // slot 7
  virtual void unused8_GetEarliestPurchaseUnixTime() {}
  virtual void unused9_BIsSubscribedFromFreeWeekend() {}
  virtual int GetDLCCount() = 0; // slot 10
  // Slot 11: the DLC at index; its name is written into name[0..nameSize).
  virtual bool BGetDLCDataByIndex(int index, uint32_t *appId, bool *available, char *name, int nameSize) = 0;

protected:
  ~ISteamApps() = default;
};

class ISteamUserStats
{
public:
  virtual void unused0_RequestCurrentStats() {}
  virtual void unused1_GetStat_int() {}
  virtual void unused2_GetStat_float() {}
  virtual void unused3_SetStat_int() {}
  virtual void unused4_SetStat_float() {}
  virtual void unused5_UpdateAvgRateStat() {}
  virtual void unused6_GetAchievement() {}
  virtual bool SetAchievement(const char *name) = 0; // slot 7
  virtual void unused8_ClearAchievement() {}
  virtual void unused9_GetAchievementAndUnlockTime() {}
  virtual bool StoreStats() = 0; // slot 10

protected:
  ~ISteamUserStats() = default;
};

// ---- Exported functions (C linkage, default calling convention) ----

using SteamAPI_Init_t = bool (*)();
using SteamAPI_Shutdown_t = void (*)();
using SteamAPI_RunCallbacks_t = void (*)();
using SteamAPI_RegisterCallback_t = void (*)(CCallbackBase *callback, int callbackId);
using SteamAPI_UnregisterCallback_t = void (*)(CCallbackBase *callback);
using SteamUser_t = ISteamUser *(*)();
using SteamFriends_t = ISteamFriends *(*)();
using SteamUtils_t = ISteamUtils *(*)();
using SteamUserStats_t = ISteamUserStats *(*)();
using SteamApps_t = ISteamApps *(*)();

// File name of the library.
inline constexpr const char kSteamLibraryName[] = "libsteam_api.so";
} // namespace steamapi
