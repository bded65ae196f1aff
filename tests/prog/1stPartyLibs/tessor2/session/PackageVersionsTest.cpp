// Version queries of packages: the check against the installed manifest, the service's version text,
// the installed version answered locally, and the asynchronous check as the tray agent runs it.
#include "sessionFixture.h"

#include "support/net/TestTempDir.h"

#include <fstream>
#include <functional>
#include <memory>

namespace
{
using R = Tessor2Result;
using T = Tessor2ActionType;

const char *const kVersionPath = "/tsitem/get_version.php";

// An installed manifest with the given bencoded "tsp" dictionary body ("7:version5:1.2.3").
void writeManifest(const std::string &path, const std::string &tspBody)
{
  std::ofstream(path, std::ios::binary) << "d4:infod4:name4:gamee3:tspd" << tspBody << "ee";
}
} // namespace

TEST_F(SessionTest, versionCheckComparesWithTheInstalledManifest)
{
  TestTempDir dir;
  writeManifest(dir.file("game.tsp"), "7:project4:game7:version5:1.2.3");
  ITessor2ItemProc *items = session->getItemProc();
  struct Case
  {
    TestHttpReply reply;
    R result;
    bool differs; // when OK
  };
  const Case cases[] = {
      {{.body = "1.2.3"}, R::OK, false},
      // The service ends its line; the line end is no part of the version.
      {{.body = "1.2.3\r\n"}, R::OK, false},
      {{.body = "1.2.4"}, R::OK, true},
      {{.body = " 1.2.3"}, R::OK, true},
      {{.body = "DONE"}, R::OK, true},
      {{.body = ""}, R::OK, true},
      {{.body = "FORBIDDEN"}, R::FORBIDDEN, false},
      {{.body = "EMPTY"}, R::EMPTY, false},
      {{.body = "NOITEM"}, R::EMPTY, false},
      {{.body = "ERROR: no such project"}, R::FAIL, false},
      {{.status = 500, .body = "1.2.3"}, R::FAIL, false},
  };
  for (const Case &c : cases)
    for (const char *tag : {"", "dev"})
    {
      SCOPED_TRACE(c.reply.body + " / " + std::to_string(c.reply.status) + " tag " + tag);
      auth.reply(kVersionPath, c.reply);
      // The out value is written only on OK.
      bool differs = !c.differs;
      const R result = *tag ? items->checkVersionTag(dir.path().c_str(), "game", tag, &differs)
                            : items->checkVersion(dir.path().c_str(), "game", &differs);
      EXPECT_EQ(result, c.result);
      EXPECT_EQ(differs, c.result == R::OK ? c.differs : !c.differs);
      const TestHttpRequest sent = auth.requests(kVersionPath).back();
      EXPECT_EQ(sent.method, "GET");
      EXPECT_EQ(sent.param("proj"), "game");
      // The tag goes even when empty.
      EXPECT_EQ(sent.params.count("tag"), 1u);
      EXPECT_EQ(sent.param("tag"), tag);
      EXPECT_EQ(sent.params.size(), 2u);
    }
  EXPECT_TRUE(failback.requests().empty());
}

