// Steam's big-picture text input, offered to the engine as its text-input handler.
#include "hovlan/steam/steamApi.h"

#include "hovlan/steam/internal/steamState.h"

#include "engine2/ioSys/dataBlock.h"
#include "engine2/kernel/debug.h"

#include <algorithm>
#include <mutex>
#include <string>

namespace steamapi
{
namespace
{
// The text input in progress.
struct PendingInput
{
  ime_completion_handler_t handler = nullptr;
  void *context = nullptr;
  bool active = false;
  int maxChars = 0;
};

std::mutex pendingMutex;
PendingInput pending; // guarded by pendingMutex

// Takes the pending input away, leaving none.
PendingInput take_pending()
{
  std::lock_guard<std::mutex> guard(pendingMutex);
  PendingInput taken = pending;
  pending = PendingInput{};
  return taken;
}

// The cancel form: forgets the context's pending input.
bool cancel_text_input(void *context)
{
  std::lock_guard<std::mutex> guard(pendingMutex);
  if (!pending.handler || pending.context != context) return false;
  pending = PendingInput{};
  return true;
}
} // namespace

bool show_gamepad_text_input(const DataBlock &request, ime_completion_handler_t on_done, void *context)
{
  if (request.paramCount() == 0 && !on_done && context) return cancel_text_input(context);

  const int maxChars = request.getInt("maxChars", 512);
  {
    std::lock_guard<std::mutex> guard(pendingMutex);
    if (pending.active)
    {
      logwarn("IME double start prevented");
      return true;
    }
    pending = PendingInput{on_done, context, true, maxChars};
  }

  ISteamUtils *utils = steam_utils();
  const bool shown =
      utils && utils->ShowGamepadTextInput(
                   request.getBool("optPassw", false) ? k_EGamepadTextInputModePassword
                                                      : k_EGamepadTextInputModeNormal,
                   request.getBool("optMultiLine", false) ? k_EGamepadTextInputLineModeMultipleLines
                                                          : k_EGamepadTextInputLineModeSingleLine,
                   request.getStr("hint", ""), uint32_t(maxChars), nullptr);
  // Steam refused: no dismissal will come, so nothing may stay pending (it would block every later
  // input).
  if (!shown) take_pending();
  return shown;
}

void complete_text_input(bool submitted, uint32_t length)
{
  // Taken before the handler runs, so the handler may start the next input.
  const PendingInput input = take_pending();
  if (!input.handler) return;
  if (!submitted)
  {
    input.handler(input.context, "", -1);
    return;
  }
  // Steam's length is not trusted beyond what the request allowed: at most 4 bytes a character.
  const uint64_t cap = uint64_t(std::max(input.maxChars, 0)) * 4;
  std::string text(size_t(std::min<uint64_t>(length, cap)) + 1, '\0');
  ISteamUtils *utils = steam_utils();
  if (!utils || !utils->GetEnteredGamepadTextInput(text.data(), uint32_t(text.size()))) text.assign(1, '\0');
  text.back() = '\0';
  input.handler(input.context, text.c_str(), 1);
}

void forget_text_input()
{
  take_pending();
}
} // namespace steamapi
