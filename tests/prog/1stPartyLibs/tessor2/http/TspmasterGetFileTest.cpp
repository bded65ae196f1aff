// The package-master fetch against a scripted master and mirrors on loopback.
#include <gtest/gtest.h>

#include <atomic>

#include "support/net/RecordingHttpCallback.h"
#include "support/net/TestHttpServer.h"
#include "support/net/testMd5.h"
#include "support/tsLogCapture.h"
#include "support/tsThreadStartFailures.h"
#include "tessor2/http/TspmasterGetFile.h"

namespace
{

// A fetch goes through the master and up to several mirrors.
constexpr int kFetchWaitMs = 30000;
using Events = std::vector<std::string>;

// The space after \x02 also ends the escape; a hex digit placed directly there would be read as
// part of it.
const std::string kFile = "manifest bytes \x01\x02 of the game";

// One server plays both the master and the mirrors, told apart by path. GoogleTest builds a new
// fixture for each test, so scripted replies and request records do not carry over.
class TspmasterGetFileTest : public ::testing::Test
{
protected:
  void SetUp() override { ASSERT_TRUE(srv.ok()); }

  // A master answer naming the mirror path of this server.
  std::string answer(const std::string &digest, const std::string &mirrorPath)
  {
    // The digest stands on the first line and the mirror's full URL on the second, each ended by a
    // bare line feed.
    return digest + "\n" + srv.url(mirrorPath) + "\n";
  }

  // Starts a GET fetch of the master with the given attempts and waits for the user's onFinish.
  void fetch(unsigned attempts, RecordingHttpCallback &cb, bool post = false)
  {
    // Not deleted here: a started fetch deletes itself after the user's onFinish, so f must not be
    // touched once the wait returns. The callback belongs to the test and has to outlive the
    // fetch. A failed ASSERT leaves only this helper, and the calling test goes on.
    auto *f = new TspmasterGetFile(attempts);
    ASSERT_TRUE(f->start(srv.url("/master"), {{"project", "game one"}}, &cb, post));
    ASSERT_TRUE(cb.waitFinished(kFetchWaitMs));
  }

  TestHttpServer srv;
};

} // namespace

TEST_F(TspmasterGetFileTest, successDownloadsTheMirrorFileOnce)
{
  srv.reply("/master", {.body = answer(testMd5Hex(kFile), "/mirror/file.tsp")});
  srv.reply("/mirror/file.tsp", {.body = kFile, .headers = {{"X-Mirror", "a:b"}}});
  RecordingHttpCallback cb;
  fetch(5, cb);
  // The two starts are the master request and the mirror download. Headers and done come from the
  // mirror alone; the master's answer is not passed on to the user. Entry i of urls() belongs to
  // event i, which the index checks below rely on.
  EXPECT_EQ(cb.events(), (Events{"start", "start", "headers", "done", "finish"}));
  EXPECT_EQ(cb.body(), kFile);
  EXPECT_EQ(cb.headers()["X-Mirror"], "a:b");
  auto urls = cb.urls();
  EXPECT_EQ(urls[0], srv.url("/master"));
  EXPECT_EQ(urls[1], srv.url("/mirror/file.tsp"));
  EXPECT_EQ(urls[3], srv.url("/mirror/file.tsp")); // onDone names the mirror
  auto master = srv.requests("/master");
  ASSERT_EQ(master.size(), 1u);
  EXPECT_EQ(master[0].method, "GET");
  EXPECT_EQ(master[0].target, "/master?project=game+one");
  EXPECT_EQ(srv.requests("/mirror/file.tsp").size(), 1u);
}

TEST_F(TspmasterGetFileTest, postMasterRequestSendsParametersInTheBody)
{
  srv.reply("/master", {.body = answer(testMd5Hex(kFile), "/m")});
  srv.reply("/m", {.body = kFile});
  RecordingHttpCallback cb;
  fetch(1, cb, true);
  auto master = srv.requests("/master");
  ASSERT_EQ(master.size(), 1u);
  EXPECT_EQ(master[0].method, "POST");
  EXPECT_EQ(master[0].body, "project=game+one");
  EXPECT_EQ(cb.body(), kFile);
}