// Why a version check got no answer, as the session tells it (the launcher's page shows it): the HTTP
// status the package master answered with, or the transfer's own failure; nothing once one is answered.
TEST_F(SessionTest, aFailedVersionCheckNamesTheStatusItGot)
{
  TestTempDir dir;
  writeManifest(dir.file("game.tsp"), "7:project4:game7:version5:1.2.3");
  ITessor2ItemProc *items = session->getItemProc();
  const auto failureText = [&]
  {
    ITessor2String *text = session->getFailureText(T::CheckVersion);
    const std::string copy = text ? text->text() : "<none>";
    if (text) text->release();
    return copy;
  };
  struct Case
  {
    const char *name;
    std::function<void()> serve;
    R result;
    std::string failure;
  };
  const Case cases[] = {
      {"server error", [&] { auth.reply(kVersionPath, {.status = 500, .body = "1.2.3"}); }, R::FAIL, "HTTP status 500"},
      {"not found", [&] { auth.reply(kVersionPath, {.status = 404}); }, R::FAIL, "HTTP status 404"},
      {"unavailable", [&] { auth.reply(kVersionPath, {.status = 503, .body = "later"}); }, R::FAIL,
       "HTTP status 503"},
      {"answered", [&] { auth.reply(kVersionPath, {.body = "1.2.3"}); }, R::OK, "<none>"},
      {"refused",
       [&]
       {
         ASSERT_EQ(session->setStringParam(Tessor2SessionParam::GAME_VERSION_URL, "https://127.0.0.1:1/v"), R::OK);
       },
       R::FAIL, "Couldn't connect to server"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    c.serve();
    bool differs = false;
    EXPECT_EQ(items->checkVersion(dir.path().c_str(), "game", &differs), c.result);
    EXPECT_EQ(failureText(), c.failure);
  }
}

TEST_F(SessionTest, installedVersionText)
{
  TestTempDir dir;
  ITessor2ItemProc *items = session->getItemProc();
  auth.reply(kVersionPath, {.body = "5"});
  struct Case
  {
    const char *name;
    std::string content; // null-free manifest bytes, or a "tsp" body when tspBody
    bool tspBody;
    const char *version; // the installed version text; "" when there is none
  };
  const Case cases[] = {
      {"text", "7:version2:42", true, "42"},       {"integer", "7:versioni5e", true, "5"},
      {"no version", "7:project4:game", true, ""}, {"no tsp", "d4:infod4:name4:gameee", false, ""},
      {"not bencode", "version 5", false, ""},     {"empty", "", false, ""},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("game.tsp");
    if (c.tspBody)
      writeManifest(path, c.content);
    else
      std::ofstream(path, std::ios::binary) << c.content;
    ITessor2Binary *version = nullptr;
    const R local = items->getTspVersion(dir.path().c_str(), "game", &version);
    if (*c.version)
    {
      EXPECT_EQ(local, R::OK);
      ASSERT_NE(version, nullptr);
      // The text's bytes only, no terminating zero.
      EXPECT_EQ(version->size(), std::string(c.version).size());
      EXPECT_EQ(takeBytes(version), c.version);
    }
    else
    {
      EXPECT_EQ(local, R::NOT_FOUND);
      EXPECT_EQ(version, nullptr);
    }
    // The check compares with the same text: "5" is current only for the integer 5.
    bool differs = false;
    ASSERT_EQ(items->checkVersion(dir.path().c_str(), "game", &differs), R::OK);
    EXPECT_EQ(differs, std::string(c.version) != "5");
  }

  // Asynchronously the local answer arrives before the operation returns, on the calling thread.
  writeManifest(dir.file("game.tsp"), "7:version3:7.0");
  RecordingSessionCallback cb;
  Tessor2AsyncCall call{&cb};
  ASSERT_EQ(items->getTspVersionAsync(dir.path().c_str(), "game", &call), R::OK);
  ASSERT_EQ(cb.completions().size(), 1u);
  EXPECT_EQ(cb.completions()[0].type, T::GetTspVersion);
  EXPECT_EQ(cb.completions()[0].thread, std::this_thread::get_id());
  EXPECT_EQ(takeBytes(static_cast<ITessor2Binary *>(cb.completions()[0].object)), "7.0");
  EXPECT_EQ(auth.requests(kVersionPath).size(), std::size(cases));
}

TEST_F(SessionTest, serviceVersionText)
{
  ITessor2ItemProc *items = session->getItemProc();
  struct Case
  {
    TestHttpReply reply;
    R result;
    const char *version; // when OK
  };
  const Case cases[] = {
      {{.body = "2.0.1"}, R::OK, "2.0.1"},
      // The whole answer is the text.
      {{.body = "2.0.1\n"}, R::OK, "2.0.1\n"},
      {{.body = "DONE"}, R::OK, ""},
      {{.body = ""}, R::OK, ""},
      {{.body = "EMPTY"}, R::EMPTY, nullptr},
      {{.body = "FORBIDDEN"}, R::FORBIDDEN, nullptr},
      {{.body = "LOGINERROR"}, R::WRONG_LOGIN, nullptr},
      {{.status = 404}, R::FAIL, nullptr},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.reply.body + " / " + std::to_string(c.reply.status));
    auth.reply(kVersionPath, c.reply);
    ITessor2String *version = nullptr;
    EXPECT_EQ(items->getVersion("game", nullptr, &version), c.result);
    if (c.version)
      EXPECT_EQ(takeText(version), c.version);
    else
      EXPECT_EQ(version, nullptr);
  }

  // Unlike the check, an empty tag sends no "tag" field.
  auth.reply(kVersionPath, {.body = "1"});
  for (const char *tag : {static_cast<const char *>(nullptr), "", "dev"})
  {
    ITessor2String *version = nullptr;
    ASSERT_EQ(items->getVersion("game", tag, &version), R::OK);
    version->release();
    const TestHttpRequest sent = auth.requests(kVersionPath).back();
    EXPECT_EQ(sent.param("proj"), "game");
    EXPECT_EQ(sent.params.count("tag"), tag && *tag ? 1u : 0u);
    if (tag && *tag)
    {
      EXPECT_EQ(sent.param("tag"), tag);
    }
  }
}

