/*
 * Answers the session's proxy calls with values a test chose beforehand and keeps a text log of
 * those calls. Invoke hands out one static object whose methods log a tag first and then answer,
 * some from the configuration and others with a fixed value. The configuration and the log share
 * one mutex. Configuring also empties the log, so it has to come before the calls a test wants to
 * see.
 */
#include "fakeTenProxy.h"

#include "tessor2/session/internal/tsTencentProxy.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace
{
std::mutex gMutex;
FakeTenProxyConfig gConfig;
std::string gCalls;

void note(const std::string &call)
{
  // The mutex is not recursive, so this and config() must not be called while it is held.
  std::lock_guard<std::mutex> g(gMutex);
  gCalls += (gCalls.empty() ? "" : ",") + call;
}

FakeTenProxyConfig config()
{
  std::lock_guard<std::mutex> g(gMutex);
  return gConfig;
}

class Proxy final : public ITsTenProxy
{
public:
  int32_t getLoginInfo(void *record) override
  {
    auto *bytes = static_cast<uint8_t *>(record);
    uint32_t size = 0;
    std::memcpy(&size, bytes, 4);
    const bool prepared =
        size == TS_TENPROXY_RECORD_SIZE &&
        std::all_of(bytes + 4, bytes + TS_TENPROXY_RECORD_SIZE, [](uint8_t b) { return b == 0; });
    note(prepared ? "info" : "info!");
    const FakeTenProxyConfig c = config();
    // A configured record of four bytes or fewer copies nothing, which also keeps the subtraction
    // from wrapping; one of 10 bytes writes 6 bytes at offset 4.
    if (c.loginInfoResult && c.record.size() > 4)
      std::memcpy(bytes + 4, c.record.data() + 4, std::min(c.record.size(), TS_TENPROXY_RECORD_SIZE) - 4);
    return c.loginInfoResult;
  }
  int32_t init() override
  {
    note("init");
    return config().initResult;
  }
  int32_t reserved2() override { return note("2"), 0; }
  int32_t reserved3() override { return note("3"), 0; }
  int32_t reserved4() override { return note("4"), 0; }
  int32_t end5() override { return note("end5"), 1; }
  int32_t end6() override { return note("end6"), 1; }
  int32_t end7() override { return note("end7"), 1; }
  int32_t reserved8() override { return note("8"), 0; }
  int32_t reserved9() override { return note("9"), 0; }
  int32_t getSign(int32_t kind, void *buffer, uint32_t *length) override
  {
    auto *bytes = static_cast<uint8_t *>(buffer);
    const bool zeroed = std::all_of(bytes, bytes + *length, [](uint8_t b) { return b == 0; });
    // Logged before the length is overwritten below, so the entry shows the size the caller
    // offered.
    note("sign:" + std::to_string(kind) + "/" + std::to_string(*length) + (zeroed ? "" : "!"));
    const FakeTenProxyConfig c = config();
    if (!c.signResult) return 0;
    // The copy is bounded by the caller's length, while the reported length is set separately and
    // may differ from it.
    if (!c.cafeSign.empty())
      std::memcpy(bytes, c.cafeSign.data(), std::min<size_t>(c.cafeSign.size(), *length));
    *length = c.cafeLength;
    return 1;
  }
};

Proxy gProxy;
} // namespace

extern "C" __attribute__((visibility("default"))) void Invoke(int32_t command, ITsTenProxy **proxy)
{
  note("invoke:" + std::to_string(command));
  switch (config().proxy)
  {
  case FakeTenProxyConfig::NONE:
    *proxy = nullptr;
    break;
  case FakeTenProxyConfig::ALL_ONES:
    *proxy = reinterpret_cast<ITsTenProxy *>(~uintptr_t(0));
    break;
  case FakeTenProxyConfig::OBJECT:
    *proxy = &gProxy;
    break;
  }
}

extern "C" __attribute__((visibility("default"))) void fakeTenProxyConfigure(const FakeTenProxyConfig *c)
{
  std::lock_guard<std::mutex> g(gMutex);
  gConfig = *c;
  gCalls.clear();
}

extern "C" __attribute__((visibility("default"))) void fakeTenProxyCalls(std::string *calls)
{
  std::lock_guard<std::mutex> g(gMutex);
  *calls = gCalls;
}