TEST_F(TspmasterGetFileTest, digestMismatchAsksAgainIgnoringTheMirror)
{
  // Both answers carry the same digest, so only the content served at /bad makes the first attempt
  // fail.
  srv.sequence("/master",
               {{.body = answer(testMd5Hex(kFile), "/bad")}, {.body = answer(testMd5Hex(kFile), "/good")}});
  srv.reply("/bad", {.body = "corrupted"});
  srv.reply("/good", {.body = kFile});
  RecordingHttpCallback cb;
  TsLogCapture log;
  fetch(5, cb);
  // The starts are master, /bad, master, /good. The rejected download shows up only as a start:
  // its headers and body do not reach the user.
  EXPECT_EQ(cb.events(), (Events{"start", "start", "start", "start", "headers", "done", "finish"}));
  EXPECT_EQ(cb.body(), kFile);
  auto master = srv.requests("/master");
  ASSERT_EQ(master.size(), 2u);
  EXPECT_EQ(master[0].param("ignore[0]"), "");
  EXPECT_EQ(master[1].param("ignore[0]"), srv.url("/bad"));
  // The user's own parameters are sent again next to the added ignore entry.
  EXPECT_EQ(master[1].param("project"), "game one");
  EXPECT_TRUE(log.contains(srv.url("/bad") + " hash " + testMd5Hex("corrupted") + " not match hash " +
                           testMd5Hex(kFile)));
}

TEST_F(TspmasterGetFileTest, failingMirrorsUseUpTheAttempts)
{
  // Each master answer names a new failing mirror; the names sort opposite to their order.
  const std::vector<std::string> mirrors = {"/m-e", "/m-d", "/m-c", "/m-b", "/m-a"};
  std::atomic<int> asked{0};
  srv.handle("/master",
             [&](const TestHttpRequest &)
             {
               // The index stops at the last mirror, so a sixth request would get /m-a again and
               // fail the size check below instead of reading past the vector.
               int i = asked++;
               return TestHttpReply{.body = answer(testMd5Hex(kFile), mirrors[std::min(i, 4)])};
             });
  for (const std::string &m : mirrors) srv.reply(m, {.status = 500});
  RecordingHttpCallback cb;
  TsLogCapture log;
  fetch(5, cb);
  auto ev = cb.events();
  // Guards the size() - 2 index below, which would wrap around to a huge value on a shorter list.
  ASSERT_GE(ev.size(), 2u);
  EXPECT_EQ(ev[ev.size() - 2], "error:95");
  EXPECT_EQ(ev.back(), "finish");
  // The final error is reported under the master's URL, not under that of the last mirror.
  EXPECT_EQ(cb.urls()[ev.size() - 2], srv.url("/master"));
  // Five attempts, each with one master request and one mirror request.
  EXPECT_EQ(std::count(ev.begin(), ev.end(), "start"), 10);

  auto master = srv.requests("/master");
  ASSERT_EQ(master.size(), 5u);
  // For k = 2 the tried mirrors are /m-e and /m-d; sorted, they are expected as ignore[0] = /m-d
  // and ignore[1] = /m-e. The first request has no ignore entry.
  for (size_t k = 0; k < master.size(); ++k)
  {
    // Request k names the k mirrors tried before it, in byte order of their URLs.
    std::vector<std::string> tried(mirrors.begin(), mirrors.begin() + k);
    std::sort(tried.begin(), tried.end());
    size_t ignores = 0;
    // rfind with position 0 tests for the prefix, and the bool adds 0 or 1. Counting the entries
    // also catches surplus ones that the lookup by index would miss.
    for (const auto &[name, value] : master[k].params) ignores += name.rfind("ignore[", 0) == 0;
    EXPECT_EQ(ignores, k);
    for (size_t j = 0; j < tried.size(); ++j)
      EXPECT_EQ(master[k].param("ignore[" + std::to_string(j) + "]"), srv.url(tried[j]));
  }
  // The line is logged for the fifth failure too, although no attempt follows it.
  EXPECT_EQ(log.count("An error 22 occured (HTTP response code said error), retrying"), 5u);
}

