// The user's interface language, from the locale variables of the environment.
#include "engine2/coreUtil/localization/localization.h"

#include "engine2/ioSys/dataBlock.h"

#include <stdlib.h>
#include <string.h>

#include <string>

namespace
{
struct UiLanguage
{
  std::string code;   // "ru", "zh", ... in lower case; empty when unknown
  std::string region; // "TW", "US", ... as written
};

// The first non-empty of LANGUAGE (its first entry), LC_ALL, LC_MESSAGES and LANG, split as
// "ll[_RR][.codeset][@modifier]".
UiLanguage ui_language()
{
  std::string value;
  for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
  {
    const char *v = getenv(name);
    if (!v || !*v) continue;
    value = v;
    // A list such as "ru:en" keeps "ru"; a leading colon leaves nothing, so the next variable is
    // tried.
    value = value.substr(0, value.find(':'));
    if (!value.empty()) break;
  }
  UiLanguage ui;
  size_t i = 0;
  // "pt_BR.UTF-8" gives code "pt" and region "BR"; "de@euro" gives "de" and no region.
  while (i < value.size() && value[i] != '_' && value[i] != '.' && value[i] != '@')
    ui.code += char(value[i] >= 'A' && value[i] <= 'Z' ? value[i] - 'A' + 'a' : value[i]), i++;
  if (i < value.size() && value[i] == '_')
    for (i++; i < value.size() && value[i] != '.' && value[i] != '@'; i++) ui.region += value[i];
  return ui;
}
} // namespace

const char *get_default_language()
{
  static const struct
  {
    const char *code;
    const char *name;
  } names[] = {
      {"cs", "Czech"},     {"de", "German"},     {"es", "Spanish"},  {"fr", "French"},
      {"hu", "Hungarian"}, {"it", "Italian"},    {"ja", "Japanese"}, {"ko", "Korean"},
      {"pl", "Polish"},    {"pt", "Portuguese"}, {"ro", "Romanian"}, {"ru", "Russian"},
  };
  // The environment is read again on each call, so a changed variable shows in the next result.
  const UiLanguage ui = ui_language();
  // Chinese is settled by region before the table, which has no "zh": "zh_HK" gives English. The
  // region must be in capitals, since its case is kept as written.
  if (ui.code == "zh") return ui.region == "TW" ? "TChinese" : ui.region == "CN" ? "SChinese" : "English";
  for (const auto &n : names)
    if (ui.code == n.code) return n.name;
  return "English";
}

const char *get_english_variant(const char *language, const DataBlock *config)
{
  // Names other than exactly "English", null included, pass through without a look at the
  // environment.
  if (!language || strcmp(language, "English") != 0) return language;
  const UiLanguage ui = ui_language();
  // The region counts only under "en": "en_AU" and "de_US" both pick "english_other".
  const char *key = ui.code != "en"     ? "english_other"
                    : ui.region == "US" ? "english_us"
                    : ui.region == "GB" ? "english_gb"
                                        : "english_other";
  return config ? config->getStr(key, "English") : "English";
}
