// A stand-in for the Tencent client's proxy library, built as a shared library for the session
// tests. It hands out a proxy object whose answers the test sets with fakeTenProxyConfigure, and
// records the calls the session makes.
//
//   auto configure = (FakeTenProxyConfigureFn)dlsym(lib, "fakeTenProxyConfigure");
//   FakeTenProxyConfig c;  c.record = bytes;  configure(&c);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FakeTenProxyConfig
{
  enum Proxy
  {
    NONE,     // "Invoke" stores null
    ALL_ONES, // "Invoke" stores a pointer with all bits set
    OBJECT,
  } proxy = OBJECT;
  int32_t initResult = 1;
  int32_t loginInfoResult = 1;
  int32_t signResult = 1;
  // Copied over the caller's login-information record, from offset 4 on (the size field stays).
  std::vector<uint8_t> record;
  // The cyber-cafe sign copied into the caller's buffer, and the length reported.
  std::vector<uint8_t> cafeSign;
  uint32_t cafeLength = 0;
};

using FakeTenProxyConfigureFn = void (*)(const FakeTenProxyConfig *config);
// The calls since the last configure, comma-separated: "invoke:<command>", "init", "info" (with
// "info!" when the record was not prepared as the library expects: size field 72832, all else 0),
// "sign:<kind>/<size>" (with '!' for a buffer that was not zeroed), "end7", "end6", "end5".
using FakeTenProxyCallsFn = void (*)(std::string *calls);
