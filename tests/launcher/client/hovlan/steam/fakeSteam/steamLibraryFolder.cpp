/*
 * Replaces the library places for a scope; the search name must match no real library, so only the
 * folder counts.
 */
#include "fakeSteam/fakeSteamLibrary.h"

#include "hovlan/steam/internal/steamLibrary.h"

ScopedSteamLibraryFolder::ScopedSteamLibraryFolder(const std::string &folder)
{
  steamapi::LibraryPlaces places;
  places.folder = folder;
  places.searchName = "libsteam_api_absent.so";
  steamapi::set_library_places(places);
}

ScopedSteamLibraryFolder::~ScopedSteamLibraryFolder()
{
  steamapi::set_library_places({});
}
