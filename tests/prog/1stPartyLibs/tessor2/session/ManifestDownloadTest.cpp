// Manifest downloads through the package master: the master names a mirror and the file's MD5, the
// session hands out the verified bytes, mirrors that fail or give other bytes are avoided on the
// next attempt ("ignore[N]"), and the master's own failures end as FAIL.
#include "sessionFixture.h"

#include "support/net/TestTempDir.h"
#include "support/net/testMd5.h"

#include <cstdio>
#include <fstream>

namespace
{
using R = Tessor2Result;
using T = Tessor2ActionType;

const char *const kTspPath = "/tsitem/get_tsp.php";
const char *const kNewerPath = "/tsitem/get_version_tsp.php";
const std::string kManifest = "d4:infod4:name4:gamee3:tspd7:project4:game7:version3:2.0ee";

class ManifestDownloadTest : public SessionTest
{
protected:
  // The master's answer: the MD5 of content and the address of a mirror path of the double.
  std::string masterAnswer(const std::string &content, const std::string &mirrorPath)
  {
    return testMd5Hex(content) + "\n" + auth.url(mirrorPath) + "\n";
  }

  ITessor2ItemProc *items() { return session->getItemProc(); }

  // The session's failure text of the type, "<none>" for none.
  std::string failureText(Tessor2ActionType type)
  {
    ITessor2String *text = session->getFailureText(type);
    const std::string copy = text ? text->text() : "<none>";
    if (text) text->release();
    return copy;
  }
};
} // namespace

TEST_F(ManifestDownloadTest, manifestComesFromTheMirrorTheMasterNames)
{
  auth.reply(kTspPath, {.body = masterAnswer(kManifest, "/mirror/game.tsp")});
  auth.reply("/mirror/game.tsp", {.body = kManifest});
  for (const char *tag : {"", "dev"})
  {
    SCOPED_TRACE(tag);
    ITessor2Binary *tsp = nullptr;
    ASSERT_EQ(*tag ? items()->getTspTag("game", tag, &tsp) : items()->getTsp("game", &tsp), R::OK);
    EXPECT_EQ(takeBytes(tsp), kManifest);
    const TestHttpRequest asked = auth.requests(kTspPath).back();
    EXPECT_EQ(asked.method, "GET");
    EXPECT_EQ(asked.param("proj"), "game");
    EXPECT_EQ(asked.params.count("tag"), 1u);
    EXPECT_EQ(asked.param("tag"), tag);
    EXPECT_EQ(asked.param("consist"), "1");
    EXPECT_EQ(asked.params.size(), 3u);
  }
  EXPECT_EQ(auth.requests("/mirror/game.tsp").size(), 2u);

  // Asynchronously the manifest is the receiver's object.
  RecordingSessionCallback cb;
  Tessor2AsyncCall call{&cb};
  ASSERT_EQ(items()->getTspAsync("game", &call), R::OK);
  ASSERT_TRUE(cb.waitDone(call.action, kWaitMs));
  EXPECT_EQ(cb.onlyResult(), R::OK);
  EXPECT_EQ(cb.completions()[0].type, T::GetTsp);
  EXPECT_NE(cb.completions()[0].thread, std::this_thread::get_id());
  EXPECT_EQ(takeBytes(static_cast<ITessor2Binary *>(cb.completions()[0].object)), kManifest);
}

TEST_F(ManifestDownloadTest, mismatchingMirrorIsAvoidedOnTheNextAttempt)
{
  auth.sequence(kTspPath, {{.body = masterAnswer(kManifest, "/bad.tsp")},
                           {.body = masterAnswer(kManifest, "/good.tsp")}});
  auth.reply("/bad.tsp", {.body = kManifest + "x"});
  auth.reply("/good.tsp", {.body = kManifest});
  ITessor2Binary *tsp = nullptr;
  ASSERT_EQ(items()->getTsp("game", &tsp), R::OK);
  EXPECT_EQ(takeBytes(tsp), kManifest);
  const std::vector<TestHttpRequest> asked = auth.requests(kTspPath);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].params.count("ignore[0]"), 0u);
  EXPECT_EQ(asked[1].param("ignore[0]"), auth.url("/bad.tsp"));
  EXPECT_EQ(asked[1].param("proj"), "game");
  EXPECT_EQ(asked[1].param("consist"), "1");
}

