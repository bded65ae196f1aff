#include "hovlan/launcher/updaterPage.h"

#include <mutex>

namespace app
{
namespace
{
// Held while a call runs through the page, so that replacing the page waits for it. The host's
// invoke and release only queue, so the hold is short.
std::mutex &page_mutex()
{
  static std::mutex mutex;
  return mutex;
}

UpdaterPage &page()
{
  static UpdaterPage current;
  return current;
}
} // namespace

void set_updater_page(UpdaterPage next)
{
  std::lock_guard<std::mutex> guard(page_mutex());
  page() = std::move(next);
}

void updater_page_invoke(const ScriptValue &function, std::vector<ScriptValue> args)
{
  if (!function.isFunction()) return;
  std::lock_guard<std::mutex> guard(page_mutex());
  if (page().invoke) page().invoke(function, std::move(args));
}

void updater_page_release(const ScriptValue &function)
{
  if (!function.isFunction()) return;
  std::lock_guard<std::mutex> guard(page_mutex());
  if (page().release) page().release(function);
}
} // namespace app
