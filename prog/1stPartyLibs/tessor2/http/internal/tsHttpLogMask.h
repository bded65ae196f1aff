// Masking of secrets in the HTTP client's verbose trace.
#pragma once

#include <string>
#include <string_view>

// A copy of the text in which the value of every "name=value" pair whose name looks like a token,
// password, secret or code (any case) is replaced by "***", as are the values of the headers
// Authorization, Proxy-Authorization, Cookie and Set-Cookie. A value ends at '&', ';', '#', a
// space, a tab, '\r' or '\n'.
std::string tsHttpMaskSecrets(std::string_view text);