TEST_F(ManifestDownloadTest, manifestThatNeverMatchesEndsInAnError)
{
  // Two mirrors in turn, both serving other bytes than the master's MD5 names.
  auth.handle(kTspPath,
              [this](const TestHttpRequest &r)
              {
                return TestHttpReply{
                    .body = masterAnswer(kManifest, r.params.count("ignore[0]") ? "/b.tsp" : "/a.tsp")};
              });
  auth.reply("/a.tsp", {.body = "d3:tspdee"});
  auth.reply("/b.tsp", {.body = "d3:tspdee"});
  const size_t mark = SessionLog::mark();
  ITessor2Binary *tsp = nullptr;
  EXPECT_EQ(items()->getTsp("game", &tsp), R::FAIL);
  EXPECT_EQ(tsp, nullptr);
  // Five attempts, each a master request and a download.
  const std::vector<TestHttpRequest> asked = auth.requests(kTspPath);
  ASSERT_EQ(asked.size(), 5u);
  EXPECT_EQ(auth.requests("/a.tsp").size() + auth.requests("/b.tsp").size(), 5u);
  EXPECT_EQ(asked[1].param("ignore[0]"), auth.url("/a.tsp"));
  EXPECT_EQ(asked[1].params.count("ignore[1]"), 0u);
  for (size_t i = 2; i < asked.size(); ++i)
  {
    EXPECT_EQ(asked[i].param("ignore[0]"), auth.url("/a.tsp")) << i;
    EXPECT_EQ(asked[i].param("ignore[1]"), auth.url("/b.tsp")) << i;
  }
  EXPECT_EQ(SessionLog::count(auth.url("/a.tsp") + " hash " + testMd5Hex("d3:tspdee") + " not match hash " +
                                  testMd5Hex(kManifest),
                              mark),
            1u);
}

TEST_F(ManifestDownloadTest, packageMasterAndMirrorAnswersBecomeResults)
{
  struct Case
  {
    const char *name;
    TestHttpReply master;
    TestHttpReply mirror;
    R result;
    size_t masterRequests;
    const char *failure; // the session's failure text afterwards; null: none
  };
  const char *const unusable = "The package master's answer could not be used";
  const Case cases[] = {
      // The master names no file (its code 94).
      {"master EMPTY", {.body = "EMPTY"}, {.body = kManifest}, R::FAIL, 1, unusable},
      {"short MD5", {.body = "0123abc\n" + auth.url("/m")}, {.body = kManifest}, R::FAIL, 1, unusable},
      {"master failure",
       {.status = 500, .body = masterAnswer(kManifest, "/m")},
       {.body = kManifest},
       R::FAIL,
       1,
       "HTTP status 500"},
      // Every download fails: attempts used up (code 95).
      {"mirror failure",
       {.body = masterAnswer(kManifest, "/m")},
       {.status = 404},
       R::FAIL,
       5,
       "No mirror delivered the file intact"},
      // Verified bytes that are a status word give its code; the code tells why.
      {"mirror EMPTY", {.body = masterAnswer("EMPTY", "/m")}, {.body = "EMPTY"}, R::EMPTY, 1, nullptr},
      {"mirror NOITEM", {.body = masterAnswer("NOITEM\n", "/m")}, {.body = "NOITEM\n"}, R::EMPTY, 1, nullptr},
      {"mirror FORBIDDEN",
       {.body = masterAnswer("FORBIDDEN", "/m")},
       {.body = "FORBIDDEN"},
       R::FORBIDDEN,
       1,
       nullptr},
      // "DONE" holds no manifest: no success without one.
      {"mirror DONE", {.body = masterAnswer("DONE", "/m")}, {.body = "DONE"}, R::FAIL, 1, nullptr},
      {"mirror empty", {.body = masterAnswer("", "/m")}, {.body = ""}, R::FAIL, 1, nullptr},
  };
  size_t before = 0;
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    auth.reply(kTspPath, c.master);
    auth.reply("/m", c.mirror);
    ITessor2Binary *tsp = nullptr;
    EXPECT_EQ(items()->getTsp("game", &tsp), c.result);
    EXPECT_EQ(tsp, nullptr);
    EXPECT_EQ(auth.requests(kTspPath).size() - before, c.masterRequests);
    EXPECT_EQ(failureText(T::GetTsp), c.failure ? c.failure : "<none>");
    before = auth.requests(kTspPath).size();
  }
  // Not an authentication request: nothing goes to the failback address.
  EXPECT_TRUE(failback.requests().empty());
}

