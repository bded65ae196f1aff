#include "hovlan/standIns/standInCalls.h"

#include "engine2/kernel/debug.h"

#include <atomic>
#include <map>
#include <mutex>

namespace
{
struct Record
{
  std::mutex mutex;
  std::vector<std::string> calls;
  std::map<std::string, unsigned> counts;
};

Record &record()
{
  // Built on first use, so a call made during static initialisation finds it ready.
  static Record r;
  return r;
}

std::atomic<uint64_t> steam_id{0};
} // namespace

void record_stand_in_call(const std::string &name, const std::string &text, StandInRecord how)
{
  {
    Record &r = record();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.counts[name]++;
    if (how == StandInRecord::Listed) r.calls.push_back(text);
  }
  // Logged after the inner block has released the mutex, so a slow log does not hold up other
  // threads.
  if (how == StandInRecord::Listed) logdbg("Stand-in call: %s", text.c_str());
}

std::vector<std::string> stand_in_calls()
{
  Record &r = record();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.calls;
}

unsigned stand_in_call_count(const std::string &name)
{
  Record &r = record();
  std::lock_guard<std::mutex> lock(r.mutex);
  // find, unlike operator[], adds no entry for an unknown name.
  auto it = r.counts.find(name);
  return it == r.counts.end() ? 0 : it->second;
}

void clear_stand_in_calls()
{
  Record &r = record();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.calls.clear();
  r.counts.clear();
}

void set_stand_in_steam_id(uint64_t id)
{
  steam_id = id;
}

uint64_t stand_in_steam_id()
{
  return steam_id;
}
