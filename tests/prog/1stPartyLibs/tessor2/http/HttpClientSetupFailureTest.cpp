// Requests that cannot be made as asked still end with one final report and send nothing: a
// request thread that cannot be started, a libcurl option that cannot be set, a libcurl that
// could not be initialised or lacks TLS.
#include <gtest/gtest.h>

#include <atomic>

#include "httpWait.h"
#include "support/net/RecordingHttpCallback.h"
#include "support/net/TestHttpServer.h"
#include "support/tsLogCapture.h"
#include "support/tsThreadStartFailures.h"
#include "tessor2/http/TsHttp.h"
#include "tessor2/http/internal/tsCurlSeam.h"

namespace
{

using Events = std::vector<std::string>;

// libcurl's set-up calls with chosen failures, while in scope.
class CurlFailures
{
public:
  // The fields are static and outlast each object, so every one is reset here; otherwise a failure
  // chosen by one test would carry over into the next. The hooks capture nothing and read those
  // static fields, which lets a test change the failure while the seam is installed.
  CurlFailures()
  {
    // No libcurl option has the number 0, so nothing fails until a test picks an option.
    failingOption = CURLoption(0);
    optionError = CURLE_OK;
    initError = CURLE_OK;
    features = -1;
    cleanups = 0;
    seam_.globalInit = [](long flags)
    { return initError != CURLE_OK ? initError.load() : curl_global_init(flags); };
    // Counts the call and still forwards it, so that a real curl_global_init keeps its matching
    // cleanup.
    seam_.globalCleanup = []
    {
      ++cleanups;
      curl_global_cleanup();
    };
    seam_.features = []
    { return features >= 0 ? features.load() : int(curl_version_info(CURLVERSION_NOW)->features); };
    seam_.setoptFault = [](CURLoption o) { return o == failingOption ? optionError.load() : CURLE_OK; };
    ts_internal::set_curl_seam(&seam_);
  }
  ~CurlFailures() { ts_internal::set_curl_seam(nullptr); }

  // Atomic because request threads read these through the hooks while the test thread sets them.
  static inline std::atomic<CURLoption> failingOption;
  static inline std::atomic<CURLcode> optionError;
  static inline std::atomic<CURLcode> initError;
  static inline std::atomic<int> features; // -1: libcurl's own
  static inline std::atomic<int> cleanups;

private:
  // Handed over by address, so it has to live until the destructor uninstalls it.
  ts_internal::CurlSeam seam_;
};

} // namespace

TEST(HttpClientSetupFailureTest, aRequestWhoseThreadCannotStartReportsOnce)
{
  TestHttpServer srv;
  ASSERT_TRUE(srv.ok());
  srv.reply("/ok", {.body = "ok"});
  // Threads are named after the request's URL, so the path alone decides which ones fail to start.
  TsThreadStartFailures failing([](const std::string &name)
                                { return name.find("/fail") != std::string::npos; });
  TsLogCapture log;
  TsHttp client;
  // Every second request fails to start, the others run: each hears exactly one final report.
  constexpr int kRequests = 12;
  RecordingHttpCallback cb[kRequests];
  TsHttp::RequestId ids[kRequests];
  // Odd indexes take "/fail": 1, 3, 5, 7, 9 and 11, six of the twelve.
  for (int i = 0; i < kRequests; ++i) ids[i] = client.getUrl(srv.url(i % 2 ? "/fail" : "/ok"), &cb[i]);
  for (int i = 0; i < kRequests; ++i)
  {
    ASSERT_TRUE(cb[i].waitFinished(kWaitMs)) << i;
    if (i % 2)
    {
      // There is no "start" here: the request's thread never ran, yet the callback still gets
      // error 2 (CURLE_FAILED_INIT) and its finish.
      EXPECT_EQ(cb[i].events(), (Events{"error:2", "finish"})) << i;
      EXPECT_FALSE(client.cancel(ids[i])) << i; // already gone
    }
    else
      EXPECT_EQ(cb[i].events(), (Events{"start", "headers", "done", "finish"})) << i;
  }
  EXPECT_EQ(log.count("Couldn't start thread \"" + srv.url("/fail") + "\", error " + std::to_string(EAGAIN)),
            size_t(kRequests / 2));
  EXPECT_TRUE(srv.requests("/fail").empty());

  // Without a callback there is nobody to tell; the request is still deleted (no leak).
  client.getUrl(srv.url("/fail"), nullptr);
}

