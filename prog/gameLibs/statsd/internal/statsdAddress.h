// Address parsing of the statsd client.
#pragma once

#include <netinet/in.h>

namespace statsd_internal
{
// Builds an IPv4 address from "host" or "host:port" (a name or a dotted address); the port argument
// replaces a port given in the text. A host part of 256 characters or more, a port text that is not a
// complete decimal number up to 65535, a port argument outside 0..65535 or a name that does not
// resolve gives false.
bool make_ipv4_address(const char *text, int port, sockaddr_in &out);
} // namespace statsd_internal