// The tray agent's cycle: one asynchronous request at a time, the result read on the worker thread,
// the check's object only tested against null, the version text released by the receiver, and the
// session released while a request may still run.
TEST_F(SessionTest, asynchronousVersionCheckAsTheTrayAgentUsesIt)
{
  TestTempDir installed, missing;
  writeManifest(installed.file("game.tsp"), "7:version5:1.2.3");
  ITessor2ItemProc *items = session->getItemProc();

  struct Step
  {
    const char *answer;
    bool hasManifest;
    const char *tag;
    T type;
    R result;
    bool object;
  };
  const Step steps[] = {
      {"1.2.4", true, "", T::CheckVersion, R::OK, true},
      {"1.2.3", true, "", T::CheckVersion, R::OK, false},
      {"1.2.3", true, "dev", T::CheckVersion, R::OK, false},
      {"NOITEM", true, "", T::CheckVersion, R::EMPTY, false},
      {"1.2.3", false, "", T::GetVersion, R::OK, true},
      {"EMPTY", false, "dev", T::GetVersion, R::EMPTY, false},
  };
  for (const Step &s : steps)
  {
    SCOPED_TRACE(std::string(s.answer) + (s.hasManifest ? " installed" : " missing") + " tag " + s.tag);
    auth.reply(kVersionPath, {.body = s.answer});
    RecordingSessionCallback cb;
    Tessor2AsyncCall call{&cb};
    const std::string folder = s.hasManifest ? installed.path() : missing.path();
    R started;
    if (!s.hasManifest)
      started = items->getVersionAsync("game", s.tag, &call);
    else if (*s.tag)
      started = items->checkVersionTagAsync(folder.c_str(), "game", s.tag, &call);
    else
      started = items->checkVersionAsync(folder.c_str(), "game", &call);
    ASSERT_EQ(started, R::OK);
    ASSERT_TRUE(cb.waitDone(call.action, kWaitMs));
    const SessionCompletion done = cb.completions().at(0);
    EXPECT_EQ(cb.completions().size(), 1u);
    EXPECT_NE(done.thread, std::this_thread::get_id());
    EXPECT_EQ(done.type, s.type);
    EXPECT_EQ(done.action, call.action);
    EXPECT_EQ(done.result, s.result);
    EXPECT_EQ(done.object != nullptr, s.object);
    // The version text is the receiver's; the check's marker is never released.
    if (s.type == T::GetVersion && done.object)
    {
      EXPECT_EQ(takeText(static_cast<ITessor2String *>(done.object)), s.answer);
    }
  }
  // Without an installed manifest the check is refused at once, as the agent's immediate error.
  Tessor2AsyncCall refused{};
  EXPECT_EQ(items->checkVersionAsync(missing.path().c_str(), "game", &refused), R::NOT_FOUND);

  // The agent releases its session on exit while a check may be in flight: it completes with FAIL.
  TestGate gate;
  auth.reply(kVersionPath, {.body = "1.2.4", .gate = gate});
  RecordingSessionCallback cb;
  Tessor2AsyncCall call{&cb};
  ASSERT_EQ(items->checkVersionAsync(installed.path().c_str(), "game", &call), R::OK);
  ASSERT_TRUE(gate.waitArrived(kWaitMs));
  const size_t mark = SessionLog::mark();
  releaseSession();
  gate.release();
  EXPECT_EQ(SessionLog::count("Action 3 is active, stop it", mark), 1u);
  EXPECT_EQ(cb.onlyResult(), R::FAIL);
  EXPECT_EQ(cb.completions()[0].object, nullptr);
}
