// The agent's texts: the LOCALE table built into the program (LOCALE.csv beside this file: key, English,
// Russian), loaded in the language of the settings.
#pragma once

#include <stddef.h>

// The LOCALE bytes built into the program, or null ("Couldn't load resource %s") when there are none.
const char *agent_load_locale(size_t &size);

// Loads the texts of the settings' language (a later call replaces them); false when the table is
// missing or cannot be read. UI thread.
bool agent_init_locale();

// The text of the key in the loaded language (case-sensitive; possibly empty); for a key the table does
// not hold, the key itself, so that callers can tell a missing text by comparing with the key. The text
// stays valid until the process ends. UI thread.
const char *agent_text(const char *key);