// The session tells why a manifest download failed in its transfer (the launcher shows it to the
// player); a later success of the type leaves no stale reason behind, and each type has its own.
TEST_F(ManifestDownloadTest, aFailedTransferLeavesItsReasonUntilTheNextRequestOfTheType)
{
  const char *const closedPort = "https://127.0.0.1:1/tsitem/get_tsp.php";
  auth.reply(kTspPath, {.body = masterAnswer(kManifest, "/mirror/game.tsp")});
  auth.reply("/mirror/game.tsp", {.body = kManifest});
  EXPECT_EQ(failureText(T::GetTsp), "<none>");

  ASSERT_EQ(session->setStringParam(Tessor2SessionParam::TSP_DOWNLOAD_URL, closedPort), R::OK);
  ITessor2Binary *tsp = nullptr;
  EXPECT_EQ(items()->getTsp("game", &tsp), R::FAIL);
  EXPECT_EQ(failureText(T::GetTsp), "Couldn't connect to server");
  EXPECT_EQ(failureText(T::CheckNewerTsp), "<none>");

  ASSERT_EQ(session->setStringParam(Tessor2SessionParam::TSP_DOWNLOAD_URL, nullptr), R::OK);
  ASSERT_EQ(items()->getTsp("game", &tsp), R::OK);
  EXPECT_EQ(takeBytes(tsp), kManifest);
  EXPECT_EQ(failureText(T::GetTsp), "<none>");

  // Asynchronously the reason is in place when the callback runs.
  ASSERT_EQ(session->setStringParam(Tessor2SessionParam::TSP_DOWNLOAD_URL, closedPort), R::OK);
  RecordingSessionCallback cb;
  std::string seen;
  cb.inside = [&](const SessionCompletion &c) { seen = failureText(c.type); };
  Tessor2AsyncCall call{&cb};
  ASSERT_EQ(items()->getTspAsync("game", &call), R::OK);
  ASSERT_TRUE(cb.waitDone(call.action, kWaitMs));
  EXPECT_EQ(cb.onlyResult(), R::FAIL);
  EXPECT_EQ(seen, "Couldn't connect to server");
}

