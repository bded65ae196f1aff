// Requests that cannot be made as asked still end with one final report: a request thread that
// cannot be started.
#include <gtest/gtest.h>

#include "support/net/RecordingHttpCallback.h"
#include "support/net/TestHttpServer.h"
#include "support/tsLogCapture.h"
#include "support/tsThreadStartFailures.h"
#include "tessor2/http/TsHttp.h"

namespace
{

constexpr int kWaitMs = 20000;
using Events = std::vector<std::string>;

} // namespace

TEST(HttpClientSetupFailureTest, aRequestWhoseThreadCannotStartReportsOnce)
{
  TestHttpServer srv;
  ASSERT_TRUE(srv.ok());
  srv.reply("/ok", {.body = "ok"});
  TsThreadStartFailures failing([](const std::string &name)
                                { return name.find("/fail") != std::string::npos; });
  TsLogCapture log;
  TsHttp client;
  // Every second request fails to start, the others run: each hears exactly one final report.
  constexpr int kRequests = 12;
  RecordingHttpCallback cb[kRequests];
  TsHttp::RequestId ids[kRequests];
  for (int i = 0; i < kRequests; ++i) ids[i] = client.getUrl(srv.url(i % 2 ? "/fail" : "/ok"), &cb[i]);
  for (int i = 0; i < kRequests; ++i)
  {
    ASSERT_TRUE(cb[i].waitFinished(kWaitMs)) << i;
    if (i % 2)
    {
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
