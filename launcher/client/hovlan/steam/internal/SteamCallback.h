// The launcher's general Steam callbacks: session tickets, persona changes, the overlay and the
// big-picture text input.
#pragma once

#include "hovlan/steam/internal/CCallback.h"

#include <cstdint>
#include <mutex>

namespace steamapi
{
class SteamCallback
{
public:
  // Registers the four callbacks (the library must be loaded).
  SteamCallback();
  // The callbacks unregister themselves.
  ~SteamCallback() = default;
  SteamCallback(const SteamCallback &) = delete;
  SteamCallback &operator=(const SteamCallback &) = delete;

  // Logs "GetAuthSessionTicketResponse : hTicket %d, result %d"; for the object's own pending ticket
  // request also records the outcome. The launcher never asks for a ticket.
  void onAuthSessionTicketResponse(GetAuthSessionTicketResponse_t *param);
  // The launcher watches no user's persona: ignored.
  void onPersonaStateChange(PersonaStateChange_t *param);
  // Remembers whether the overlay is open.
  void onGameOverlayActivated(GameOverlayActivated_t *param);
  // Completes the pending text input (complete_text_input).
  void onGamepadTextInputDismissed(GamepadTextInputDismissed_t *param);

  bool overlayActive() const { return overlayActive_; }

private:
  enum class TicketState
  {
    PENDING,
    OK,
    FAILED,
  };

  std::recursive_mutex lock_; // guards the ticket fields
  bool overlayActive_ = false;
  uint32_t ticket_ = 0;
  TicketState ticketState_ = TicketState::FAILED;
  uint32_t ticketSize_ = 0;

  CCallback<SteamCallback, GetAuthSessionTicketResponse_t> authTicketCallback_;
  CCallback<SteamCallback, PersonaStateChange_t> personaCallback_;
  CCallback<SteamCallback, GameOverlayActivated_t> overlayCallback_;
  CCallback<SteamCallback, GamepadTextInputDismissed_t> textInputCallback_;
};
} // namespace steamapi