TEST_F(TspmasterGetFileTest, unusableMasterAnswers)
{
  // An unusable first answer ends the fetch with error:94 and no mirror request, even with 5
  // attempts allowed. Once a usable answer has come, each attempt costs one mirror request, and
  // running out of attempts gives error:95.
  struct Case
  {
    const char *name;
    std::vector<std::string> answers; // in turn, the last repeating
    unsigned attempts;
    std::string finalEvent;
    size_t mirrorGets;
  } cases[] = {
      {"one line", {testMd5Hex(kFile)}, 5, "error:94", 0},
      {"crlf line ends", {testMd5Hex(kFile) + "\r\n" + srv.url("/ok") + "\r\n"}, 5, "error:94", 0},
      {"empty mirror", {testMd5Hex(kFile) + "\n\n"}, 5, "error:94", 0},
      {"short digest", {"abc\n" + srv.url("/ok")}, 5, "error:94", 0},
      {"upper-case digest never matches",
       {[]
        {
          // The mirror serves the right content, yet all 3 attempts are used: a digest in capitals
          // passes the check of the answer's form but fails the case-sensitive comparison.
          std::string d = testMd5Hex(kFile);
          std::transform(d.begin(), d.end(), d.begin(), ::toupper);
          return d;
        }() +
        "\n" + srv.url("/ok")},
       3,
       "error:95",
       3},
      // A later one-line answer reuses the digest and mirror of the earlier one.
      {"one line later", {testMd5Hex(kFile) + "\n" + srv.url("/fail"), "garbage"}, 2, "error:95", 2},
  };
  srv.reply("/ok", {.body = kFile});
  srv.reply("/fail", {.status = 503});
  for (const Case &c : cases)
  {
    TestHttpServer own; // fresh request records per case
    ASSERT_TRUE(own.ok());
    std::vector<TestHttpReply> replies;
    // Taken by value, so the table keeps its text. The replacement loop below ends only because
    // the two servers have different URLs.
    for (std::string a : c.answers)
    {
      // Point the mirror lines at this case's server.
      for (const char *path : {"/ok", "/fail"})
        for (size_t at; (at = a.find(srv.url(path))) != std::string::npos;)
          a.replace(at, srv.url(path).size(), own.url(path));
      replies.push_back({.body = a});
    }
    own.sequence("/master", replies);
    own.reply("/ok", {.body = kFile});
    own.reply("/fail", {.status = 503});
    RecordingHttpCallback cb;
    auto *f = new TspmasterGetFile(c.attempts);
    ASSERT_TRUE(f->get(own.url("/master"), {}, &cb)) << c.name;
    ASSERT_TRUE(cb.waitFinished(kFetchWaitMs)) << c.name;
    auto ev = cb.events();
    EXPECT_EQ(ev[ev.size() - 2], c.finalEvent) << c.name;
    EXPECT_EQ(own.requests("/ok").size() + own.requests("/fail").size(), c.mirrorGets) << c.name;
  }
}

TEST_F(TspmasterGetFileTest, masterFailureIsReportedWithoutRetry)
{
  RecordingHttpCallback cb;
  fetch(5, cb); // "/master" is not scripted: 404
  // Attempts are spent on failing mirrors only. An error of the master request itself goes
  // straight to the user, so 4 of the 5 attempts stay unused.
  EXPECT_EQ(cb.events(), (Events{"start", "error:22", "finish"}));
  EXPECT_EQ(srv.requests("/master").size(), 1u);
}

TEST_F(TspmasterGetFileTest, cancelDuringMirrorDownloadEndsTheFetch)
{
  TestGate gate;
  srv.reply("/master", {.body = answer(testMd5Hex(kFile), "/slow")});
  // The reply stalls after 2000 of its 100000 bytes, which keeps the download unfinished while the
  // test cancels it.
  srv.reply("/slow", {.body = std::string(100000, 's'), .stallAfter = 2000, .gate = gate});
  RecordingHttpCallback cb;
  TsLogCapture log;
  auto *f = new TspmasterGetFile(5);
  ASSERT_TRUE(f->get(srv.url("/master"), {}, &cb));
  // Cancelling before the mirror request has arrived could hit the master request instead, and the
  // second start expected below would be missing.
  ASSERT_TRUE(gate.waitArrived(kFetchWaitMs));
  EXPECT_TRUE(f->cancel()); // f stays alive until the user's onFinish
  ASSERT_TRUE(cb.waitFinished(kFetchWaitMs));
  auto ev = cb.events();
  ASSERT_EQ(ev.size(), 4u);
  // Either code is accepted; what counts is a single error followed by finish, with no done in
  // between.
  EXPECT_TRUE(ev[2] == "error:42" || ev[2] == "error:23") << ev[2];
  EXPECT_EQ(ev[3], "finish");
  // A cancelled download is not treated as a bad mirror, so the master is not asked again although
  // attempts remain.
  EXPECT_EQ(srv.requests("/master").size(), 1u);
  EXPECT_TRUE(log.contains("This tspmaster request was terminated, we'll not retry it anymore"));
  gate.release();
}

