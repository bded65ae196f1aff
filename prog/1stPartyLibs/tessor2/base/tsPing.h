// ICMP echo test of a host: whether a peer, tracker or web host answers at all.
#pragma once

// Resolves the host to its first IPv4 address and sends ICMP echo requests (payload "tsPing" and its
// zero byte, 1500 ms to answer) until one is answered or four in a row time out. True when an echo
// reply came back. Logs "Couldn't resolve host %s; error #%d", "Couldn't open an ICMP request to %s
// error #%d", "Ping error status %d" (an ICMP error came back instead), "Couldn't ping %s due to 3
// recurring timeouts" or "Couldn't ping %s, error#%d", and always ends with "Ping to %s: %d" (host,
// 0 or 1). Uses an unprivileged ICMP socket where the system allows one (net.ipv4.ping_group_range),
// else a raw socket (needs CAP_NET_RAW). Blocks for up to about 6 s plus name resolution; re-entrant.
bool tsPingHost(const char *host);
