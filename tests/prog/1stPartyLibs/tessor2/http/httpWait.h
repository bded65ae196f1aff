// The time limit of the HTTP client tests: how long a test waits for a request to a loopback server
// to report, generous for a loaded two-core run under a sanitizer.
#pragma once

inline constexpr int kWaitMs = 20000;
