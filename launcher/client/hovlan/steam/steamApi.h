// Steam support of the launcher. The launcher never links the Steam client library: init loads
// libsteam_api.so at run time (beside the executable first, then through the library search path) and
// looks up every function it uses. Without the library, or when Steam does not start, the launcher is
// not running from Steam and every call below does nothing.
//
//   steamapi::init();                                   // start-up
//   steamapi::set_overlay_notification_position(1);     // notifications top right
//   ...
//   if (steamapi::get_steam_id() != 0) ...              // script: isRunningFromSteam
//   steamapi::run_callbacks();                          // script: steamApiUpdate
//   ...
//   steamapi::shutdown();                               // shutdown
//
// Everything runs on the UI thread; Steam calls the launcher's handlers only inside run_callbacks.
#pragma once

#include "engine2/osApiWrappers/mainThread.h"

#include <cstdint>

class DataBlock;

namespace steamapi
{
// Loads the library and starts Steam. On success logs the application and user identity, registers
// the launcher's callback objects, logs the DLCs and installs show_gamepad_text_input as the engine's
// text-input handler. Any failure (no library, a missing export or interface, SteamAPI_Init false or
// throwing, logged as "exception <type> (<what>) during steam init!") is logged, ends with "Running
// NOT from steam" (or the library line) and leaves nothing loaded. Does nothing while already loaded.
void init();

// Removes the engine's text-input handler; when running from Steam, unregisters and deletes the
// callback objects, forgets the DLC list and shuts Steam down; unloads the library. Idempotent.
void shutdown();

// The user's Steam id; 0 when not running from Steam.
uint64_t get_steam_id();

// Places Steam's overlay notifications: 0 top left, 1 top right, 2 bottom left, any other value bottom
// right. Returns false, doing nothing, when not running from Steam; true once Steam was told.
bool set_overlay_notification_position(int position);

// When running from Steam: lets Steam call the registered handlers on this thread, then stores pending
// achievements (store_pending_achievements).
void run_callbacks();

// Sets each pending achievement and stores the statistics, once Steam delivered valid statistics for
// the launcher's game and no request is pending; empties the pending list. The launcher itself never
// names a game, so in the launcher this stores nothing.
void store_pending_achievements();

// The engine's text-input handler (set_ime_request_handler) while running from Steam. Shows Steam's
// big-picture text input for the request (optPassw, optMultiLine, maxChars (default 512), hint);
// on_done(context, text, 1) gets the submitted text when it is dismissed, on_done(context, "", -1) when
// it is cancelled. Returns Steam's answer; false leaves nothing pending. While one input is pending a
// new one only logs the warning "IME double start prevented" and returns true.
// A request without parameters, a null on_done and a non-null context cancels that context's pending
// input without telling Steam: true when it was pending, else false.
bool show_gamepad_text_input(const DataBlock &request, ime_completion_handler_t on_done, void *context);
} // namespace steamapi
