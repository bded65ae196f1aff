// The localization table: key ids through a djb2 hash map, the texts of the loaded language packed in
// one block, and the table of keys asked for but not found.
#include "engine2/coreUtil/localization/localization.h"
#include "engine2/coreUtil/localization/internal/localizationCsv.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace localization_detail;

namespace
{
constexpr unsigned BUCKETS = 1024;

// Key -> id in 1024 buckets (djb2 of the key), each a sorted array.
class KeyMap
{
public:
  int find(const char *key) const
  {
    const auto &bucket = buckets_[localization_hash(key) % BUCKETS];
    auto it = std::lower_bound(bucket.begin(), bucket.end(), key,
                               [](const Entry &e, const char *k) { return e.key < k; });
    return it != bucket.end() && it->key == key ? it->id : -1;
  }
  // The key's id; a new key gets `id`.
  int add(const std::string &key, int id)
  {
    auto &bucket = buckets_[localization_hash(key.c_str()) % BUCKETS];
    auto it = std::lower_bound(bucket.begin(), bucket.end(), key,
                               [](const Entry &e, const std::string &k) { return e.key < k; });
    if (it != bucket.end() && it->key == key) return it->id;
    bucket.insert(it, Entry{key, id});
    return id;
  }

private:
  struct Entry
  {
    std::string key;
    int id;
  };
  std::vector<Entry> buckets_[BUCKETS];
};

std::string lower_case(const std::string &s)
{
  std::string out(s);
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

struct Table
{
  KeyMap keys;
  KeyMap lowerKeys; // lower-cased keys; the first key of each spelling wins
  int keyCount = 0;
  // Per id the text of the loaded language, or null; slots never move.
  std::deque<const char *> texts;
  // The packed texts of every load: earlier blocks stay, so texts handed out remain valid.
  std::vector<std::unique_ptr<char[]>> blocks;

  // Keys asked for but not found, with a copy of each.
  std::map<std::string, int> missing;
  std::deque<std::string> missingCopies;
};

std::mutex &module_lock()
{
  static std::mutex lock;
  return lock;
}

// Created on first use; never freed, so that the texts handed out stay valid until the process ends.
Table *table = nullptr;

int hash_add(Table &t, const std::string &key)
{
  int id = t.keys.add(key, t.keyCount);
  if (id == t.keyCount)
  {
    t.keyCount++;
    t.texts.push_back(nullptr);
    t.lowerKeys.add(lower_case(key), id);
  }
  return id;
}

// Replaces the texts with those of the rows (a later row of a key wins), packed into one block.
void commit(Table &t, const std::vector<std::pair<std::string, std::string>> &rows)
{
  std::vector<const std::string *> byId;
  for (const auto &row : rows)
  {
    int id = hash_add(t, row.first);
    if (size_t(id) >= byId.size()) byId.resize(size_t(id) + 1, nullptr);
    byId[size_t(id)] = &row.second;
  }
  size_t total = 0;
  for (const std::string *text : byId)
    if (text) total += text->size() + 1;
  std::unique_ptr<char[]> block(new char[total ? total : 1]);
  char *at = block.get();
  std::fill(t.texts.begin(), t.texts.end(), nullptr);
  for (size_t id = 0; id < byId.size(); id++)
  {
    if (!byId[id]) continue;
    std::copy(byId[id]->begin(), byId[id]->end(), at);
    at[byId[id]->size()] = 0;
    t.texts[id] = at;
    at += byId[id]->size() + 1;
  }
  t.blocks.push_back(std::move(block));
}
} // namespace

bool load_localization_csv(const char *data, int size, const char *language)
{
  std::lock_guard<std::mutex> guard(module_lock());
  if (!table) table = new Table;
  const char *name = get_english_variant(language ? language : get_default_language(), nullptr);
  int column = localization_read_csv_header(data, size, name);
  if (column < 0) column = localization_read_csv_header(data, size, get_default_language());
  if (column < 0) column = 0;
  std::vector<std::pair<std::string, std::string>> rows;
  if (!localization_read_csv_rows(data, size, column, rows)) return false;
  commit(*table, rows);
  return true;
}

const char *const *get_localized_text_fast(const char *key, bool case_insensitive)
{
  if (!key || !table) return nullptr;
  int id = case_insensitive ? table->lowerKeys.find(lower_case(key).c_str()) : table->keys.find(key);
  return id >= 0 && table->texts[size_t(id)] ? &table->texts[size_t(id)] : nullptr;
}

const char *get_localized_text(const char *key)
{
  if (!key) return nullptr;
  if (const char *const *slot = get_localized_text_fast(key, false)) return *slot;
  std::lock_guard<std::mutex> guard(module_lock());
  if (!table) table = new Table;
  Table &t = *table;
  auto it = t.missing.find(key);
  if (it == t.missing.end())
  {
    it = t.missing.emplace(key, int(t.missingCopies.size())).first;
    t.missingCopies.emplace_back(key);
  }
  return t.missingCopies[size_t(it->second)].c_str();
}
