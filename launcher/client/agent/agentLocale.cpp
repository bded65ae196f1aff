/*
 * Loads the built-in text table in the settings' language and looks texts up by key.
 * agent_init_locale has to run before agent_text can give translations.
 */
#include "agent/agentLocale.h"
#include "agent/agentSettings.h"

#include "engine2/coreUtil/localization/localization.h"
#include "engine2/kernel/debug.h"

// The table, generated at build time from LOCALE.csv (agentLocaleData.cpp in the build folder).
extern const unsigned char agent_locale_data[];
extern const size_t agent_locale_size;

const char *agent_load_locale(size_t &size)
{
  size = agent_locale_size;
  if (size == 0)
  {
    logdbg("Couldn't load resource %s", "LOCALE");
    return nullptr;
  }
  return reinterpret_cast<const char *>(agent_locale_data);
}

bool agent_init_locale()
{
  size_t size = 0;
  const char *data = agent_load_locale(size);
  // A missing table stops here, before the parser is called.
  return data && load_localization_csv(data, int(size), agent_settings().language().c_str());
}

const char *agent_text(const char *key)
{
  if (key && *key)
    if (const char *const *slot = get_localized_text_fast(key, false)) return *slot;
  return get_localized_text(key ? key : "");
}
