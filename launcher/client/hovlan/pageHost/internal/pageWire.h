// The channel between the host and the page's web process: a D-Bus peer-to-peer connection over a
// Unix socket of the host, opened by the web-process extension. Shared by both sides; no GLib here.
//
// Values travel as GVariants whose type is their tag (each boxed in a "v"), all of D-Bus's kinds:
//   undefined "y" 0   null "y" 1   boolean "b"   integer "i" (whole numbers in int32)
//   float "d"        string "ay" (UTF-8 bytes, NUL allowed)
//   array "av"       map "a(ayv)" (entries in order)   function "t" (the extension's id of it)
// A page-function call or release travels as "(ytav)": kind, function id, arguments.
//
// Methods of the host (object WIRE_PATH, interface WIRE_INTERFACE), called by the extension:
//   PageStarted(t pageId) -> (t generation)     a main frame got a new document (any origin)
//   Call(t generation, ay name, av args) -> (v result, a(ytav) pageCalls)
//   Fetch() -> (a(ytav) pageCalls)               after a Wake signal
//   Console(u source, u level, ay text)          no reply
// Signal of the host: Wake() when page calls wait for the extension.
//
// Page calls made while the page waits in Call travel with its reply and run before it returns;
// the extension runs every batch at once, in order, so no call overtakes another.
#pragma once

#include <cstddef>
#include <cstdint>

namespace page_wire
{
inline constexpr const char *WIRE_INTERFACE = "net.vornak.PageHost";
inline constexpr const char *WIRE_PATH = "/net/vornak/PageHost";

inline constexpr const char *PAGE_CALLS_TYPE = "a(ytav)";

// The two values of the "y" tag.
inline constexpr uint8_t WIRE_UNDEFINED = 0;
inline constexpr uint8_t WIRE_NULL = 1;

// Kinds of a page call.
inline constexpr uint8_t CALL_INVOKE = 0;
inline constexpr uint8_t CALL_RELEASE = 1;

// Deeper values, and values beyond this many nodes in all, travel as undefined: a page value can
// hold cycles, or share one object many times over; D-Bus takes 32 nested arrays at most (each
// level of a value is one, the message adds two); and GLib reads the children of a received array
// in time that grows with the square of their number. The launcher's values are far smaller.
inline constexpr int MAX_DEPTH = 24;
inline constexpr size_t MAX_NODES = 10000;

// Console message sources and levels as they travel (WebKit's numbers; the extension checks them).
inline constexpr unsigned CONSOLE_SOURCE_JAVASCRIPT = 0;
inline constexpr unsigned CONSOLE_SOURCE_NETWORK = 1;
inline constexpr unsigned CONSOLE_SOURCE_CONSOLE_API = 2;
inline constexpr unsigned CONSOLE_SOURCE_SECURITY = 3;
inline constexpr unsigned CONSOLE_SOURCE_OTHER = 4;
inline constexpr unsigned CONSOLE_LEVEL_INFO = 0;
inline constexpr unsigned CONSOLE_LEVEL_LOG = 1;
inline constexpr unsigned CONSOLE_LEVEL_WARNING = 2;
inline constexpr unsigned CONSOLE_LEVEL_ERROR = 3;
inline constexpr unsigned CONSOLE_LEVEL_DEBUG = 4;

// Initialisation data of the extension: "(sas)", the host's address and the URI prefixes of the
// frames that get the natives.
inline constexpr const char *INIT_DATA_TYPE = "(sas)";
} // namespace page_wire
