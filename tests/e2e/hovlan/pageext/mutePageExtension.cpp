// A web-process extension that WebKit loads and initialises but that never reports in to the launcher:
// its entry point returns at once (built as vn_mute_pageext), or never returns (VN_EXTENSION_STUCK,
// built as vn_stuck_pageext), as an extension of another build or one stuck on something would. It
// links nothing: the entry point's arguments are not used.
#include <unistd.h>

extern "C" __attribute__((visibility("default"))) void
webkit_web_extension_initialize_with_user_data(void *, const void *)
{
#ifdef VN_EXTENSION_STUCK
  for (;;) pause();
#endif
}