TEST_F(TspmasterGetFileTest, startIsRefusedWithoutCallbackOrWhileFetching)
{
  TestGate gate;
  // The gate holds back the master's answer, so the second get() below is certain to come while
  // the first fetch is running.
  srv.reply("/master", {.body = answer(testMd5Hex(kFile), "/m"), .gate = gate});
  srv.reply("/m", {.body = kFile});
  TsLogCapture log;
  auto *idle = new TspmasterGetFile(1);
  EXPECT_FALSE(idle->get(srv.url("/master"), {}, nullptr));
  EXPECT_TRUE(log.contains("There is no reason to download a file without callback"));
  // A refused start leaves the object with the caller, since no onFinish will come to trigger its
  // own deletion.
  delete idle;

  RecordingHttpCallback cb, other;
  auto *f = new TspmasterGetFile(1);
  ASSERT_TRUE(f->get(srv.url("/master"), {}, &cb));
  ASSERT_TRUE(gate.waitArrived(kFetchWaitMs));
  EXPECT_FALSE(f->get(srv.url("/master"), {}, &other));
  EXPECT_TRUE(log.contains("Already performing a request"));
  gate.release();
  ASSERT_TRUE(cb.waitFinished(kFetchWaitMs));
  EXPECT_EQ(cb.body(), kFile);
  // The refused call must neither report to its own callback nor disturb the running fetch, which
  // still delivers its file above.
  EXPECT_TRUE(other.events().empty());
}

TEST_F(TspmasterGetFileTest, refusedStartStillEndsWithAFinalReport)
{
  srv.reply("/master", {.body = answer(testMd5Hex(kFile), "/m")});
  srv.reply("/m", {.body = kFile});
  RecordingHttpCallback cb;
  cb.startAnswer = false;
  fetch(5, cb);
  // The start call itself still returns true, as fetch() asserts; the refusal arrives through the
  // callback, before any request reaches the server.
  EXPECT_EQ(cb.events(), (Events{"start", "error:42", "finish"}));
  EXPECT_TRUE(srv.requests().empty());
}

namespace
{
// A fetch that counts its deletions.
class CountedFetch : public TspmasterGetFile
{
public:
  CountedFetch(unsigned attempts, std::atomic<int> &deleted) : TspmasterGetFile(attempts), deleted_(deleted)
  {
  }
  // Runs when the fetch deletes itself, so the counter passed in has to outlive the object.
  ~CountedFetch() override { ++deleted_; }

private:
  std::atomic<int> &deleted_;
};
} // namespace

TEST_F(TspmasterGetFileTest, requestsThatCannotStartStillEndTheFetchOnce)
{
  srv.reply("/master", {.body = answer(testMd5Hex(kFile), "/mirror")});
  srv.reply("/mirror", {.body = kFile});
  struct Case
  {
    const char *name;
    std::string failing; // URL path whose request threads cannot start
    Events events;
    size_t masterGets;
  } cases[] = {
      // The master request fails before get() returns: its error is the fetch's final report.
      {"master", "/master", {"error:2", "finish"}, 0},
      // Each mirror download fails: every attempt asks the master again, until they are used up.
      {"mirror", "/mirror", {"start", "start", "error:95", "finish"}, 2},
  };
  for (const Case &c : cases)
  {
    // Stays in force until the end of this pass and picks the request by its thread's name, which
    // is the request's URL.
    TsThreadStartFailures failing([&](const std::string &name) { return name == srv.url(c.failing); });
    // The server is shared by both cases, so only the growth of its record counts.
    const size_t masterBefore = srv.requests("/master").size();
    // Declared before the fetch, whose destructor writes to it. The wait for onFinish can return
    // before the deletion has happened, hence the polling loop at the end.
    std::atomic<int> deleted{0};
    RecordingHttpCallback cb;
    auto *f = new CountedFetch(2, deleted);
    // get() returns true even when the master's thread cannot start; the failure is reported
    // through the callback only.
    ASSERT_TRUE(f->get(srv.url("/master"), {}, &cb)) << c.name;
    ASSERT_TRUE(cb.waitFinished(kFetchWaitMs)) << c.name;
    // In the mirror case both starts belong to the master requests of the 2 attempts, because a
    // request without a thread reports no start.
    EXPECT_EQ(cb.events(), c.events) << c.name;
    EXPECT_EQ(srv.requests("/master").size() - masterBefore, c.masterGets) << c.name;
    // Deleted right after the user's onFinish, on the thread that gave it.
    for (int i = 0; i < 500 && deleted == 0; ++i) tsSleep(10);
    // Exactly 1: a 0 would mean a leaked fetch, a 2 a double deletion.
    EXPECT_EQ(deleted.load(), 1) << c.name;
  }
}
