// Localized texts from a CSV table: one row per text key, one column per language.
//
//   load_localization_csv(bytes, size, "Russian");         // the "Russian" column
//   const char *exit = get_localized_text("menu/exit");     // its text, or the key itself when missing
//
// The table (UTF-8, cells separated by ';', rows ended by CR LF) starts with a header row whose first
// cell is ignored and whose other cells name the languages, e.g. "<ID|readonly|noverify>;<English>;
// <Russian>". A cell that begins with a double quote runs to the next double quote not followed by
// another one: inside, "" stands for one double quote and ';', CR and LF are text. In every cell the
// pairs \r, \n and \t become CR, LF and TAB; a backslash before any other character stays. Rows whose
// key cell is empty (such as ";;" group separators) add nothing. Keys hold at most 255 bytes: a longer
// key is a fatal error of the engine.
//
// One table per process. Loads and the table of missing keys are guarded by the module's lock; the
// lookups of loaded texts take none, so texts are looked up on the thread that loads them (the agent:
// its UI thread). Texts handed out stay valid until the process ends, a later load included.
#pragma once

class DataBlock;

// Reads the column of the named language (null: get_default_language()) from the CSV bytes into the
// table, replacing the texts of an earlier load. The name is first mapped by get_english_variant; a name
// without a column falls back to the default language's column, then to the first language column.
// False (logged) when a row lacks that column; the table then keeps its earlier texts.
bool load_localization_csv(const char *data, int size, const char *language);

// The slot of a loaded key's text (its value changes with later loads), or null when the table holds
// no text for the key. With case_insensitive the key is compared without letter case.
const char *const *get_localized_text_fast(const char *key, bool case_insensitive);

// The loaded text of the key (case-sensitive; it may be empty). For a key without a text, the key
// itself: a copy kept in the table of missing keys. Null only for a null key.
const char *get_localized_text(const char *key);

// The language of the user's interface, from the first non-empty variable of LANGUAGE (its first
// entry), LC_ALL, LC_MESSAGES and LANG: "TChinese" (zh_TW), "SChinese" (zh_CN), "Czech", "German",
// "Spanish", "French", "Hungarian", "Italian", "Japanese", "Korean", "Polish", "Portuguese", "Romanian",
// "Russian"; anything else (other Chinese included) "English".
const char *get_default_language();

// For "English", the configured name of the user's English: the value of "english_us" (en_US),
// "english_gb" (en_GB) or "english_other" (any other interface language) in config, "English" when
// config is null or lacks the key. Other names come back unchanged. The result lives as long as the
// name and config.
const char *get_english_variant(const char *language, const DataBlock *config);
