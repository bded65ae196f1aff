// The launcher's callback registration: one object per callback type and owner, registered with the
// Steam library's looked-up SteamAPI_RegisterCallback (the launcher never links the library).
//
//   class Owner { CCallback<Owner, GameOverlayActivated_t> overlay_; void onOverlay(GameOverlayActivated_t
//   *); }; overlay_.Register(this, &Owner::onOverlay);   // Steam calls onOverlay inside
//   SteamAPI_RunCallbacks
#pragma once

#include "hovlan/steam/internal/steamLibrary.h"
#include "hovlan/steam/internal/steamworksLayout.h"

namespace steamapi
{
template <class Owner, class Param> class CCallback final : public CCallbackBase
{
public:
  using Handler = void (Owner::*)(Param *);

  CCallback() = default;
  // Unregisters when Steam marked the object registered and the library is still loaded.
  ~CCallback() { unregister(); }

  // Registers owner's handler for Param's callback id. A null owner or handler is ignored; a registered
  // object is unregistered first.
  void Register(Owner *owner, Handler handler)
  {
    if (!owner || !handler) return;
    unregister();
    owner_ = owner;
    handler_ = handler;
    if (const SteamExports *e = loaded_exports()) e->registerCallback(this, Param::k_iCallback);
  }

  bool registered() const { return callbackFlags_ & k_ECallbackFlagsRegistered; }

  void Run(void *param) override { (owner_->*handler_)(static_cast<Param *>(param)); }
  void Run(void *param, bool /*ioFailure*/, uint64_t /*call*/) override
  {
    (owner_->*handler_)(static_cast<Param *>(param));
  }
  int GetCallbackSizeBytes() override { return int(sizeof(Param)); }

private:
  void unregister()
  {
    if (!registered()) return;
    if (const SteamExports *e = loaded_exports()) e->unregisterCallback(this);
  }

  Owner *owner_ = nullptr;
  Handler handler_ = nullptr;
};
} // namespace steamapi
