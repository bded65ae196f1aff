// Joining a folder with a path relative to it (settings, the updater driver and the downloader).
#pragma once

#include <string>
#include <string_view>

// tsPathJoin of the two: a copy of first when second is empty; otherwise first, a '/' unless first
// is empty or already ends with a separator, then second, the whole normalised. No failure path.
std::string tsPathCombine(std::string_view first, std::string_view second);
