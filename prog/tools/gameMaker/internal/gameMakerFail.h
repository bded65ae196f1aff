// The failure return of the game maker's functions.
#pragma once

#include <string>

// Stores the reason in *error when error is not null and answers false, for
// `return gameMakerFail(error, "...")`.
inline bool gameMakerFail(std::string *error, const std::string &reason)
{
  if (error) *error = reason;
  return false;
}
