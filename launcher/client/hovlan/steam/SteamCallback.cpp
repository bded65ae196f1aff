/*
 * Registers four handlers with Steam and passes on what they receive: the ticket outcome and
 * overlay flag are kept in the object, while a closed text input goes straight to
 * complete_text_input.
 */
#include "hovlan/steam/internal/SteamCallback.h"

#include "hovlan/steam/internal/steamState.h"

#include "engine2/kernel/debug.h"

namespace steamapi
{
SteamCallback::SteamCallback()
{
  authTicketCallback_.Register(this, &SteamCallback::onAuthSessionTicketResponse);
  personaCallback_.Register(this, &SteamCallback::onPersonaStateChange);
  overlayCallback_.Register(this, &SteamCallback::onGameOverlayActivated);
  textInputCallback_.Register(this, &SteamCallback::onGamepadTextInputDismissed);
}

void SteamCallback::onAuthSessionTicketResponse(GetAuthSessionTicketResponse_t *param)
{
  std::lock_guard<std::recursive_mutex> guard(lock_);
  logdbg("GetAuthSessionTicketResponse : hTicket %d, result %d", param->ticket, param->result);
  // Every response is logged, but only a pending request with the same ticket changes state. The
  // state starts as FAILED, so a response without a request stops here, and so does a second one
  // for a settled ticket.
  if (ticketState_ != TicketState::PENDING || param->ticket != ticket_) return;
  ticketState_ = param->result == 1 ? TicketState::OK : TicketState::FAILED;
  if (ticketState_ == TicketState::OK) logdbg("Ticket received, sz = %d", ticketSize_);
}

void SteamCallback::onPersonaStateChange(PersonaStateChange_t * /*param*/) {}

void SteamCallback::onGameOverlayActivated(GameOverlayActivated_t *param)
{
  overlayActive_ = param->active != 0;
}

void SteamCallback::onGamepadTextInputDismissed(GamepadTextInputDismissed_t *param)
{
  // The length is in bytes, not characters.
  complete_text_input(param->submitted, param->submittedTextLength);
}
} // namespace steamapi
