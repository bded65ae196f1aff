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
//   PageStarted(t pageId) -> (t generation)          a main frame got a new document (any origin)
//   Call(t generation, ay name, av args) -> (v result, a(ytav) pageCalls, b more)
//   Fetch() -> (a(ytav) pageCalls, b more)            after a Wake signal, or while more is true
//   Console(u source, u level, ay text)               no reply
//   Refused(ay address)                               a link or form that would have opened the
//                                                     address in a new window was held back; no reply
// Signal of the host: Wake() when page calls wait for the extension.
//
// Page calls made while the page waits in Call travel with its reply and run before it returns;
// the extension runs every batch at once, in order, so no call overtakes another. A batch holds at
// most MAX_BATCH_BYTES; with more set, further calls wait and the extension fetches them at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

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

// What one message carries. GDBus refuses a message whose values nest more than MAX_CONTAINERS
// containers (arrays, structs, variants) inside its body, or that is larger than 128 MiB, and closes
// the whole connection when it meets one; so every value is measured on its way out, and a part
// beyond a limit travels as undefined (a map entry or array item beyond the node or byte limit is
// left out): the value is cut, never the channel. Inside its box, a string costs one container, an
// array two per level (itself and its items' boxes), a map three (itself, its entries, their boxes).
// The node limit also bounds the work on a page value that holds cycles or shares one object many
// times over; GLib reads the children of a received array in time that grows with the square of
// their number. The launcher's values are far smaller than every limit.
inline constexpr int MAX_CONTAINERS = 64;
inline constexpr size_t MAX_NODES = 10000;
// The bytes of one value: a native's result, or all arguments of one native or page call.
inline constexpr size_t MAX_VALUE_BYTES = size_t(8) << 20;
// The page calls of one reply; a reply or fetch always holds at least one waiting call.
inline constexpr size_t MAX_BATCH_BYTES = size_t(16) << 20;
// What one node adds on the wire besides its payload (its box's signature, a length, alignment),
// counted generously.
inline constexpr size_t NODE_WIRE_BYTES = 32;

// Containers left for a value inside its box, by where it travels: an argument of Call ("av" and
// the box), a native's result (the box), an argument of a page call ("a(ytav)", its struct, "av" and
// the box).
inline constexpr int CALL_ARG_ROOM = MAX_CONTAINERS - 2;
inline constexpr int RESULT_ROOM = MAX_CONTAINERS - 1;
inline constexpr int PAGE_CALL_ARG_ROOM = MAX_CONTAINERS - 4;

// Containers a value of each kind takes inside its box before its children's boxes.
inline constexpr int STRING_CONTAINERS = 1;
inline constexpr int ARRAY_CONTAINERS = 2; // the array and its items' boxes
inline constexpr int MAP_CONTAINERS = 3;   // the array, its entry structs and their values' boxes

// The measure of one value (or of the arguments of one call) on its way to the wire, and what had to
// be left out of it.
class WireBudget
{
public:
  explicit WireBudget(size_t maxBytes = MAX_VALUE_BYTES) : maxBytes_(maxBytes) {}

  // Takes a node with that many payload bytes (a string's); false, and the part is left out, when
  // the node or byte limit would be passed.
  bool takeNode(size_t payloadBytes)
  {
    if (nodes_ >= MAX_NODES)
    {
      tooMany_ = true;
      return false;
    }
    if (!takeBytes(NODE_WIRE_BYTES + payloadBytes)) return false;
    nodes_++;
    return true;
  }

  // Takes bytes that belong to no node of their own (a map key); false when they do not fit.
  bool takeBytes(size_t n)
  {
    if (n > maxBytes_ - bytes_)
    {
      tooLarge_ = true;
      return false;
    }
    bytes_ += n;
    return true;
  }

  // Whether a value needing that many containers fits in room; notes the cut when not.
  bool fits(int room, int containers)
  {
    if (containers <= room) return true;
    tooDeep_ = true;
    return false;
  }

  // Asked before a container adds a child: true, and the cut noted, when no further node fits (the
  // container stops adding children).
  bool exhausted()
  {
    if (nodes_ >= MAX_NODES)
      tooMany_ = true;
    else if (maxBytes_ - bytes_ < NODE_WIRE_BYTES)
      tooLarge_ = true;
    else
      return false;
    return true;
  }

  size_t bytes() const { return bytes_; }
  bool cut() const { return tooDeep_ || tooLarge_ || tooMany_; }
  // What was left out, for a log line: "nested too deeply", "too large", "too many values", joined.
  std::string reason() const
  {
    std::string r;
    for (auto [hit, text] : {std::pair{tooDeep_, "nested too deeply"}, std::pair{tooLarge_, "too large"},
                             std::pair{tooMany_, "too many values"}})
      if (hit) r += (r.empty() ? "" : ", ") + std::string(text);
    return r;
  }

private:
  size_t maxBytes_;
  size_t bytes_ = 0;
  size_t nodes_ = 0;
  bool tooDeep_ = false;
  bool tooLarge_ = false;
  bool tooMany_ = false;
};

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
