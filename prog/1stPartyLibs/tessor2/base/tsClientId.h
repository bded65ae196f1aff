// The client id: identifies this machine to the web services (every HTTP request, login forms, crash
// reports).
//
// The machine id of the system (machine-id(5)) must not leave the machine as it is, so the id sent is
// an application-specific derivation of it: HMAC-SHA256 keyed with the machine id over this
// application's fixed id, shaped into a version-4 GUID (the same value `systemd-id128 machine-id
// --app-specific=<application id>` prints). Without a machine id, the file system id of the
// executable's file system stands in.
#pragma once

#include <string>

// "linux_" followed by the derived GUID (lower-case, 8-4-4-4-12 hexadecimal digits), or by the
// volume name (empty here) and the executable's file system id as eight upper-case hexadecimal
// digits, or by nothing when both sources fail. Computed anew on every call; each failure is logged.
// Any thread.
std::string tsGetClientId();