TEST_F(ManifestDownloadTest, newerManifestQuerySendsTheInstalledVersion)
{
  TestTempDir dir;
  auth.reply(kNewerPath, {.body = masterAnswer(kManifest, "/newer.tsp")});
  auth.reply("/newer.tsp", {.body = kManifest});
  struct Case
  {
    const char *name;
    const char *installed; // the installed manifest's bytes; null: none
    const char *tag;
    const char *ver;
  };
  const Case cases[] = {
      {"installed", "d3:tspd7:version3:1.0ee", "dev", "1.0"},
      {"integer version", "d3:tspd7:versioni7eee", nullptr, "7"},
      {"no version", "d3:tspdee", "", ""},
      {"none installed", nullptr, nullptr, ""},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("game.tsp");
    std::remove(path.c_str());
    if (c.installed) std::ofstream(path, std::ios::binary) << c.installed;
    ITessor2Binary *tsp = nullptr;
    ASSERT_EQ(items()->checkNewerTsp(dir.path().c_str(), "game", c.tag, &tsp), R::OK);
    EXPECT_EQ(takeBytes(tsp), kManifest);
    const TestHttpRequest asked = auth.requests(kNewerPath).back();
    EXPECT_EQ(asked.param("proj"), "game");
    EXPECT_EQ(asked.params.count("tag"), 1u);
    EXPECT_EQ(asked.param("tag"), c.tag ? c.tag : "");
    EXPECT_EQ(asked.params.count("ver"), 1u);
    EXPECT_EQ(asked.param("ver"), c.ver);
    EXPECT_EQ(asked.params.size(), 3u);
  }

  // A null record waits for the result; a record gets it through the callback.
  auth.reply("/newer.tsp", {.body = "NOITEM"});
  auth.reply(kNewerPath, {.body = masterAnswer("NOITEM", "/newer.tsp")});
  EXPECT_EQ(items()->checkNewerTspAsync(dir.path().c_str(), "game", nullptr, nullptr), R::EMPTY);
  RecordingSessionCallback cb;
  Tessor2AsyncCall call{&cb};
  ASSERT_EQ(items()->checkNewerTspAsync(dir.path().c_str(), "game", "dev", &call), R::OK);
  ASSERT_TRUE(cb.waitDone(call.action, kWaitMs));
  EXPECT_EQ(cb.onlyResult(), R::EMPTY);
  EXPECT_EQ(cb.completions()[0].type, T::CheckNewerTsp);
  EXPECT_EQ(cb.completions()[0].object, nullptr);
}

// A cancel stops the fetch wherever it is, with one FAIL report and no further attempt.
TEST_F(ManifestDownloadTest, cancelStopsTheFetch)
{
  struct Case
  {
    const char *name;
    bool holdMaster; // else the mirror download is held
  };
  for (const Case c : {Case{"master held", true}, Case{"download held", false}})
  {
    SCOPED_TRACE(c.name);
    TestGate gate;
    const size_t mastersBefore = auth.requests(kTspPath).size();
    const size_t mirrorsBefore = auth.requests("/held.tsp").size();
    auth.reply(kTspPath, {.body = masterAnswer(kManifest, "/held.tsp"),
                          .gate = c.holdMaster ? std::optional<TestGate>(gate) : std::nullopt});
    auth.reply("/held.tsp",
               {.body = kManifest, .gate = c.holdMaster ? std::nullopt : std::optional<TestGate>(gate)});
    RecordingSessionCallback cb;
    Tessor2AsyncCall call{&cb};
    ASSERT_EQ(items()->getTspAsync("game", &call), R::OK);
    ASSERT_TRUE(gate.waitArrived(kWaitMs));
    call.action->cancel();
    ASSERT_TRUE(cb.waitDone(call.action, kWaitMs));
    gate.release();
    EXPECT_EQ(cb.onlyResult(), R::FAIL);
    EXPECT_EQ(cb.completions()[0].object, nullptr);
    EXPECT_EQ(auth.requests(kTspPath).size() - mastersBefore, 1u);
    EXPECT_EQ(auth.requests("/held.tsp").size() - mirrorsBefore, c.holdMaster ? 0u : 1u);
  }

  // release() stops a fetch in flight the same way.
  TestGate gate;
  auth.reply("/held.tsp", {.body = kManifest, .gate = gate});
  auth.reply(kNewerPath, {.body = masterAnswer(kManifest, "/held.tsp")});
  RecordingSessionCallback cb;
  Tessor2AsyncCall call{&cb};
  ASSERT_EQ(items()->checkNewerTspAsync("/nonexistent", "game", "", &call), R::OK);
  ASSERT_TRUE(gate.waitArrived(kWaitMs));
  const size_t mark = SessionLog::mark();
  releaseSession();
  gate.release();
  EXPECT_EQ(SessionLog::count("Action 28 is active, stop it", mark), 1u);
  EXPECT_EQ(cb.onlyResult(), R::FAIL);
}
