// The HTTP client's real failures against loopback servers, translated to result codes: the codes
// libcurl gives for certificate, TLS and time-out failures must land on their own results.
#include "tessor2/session/Tessor2Result.h"

#include "support/net/RecordingHttpCallback.h"
#include "support/net/TestCa.h"
#include "support/net/TestHttpServer.h"
#include "tessor2/http/TsHttp.h"

#include "resultPrinter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{
using R = Tessor2Result;
constexpr int kWaitMs = 20000;

class TransferErrorsTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(ca.ok());
    ASSERT_TRUE(https.ok());
    ASSERT_TRUE(plain.ok());
    https.reply("/v", {.body = "1.2.3"});
    plain.reply("/v", {.body = "1.2.3"});
  }

  // The result of one GET through the client; OK when it was answered.
  R resultOf(const std::function<void(IHttpCallback *)> &start)
  {
    RecordingHttpCallback cb;
    start(&cb);
    EXPECT_TRUE(cb.waitFinished(kWaitMs));
    std::vector<int> errors = cb.errors();
    return errors.empty() ? R::OK : tsResultFromTransferCode(errors.front());
  }
  R resultOf(const std::string &url)
  {
    return resultOf([&](IHttpCallback *cb) { client.getUrl(url, cb); });
  }

  const TestCa &ca = TestCa::shared();
  TestHttpServer https{ca};
  TestHttpServer plain;
  TsHttp client;
};
} // namespace

TEST_F(TransferErrorsTest, certificateFailuresAreCaCertErrors)
{
  // Not signed by a trusted CA.
  EXPECT_EQ(resultOf(https.url("/v")), R::SSL_CACERT);

  // Trusted CA, but issued for another host name: "*.localhost" names reach 127.0.0.1 without a
  // lookup, and the certificate names only 127.0.0.1 and localhost. libcurl reports this as 60 too.
  const std::string otherName = "https://other.localhost:" + std::to_string(https.port()) + "/v";
  client.setCaBundle("other.localhost", ca.caFile());
  EXPECT_EQ(resultOf(otherName), R::SSL_CACERT);

  client.setCaBundle("127.0.0.1", ca.caFile() + ".missing");
  EXPECT_EQ(resultOf(https.url("/v")), R::SSL_CACERT_FILE);

  client.setCaBundle("127.0.0.1", ca.caFile());
  EXPECT_EQ(resultOf(https.url("/v")), R::OK);
}

TEST_F(TransferErrorsTest, handshakeTimeoutAndStatusFailures)
{
  // A TLS client hello answered by a plain HTTP server.
  const std::string tlsToPlain = "https://127.0.0.1:" + std::to_string(plain.port()) + "/v";
  EXPECT_EQ(resultOf(tlsToPlain), R::SSL_ERROR);

  plain.reply("/late", {.body = "late", .delayMs = 5000});
  EXPECT_EQ(resultOf([&](IHttpCallback *cb) { client.getEx(plain.url("/late"), {}, 0, 1, 0, cb); }),
            R::TIMEOUT);

  plain.reply("/broken", {.status = 500, .body = "oops"});
  EXPECT_EQ(resultOf(plain.url("/broken")), R::FAIL);
}
