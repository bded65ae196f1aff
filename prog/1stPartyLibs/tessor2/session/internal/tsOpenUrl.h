// Opening a web address in the user's browser from the session (an item's store page).
#pragma once

#include <string>

// True for an http or https address (scheme in any letter case) with something after "://" and no
// control character: the only addresses the session hands to the browser, so that an address a
// service sends can never name a local file or another program's scheme.
bool tsIsWebAddress(const std::string &url);

// Starts the desktop's URL opener (xdg-open, found on PATH, without a shell) with the address as its
// only argument, and reaps it in the background. False, with a log line, when the address is not a
// web address (tsIsWebAddress) or the opener cannot be started.
bool tsOpenWebAddress(const std::string &url);
