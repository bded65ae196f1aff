// The launcher's crash-reporting set-up as start-up, shutdown and the page call it: a recording
// stand-in until the launcher's crash reporting is in. Each call is listed (standInCalls.h).
#pragma once

#include <string>

// Arms crash reporting for the launcher (start-up, right after the dated log file is opened).
void init_crash_reporting();

// Disarms it (the end of shutdown); safe when nothing was armed.
void shutdown_crash_reporting();

// Renames the product and version that crash reports carry; an empty text leaves that field as it is
// (the page's reconfigureBreakpad).
void reconfigure_crash_product(const std::string &product, const std::string &version);