TEST(HttpClientSetupFailureTest, aRequestWhoseOptionCannotBeSetIsNotSent)
{
  TestHttpServer srv;
  ASSERT_TRUE(srv.ok());
  srv.reply("/x", {.body = "ok"});
  // Declared before the client so that it is destroyed after it: the seam stays installed for the
  // client's whole life, its libcurl cleanup included.
  CurlFailures curl;
  TsHttp client;
  struct Case
  {
    CURLoption option;
    const char *name;
    CURLcode error;
    bool post;
  } cases[] = {
      // Above all the protocol limit: without it a redirect could lead anywhere.
      {CURLOPT_PROTOCOLS_STR, "CURLOPT_PROTOCOLS_STR", CURLE_UNKNOWN_OPTION, false},
      {CURLOPT_REDIR_PROTOCOLS_STR, "CURLOPT_REDIR_PROTOCOLS_STR", CURLE_BAD_FUNCTION_ARGUMENT, false},
      {CURLOPT_SSL_VERIFYPEER, "CURLOPT_SSL_VERIFYPEER", CURLE_NOT_BUILT_IN, false},
      {CURLOPT_XFERINFOFUNCTION, "CURLOPT_XFERINFOFUNCTION", CURLE_UNKNOWN_OPTION, false},
      {CURLOPT_LOW_SPEED_TIME, "CURLOPT_LOW_SPEED_TIME", CURLE_BAD_FUNCTION_ARGUMENT, false},
      {CURLOPT_POSTFIELDS, "CURLOPT_POSTFIELDS", CURLE_OUT_OF_MEMORY, true},
  };
  for (const Case &c : cases)
  {
    // One client serves all the cases, which works because options are set anew for each request
    // and the hook looks up the failing one at that moment.
    CurlFailures::failingOption = c.option;
    CurlFailures::optionError = c.error;
    TsLogCapture log;
    RecordingHttpCallback cb;
    if (c.post)
      client.post(srv.url("/x"), {{"a", "1"}}, &cb);
    else
      client.getUrl(srv.url("/x"), &cb);
    ASSERT_TRUE(cb.waitFinished(kWaitMs)) << c.name;
    // The error reported is the injected code itself, for example "error:48" for
    // CURLE_UNKNOWN_OPTION. It comes after "start", since options are set on the running request
    // thread.
    EXPECT_EQ(cb.events(), (Events{"start", "error:" + std::to_string(c.error), "finish"})) << c.name;
    EXPECT_TRUE(log.contains(std::string("Couldn't set libcurl option ") + c.name + " for " + srv.url("/x") +
                             ": " + curl_easy_strerror(c.error)))
        << c.name;
  }
  // Checked once after the loop: not one of the cases may have reached the server.
  EXPECT_TRUE(srv.requests().empty());
}

TEST(HttpClientSetupFailureTest, aClientWithoutUsableLibcurlRefusesEveryRequest)
{
  TestHttpServer srv;
  ASSERT_TRUE(srv.ok());
  srv.reply("/x", {.body = "ok"});
  CurlFailures curl;
  struct Case
  {
    const char *name;
    CURLcode initError;
    int features;
    std::string logLine;
    int cleanups; // only a successful initialisation is released
  } cases[] = {
      {"init fails", CURLE_OUT_OF_MEMORY, -1,
       "Couldn't initialise libcurl: Out of memory (27); every request is refused", 0},
      {"no TLS", CURLE_OK, CURL_VERSION_IPV6 | CURL_VERSION_LIBZ,
       "libcurl has no TLS support; every request is refused", 1},
  };
  for (const Case &c : cases)
  {
    // Must be set before the client is constructed, because its constructor initialises libcurl
    // and checks the features; the log line is expected before any request is made.
    CurlFailures::initError = c.initError;
    CurlFailures::features = c.features;
    CurlFailures::cleanups = 0;
    TsLogCapture log;
    {
      TsHttp client;
      EXPECT_TRUE(log.contains(c.logLine)) << c.name;
      RecordingHttpCallback cb;
      client.getUrl(srv.url("/x"), &cb);
      ASSERT_TRUE(cb.waitFinished(kWaitMs)) << c.name;
      // Unlike a thread that cannot start, this refusal comes from a running request, so "start"
      // is heard first.
      EXPECT_EQ(cb.events(), (Events{"start", "error:2", "finish"})) << c.name;
      EXPECT_TRUE(log.contains("Couldn't send request to " + srv.url("/x") + ": libcurl is not usable"))
          << c.name;
    }
    // Read only after the inner block has destroyed the client. A failed initialisation leaves the
    // count at 0, while the one without TLS did succeed and must be released once.
    EXPECT_EQ(CurlFailures::cleanups.load(), c.cleanups) << c.name;
  }
  EXPECT_TRUE(srv.requests().empty());
}
