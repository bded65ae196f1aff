/*
 * Tests the event log client and the log tail it can attach. Packets are compared byte for byte
 * with those of a Python script, records go to a local HTTP server, and tails are read from a real
 * engine log file. A record is delivered some time after send() returns, so the tests poll the
 * captured engine log before they look at the server's requests. The code under test keeps global
 * state, which the fixtures undo in their destructors: one shuts the event log down, the other
 * closes the log files and resets the cipher table.
 */
#include "gameLibs/eventLog/eventLog.h"

#include "engine2/kernel/debug.h"
#include "prog/engine2/baseUtil/assertRecorder.h"
#include "support/engineLogCapture.h"
#include "support/net/TestHttpServer.h"
#include "support/net/TestTempDir.h"
#include "testPaths.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdio.h>
#include <thread>

namespace
{
std::string to_hex(const std::string &bytes)
{
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  // The loop variable is unsigned so that a byte such as 0xff gives the indices 15 and 15; as a
  // signed char it would be negative and index before the table.
  for (unsigned char c : bytes) hex += {digits[c >> 4], digits[c & 15]};
  return hex;
}

// The packet the Python builder makes (hex), or "" when it could not run.
std::string python_packet_hex(const std::string &type, const std::string &metaJson, const std::string &origin,
                              const std::string &data)
{
  // The output file lives in this folder, which must exist until the text has been read. The data
  // is passed as hex because a program argument cannot carry a zero byte.
  TestTempDir dir;
  const std::string out = dir.file("packet.hex");
  if (testRunProgram({"/usr/bin/python3", kEventPacketScript, type, metaJson, origin, to_hex(data)}, out) !=
      0)
    return "";
  std::ifstream in(out);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string packet_hex(const event_log::Packet &p)
{
  // The length is given explicitly: a packet holds zero bytes in its length field and would
  // otherwise be cut there.
  return to_hex(std::string(p.bytes().data(), p.bytes().size()));
}

// Polls every 5 ms and gives up after about ms of sleeping. The text is checked before the time
// limit, so even ms = 0 looks once. Only the sleeps are counted, so the real wait can be somewhat
// longer.
bool wait_for_log(const EngineLogCapture &log, const std::string &text, int ms = 10000)
{
  for (int waited = 0; !log.contains(text); waited += 5)
  {
    if (waited >= ms) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(EventLogPacketTest, bytesMatchAnIndependentBuilder)
{
  struct Case
  {
    const char *name;
    const char *metaJson; // "null": no meta object
    const char *origin;   // null: none
    // A std::string, since one case holds a zero byte and 0xff and needs its explicit length of 8.
    std::string data;
  } cases[] = {
      {"self-updater record", R"({"platform":"linux","version":"1.0.0.25","error":"error_unpack"})", "Pravel",
       "12:00 log line\nlast line\n"},
      {"no meta, no data", "null", "Pravel", ""},
      {"no origin", R"({"error":"x"})", nullptr, "d"},
      {"escaped texts", R"({"error":"quote \" slash / back \\ tab \t bell \u0007 é 😀"})", "O",
       std::string("bin\0ary\xff", 8)},
      {"meta that is not an object", "[1,2]", "Pravel", "x"},
      {"nested values", R"({"a":{"z":1,"b":[true,null]},"n":-5})", "", "x"},
  };
  for (const Case &c : cases)
  {
    Json::Value meta;
    ASSERT_TRUE(Json::Reader().parse(c.metaJson, meta)) << c.name;
    // The JSON text "null" parses to a null value and is passed as no meta object at all, while
    // "[1,2]" is passed on although it is not an object.
    event_log::Packet packet("pravel", meta.isNull() ? nullptr : &meta, c.data.data(), int(c.data.size()),
                             c.origin);
    // "-" tells the script that there is no origin, which differs from the empty origin of the
    // last case.
    const std::string expected = python_packet_hex("pravel", c.metaJson, c.origin ? c.origin : "-", c.data);
    // An empty result means the script failed. The test stops here instead of reporting a
    // misleading packet difference.
    ASSERT_FALSE(expected.empty()) << c.name;
    EXPECT_EQ(packet_hex(packet), expected) << c.name;
  }

  // The length field counts the JSON text with its line feed; the data follows it.
  Json::Value meta(Json::objectValue);
  meta["error"] = "e";
  event_log::Packet packet("t", &meta, "DATA", 4, "o");
  const std::string json = "{\"error\":\"e\",\"origin\":\"o\",\"type\":\"t\"}\n";
  const std::string bytes(packet.bytes().data(), packet.bytes().size());
  // The JSON text with its line feed has 38 characters, so the four length bytes are 38, 0, 0, 0
  // with the lowest byte first. The packet is then 4 + 38 + 4 = 46 bytes. Origin and type are
  // merged into the meta object, and the keys come out in alphabetical order.
  EXPECT_EQ(bytes, std::string(1, char(json.size())) + std::string(3, '\0') + json + "DATA");
}

class EventLogTest : public ::testing::Test
{
protected:
  // Runs after a failed ASSERT too, so no endpoint leaks into the next test. The log capture is a
  // member and is still alive during the shutdown.
  ~EventLogTest() override { event_log::shutdown(); }

  EngineLogCapture log_;
};

TEST_F(EventLogTest, recordIsPostedToTheEndpoint)
{
  TestHttpServer server;
  server.reply("/obj", {.body = "ok"});
  // Nothing is sent before the endpoint exists.
  event_log::send("pravel", "x", 1, nullptr);
  EXPECT_FALSE(event_log::is_inited());
  EXPECT_FALSE(log_.contains("sending data"));

  ASSERT_TRUE(event_log::init("127.0.0.1", server.port(), 20020, "Pravel", "Pravel", "http"));
  EXPECT_TRUE(event_log::is_inited());
  EXPECT_EQ(event_log::endpoint_address(), server.url("/obj"));
  Json::Value meta(Json::objectValue);
  meta["platform"] = "linux";
  meta["version"] = "1.0.0.25";
  meta["error"] = "error_unpack";
  const std::string tail = "line one\nline two\n";
  event_log::send("pravel", tail.data(), int(tail.size()), &meta);
  // The logged response proves that the server has taken the request; reading its list earlier
  // would race with the delivery.
  ASSERT_TRUE(wait_for_log(log_, "responded with 200: \"ok\""));

  auto requests = server.requests("/obj");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("User-Agent"), "Pravel");
  EXPECT_EQ(to_hex(requests[0].body),
            python_packet_hex("pravel", R"({"platform":"linux","version":"1.0.0.25","error":"error_unpack"})",
                              "Pravel", tail));

  // After shutdown nothing is sent any more.
  event_log::shutdown();
  EXPECT_FALSE(event_log::is_inited());
  event_log::send("pravel", "x", 1, nullptr);
  // Gives a record sent by mistake time to arrive; without the pause the count below could pass
  // too early.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(EventLogTest, endpointThatCannotBeSetUpSendsNothing)
{
  TestHttpServer server;
  struct Case
  {
    std::string host;
    const char *scheme;
    const char *error;
  } cases[] = {
      // A host part this long is refused before any name look-up.
      {std::string(300, 'h'), "http", "Could not set or connect udp endpoint."},
      {"127.0.0.1", "ftp", "Unknown event log scheme: ftp"},
  };
  for (const Case &c : cases)
  {
    // Each case must log its own error, not find the one left by the case before.
    log_.clear();
    EXPECT_FALSE(event_log::init(c.host.c_str(), server.port(), 20020, "Pravel", "Pravel", c.scheme));
    EXPECT_TRUE(log_.contains(c.error)) << c.error;
    EXPECT_FALSE(event_log::is_inited());
    event_log::send("pravel", "x", 1, nullptr);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(log_.contains("sending data"));
}

// The engine log is started in a temporary folder.
class DebugLogTextTest : public ::testing::Test
{
protected:
  ~DebugLogTextTest() override
  {
    // The files are closed before the table changes, so no open log is affected by the reset.
    close_log_files();
    unsigned char zero[128] = {};
    set_log_cipher_table(zero);
  }

  // Starts a log and writes lines until it holds at least size bytes; the file's bytes afterwards.
  std::string writeLog(const std::string &path, size_t size)
  {
    start_classic_debug_system(path.c_str(), false);
    // Every check flushes the log and reads the whole file again, so the result exceeds size by
    // less than one line.
    for (int i = 0; fileBytes().size() < size; i++) logdbg("line %d of the log", i);
    return fileBytes();
  }
  static std::string fileBytes()
  {
    flush_log_files();
    std::ifstream in(get_log_file_path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  TestTempDir dir_;
};

TEST_F(DebugLogTextTest, plainTailIsWholeCyclesFromTheEnd)
{
  struct Case
  {
    size_t logSize;
    int max;
    size_t expected; // the last bytes of the file
  } cases[] = {
      {0, 10239, 0},     {100, 10239, 0}, {127, 10239, 0},       {128, 10239, 128},
      {300, 10239, 256}, {300, 200, 128}, {20000, 10239, 10112},
  };
  start_classic_debug_system(dir_.file("plain.txt").c_str(), false);
  logdbg("start");
  // Lengths are rounded down to whole cycles of 128 bytes: 127 holds none, and 300 holds two,
  // which is 256.
  EXPECT_EQ(event_log::get_nearest_crypted_len(127), 0);
  EXPECT_EQ(event_log::get_nearest_crypted_len(300), 256);
  {
    AssertRecorder asserts;
    EXPECT_EQ(event_log::get_nearest_crypted_len(0), 0);
    ASSERT_EQ(asserts.failures.size(), 1u);
    EXPECT_EQ(asserts.failures[0].expr, "max_len > 0");
  }
  for (const Case &c : cases)
  {
    // The log's file is given exactly the case's bytes.
    std::string bytes;
    // The letters repeat every 26 bytes and 128 % 26 is 24, so a tail taken one cycle too early or
    // too late starts with another letter and fails the comparison.
    for (size_t i = 0; i < c.logSize; i++) bytes += char('a' + i % 26);
    // Lines still buffered by the engine must reach the file before it is overwritten, or they
    // could be added to the case's bytes later.
    flush_log_files();
    std::ofstream(get_log_file_path(), std::ios::binary | std::ios::trunc) << bytes;
    std::vector<char> buf(10240, 0);
    const int read = event_log::get_debug_log_text(buf.data(), c.max);
    // With 300 bytes and a limit of 200 the tail is 128 bytes; with 20000 and 10239 it is 79 * 128
    // = 10112. The test stops on a mismatch because the substr below needs read to be within the
    // file's size.
    ASSERT_EQ(size_t(read), c.expected) << c.logSize << " " << c.max;
    EXPECT_EQ(std::string(buf.data(), read), bytes.substr(bytes.size() - read)) << c.logSize;
  }
}

TEST_F(DebugLogTextTest, theTailIsReadFromTheLogAsItsFolderIsNamed)
{
  // "Back\\Slash" is one folder; "Back/Slash" holds another log of the same name.
  std::filesystem::create_directories(dir_.file("Back\\Slash"));
  std::filesystem::create_directories(dir_.file("Back/Slash"));
  std::ofstream(dir_.file("Back/Slash/log.txt"), std::ios::binary) << std::string(256, 'x');
  start_classic_debug_system(dir_.file("Back\\Slash/log.txt").c_str(), false);
  logdbg("start");
  // The backslash has to survive in the engine's path; on this platform it is an ordinary
  // character of a folder name.
  ASSERT_EQ(std::string(get_log_file_path()), dir_.file("Back\\Slash/log.txt"));
  flush_log_files();
  std::ofstream(get_log_file_path(), std::ios::binary | std::ios::trunc) << std::string(256, 'o');
  std::vector<char> buf(1024, 0);
  const int read = event_log::get_debug_log_text(buf.data(), 1000);
  // The two logs are filled with different letters, so reading the wrong folder gives 'x'. A
  // negative result is treated as empty instead of becoming a huge length.
  EXPECT_EQ(std::string(buf.data(), size_t(read > 0 ? read : 0)), std::string(256, 'o'));
}

TEST_F(DebugLogTextTest, enciphredTailCanBeDecipheredOnItsOwn)
{
  unsigned char table[128];
  // The factor is odd, so all 128 entries differ and deciphering from a wrong position in the
  // cycle gives wrong text.
  for (int i = 0; i < 128; i++) table[i] = (unsigned char)(i * 37 + 11);
  set_log_cipher_table(table);
  const std::string bytes = writeLog(dir_.file("ciphered/#"), 1000);
  // If the file ended on a cycle boundary, whole cycles counted from its end would be aligned
  // anyway and the test would prove nothing.
  ASSERT_NE(bytes.size() % 128, 0u);
  std::vector<char> buf(10240, 0);
  const int read = event_log::get_debug_log_text(buf.data(), 500);
  // Not above the limit, and the same remainder as the file: the tail starts at a cycle boundary.
  ASSERT_GT(read, 500 - 128);
  // A file of 1010 bytes, for example, has remainder 114; the longest tail within 500 with that
  // remainder is 114 + 3 * 128 = 498, which starts at byte 512.
  ASSERT_LE(read, 500);
  EXPECT_EQ((bytes.size() - size_t(read)) % 128, 0u);
  std::string plain;
  // The index starts at 0 for the tail itself, as for a reader who has only the tail; the whole
  // file is deciphered below for comparison.
  for (int i = 0; i < read; i++) plain += char(buf[i] ^ table[i % 128]);
  std::string whole;
  for (size_t i = 0; i < bytes.size(); i++) whole += char(bytes[i] ^ table[i % 128]);
  EXPECT_EQ(plain, whole.substr(whole.size() - read));
}

} // namespace
