/*
 * Packs event records into a binary layout and hands them to the HTTP job module for posting. init
 * builds the endpoint, whose presence is the module's "ready" state: send does nothing without it,
 * and shutdown drops it. The UDP socket is set up along the way as a check of the host and
 * outlives shutdown. The state is kept in plain globals without a lock, so the calls belong on one
 * thread.
 */
#include "gameLibs/eventLog/eventLog.h"

#include "gameLibs/httpJob/httpJob.h"

#include "engine2/kernel/debug.h"
#include "engine2/osApiWrappers/sockets.h"

#include <json/writer.h>

#include <memory>
#include <string.h>

namespace event_log
{
namespace
{
struct Endpoint
{
  std::string host;
  int httpPort = 0;
  int udpPort = 0;
  std::string userAgent;
  int timeoutSec = REQUEST_TIMEOUT_SEC;
  std::string address;
};

std::unique_ptr<Endpoint> endpoint;
std::unique_ptr<std::string> origin_text;
// Opened by init and kept until the process ends; only its connect matters.
os_socket_t udp_socket = OS_SOCKET_INVALID;

std::string socket_error_text()
{
  char buf[256];
  return os_socket_error_str(os_socket_last_error(), buf, sizeof(buf));
}

// Returns false so that init can log, clean up and leave in one statement. The error text is
// passed in as a finished string, because shutdown makes further system calls.
bool fail(const char *fmt, const std::string &arg = std::string())
{
  logerr(fmt, arg.c_str());
  shutdown();
  return false;
}

// Packs the UDP socket's close into process exit.
struct UdpSocketCloser
{
  ~UdpSocketCloser()
  {
    if (udp_socket != OS_SOCKET_INVALID) os_socket_close(udp_socket);
  }
} udp_socket_closer;
} // namespace

Packet::Packet(const char *type, const Json::Value *meta, const void *data, int size, const char *origin)
{
  G_ASSERTF(type && *type, "type && *type");
  // Works on a copy, so the caller's object stays as it was; "type" and "origin" are set
  // afterwards and replace members of the same name.
  Json::Value object = meta && meta->isObject() ? *meta : Json::Value(Json::objectValue);
  object["type"] = type ? type : "";
  if (origin) object["origin"] = origin;

  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  // The compact writer ends the text with a line feed, which the length counts.
  const std::string json = Json::writeString(builder, object) + "\n";

  const uint32_t len = uint32_t(json.size());
  const size_t dataSize = data && size > 0 ? size_t(size) : 0;
  bytes_.resize(4 + json.size() + dataSize);
  // The length is written byte by byte, lowest first, whatever the processor's byte order. For
  // type "a" without meta or origin the text {"type":"a"} and its line feed take 13 bytes, stored
  // as 0D 00 00 00; with 5 bytes of data the packet has 22.
  for (int i = 0; i < 4; i++) bytes_[i] = char((len >> (8 * i)) & 0xFF);
  memcpy(bytes_.data() + 4, json.data(), json.size());
  if (dataSize) memcpy(bytes_.data() + 4 + json.size(), data, dataSize);
}

bool init(const char *host, int http_port, int udp_port, const char *user_agent, const char *origin,
          const char *scheme)
{
  G_ASSERTF(host && user_agent, "host && user_agent");
  if (!host || !user_agent) return false;
  http_job::init();

  auto ep = std::make_unique<Endpoint>();
  ep->host = host;
  ep->httpPort = http_port;
  ep->udpPort = udp_port;
  ep->userAgent = user_agent;
  const std::string schemeText = scheme ? scheme : "";
  ep->address = schemeText + "://" + ep->host + ":" + std::to_string(http_port) + "/" + SERVICE_PATH;
  // From here on a failure has to leave through fail, or is_inited would report an endpoint that
  // was not fully set up.
  endpoint = std::move(ep);
  if (schemeText != "https" && schemeText != "http") return fail("Unknown event log scheme: %s", schemeText);

  os_sockets_init();
  // A repeated init would otherwise leak the socket of the previous one.
  if (udp_socket != OS_SOCKET_INVALID) os_socket_close(udp_socket);
  udp_socket = os_socket_open(OSAF_IPV4, OST_UDP);
  if (udp_socket == OS_SOCKET_INVALID) return fail("Could not init UDP socket: %s", socket_error_text());
  if (os_socket_set_nonblocking(udp_socket, 0, 1) != 0)
  {
    // Taken before the close, which may change the last socket error.
    const std::string err = socket_error_text();
    os_socket_close(udp_socket);
    udp_socket = OS_SOCKET_INVALID;
    return fail("Could not set UDP socket NONBLOCK: %s", err);
  }
  os_socket_addr addr;
  if (os_socket_addr_from_string(OSAF_IPV4, host, &addr, sizeof(addr)) != 0 ||
      os_socket_addr_set_port(&addr, sizeof(addr), udp_port) != 0 ||
      os_socket_connect(udp_socket, &addr, sizeof(addr)) != 0)
    return fail("Could not set or connect udp endpoint.");

  if (origin) origin_text = std::make_unique<std::string>(origin);
  return true;
}

bool is_inited()
{
  return endpoint != nullptr;
}

void send(const char *type, const void *data, int size, const Json::Value *meta)
{
  if (!endpoint) return;
  // Without an origin text an empty string is passed, not null, so the record still has an
  // "origin" member.
  Packet packet(type, meta, data, size, origin_text ? origin_text->c_str() : "");
  http_job::send_async(endpoint->address.c_str(), packet.bytes().data(), packet.size(),
                       endpoint->userAgent.c_str(), endpoint->timeoutSec, "EventLog");
}

bool wait_sent(int timeout_ms)
{
  return http_job::wait_senders(timeout_ms);
}

void shutdown()
{
  http_job::shutdown();
  // A second call stops here, so the socket layer is shut down once for an endpoint.
  if (!endpoint) return;
  origin_text.reset();
  endpoint.reset();
  os_sockets_shutdown();
}

std::string endpoint_address()
{
  return endpoint ? endpoint->address : std::string();
}
} // namespace event_log
