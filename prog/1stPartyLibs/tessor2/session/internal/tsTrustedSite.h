// Where the user's short-lived tokens may go: addresses opened in a browser carry a short token
// only to the deployment's own web hosts, since whoever receives it is logged in as the user.
#pragma once

#include <string_view>

// The scheme that begins the address of every trusted site.
inline constexpr std::string_view kTsTrustedScheme = "https://";

// True when the address is "https://" followed by a plain "host" or "host:port" authority (then the
// end, '/' or the path) whose host is one of the deployment's trusted web hosts
// (tsDeploymentIsTrustedWebHost). User information ("name@"), escapes, '\', '?', '#' and every other
// character a browser might read as the end of the host make it untrusted, whatever follows them.
bool tsIsTrustedSite(std::string_view address);
