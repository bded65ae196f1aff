// Reading of web-service answers: the status of JSON answers, the brute-force adjustment of a frozen
// login, the installed manifest's version and its comparison with a plain-text version answer.
#include "tessor2/session/internal/tsAnswer.h"
#include "tessor2/session/tsTspVersion.h"

#include "support/net/TestTempDir.h"
#include "tessor2/base/tsFile.h"

#include "resultPrinter.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using R = Tessor2Result;

// A bencoded manifest whose "tsp" dictionary holds the given bencoded "version" value.
std::string manifestWithVersion(const std::string &bencodedVersion)
{
  return "d4:infod4:name1:xe3:tspd7:project4:game7:version" + bencodedVersion + "ee";
}

class TspFixture : public ::testing::Test
{
protected:
  std::string write(const std::string &name, const std::string &bytes)
  {
    std::string path = dir.file(name);
    EXPECT_TRUE(tsWriteFile(path, std::vector<uint8_t>(bytes.begin(), bytes.end()), TsWriteMode::InPlace));
    return path;
  }

  TestTempDir dir;
};
} // namespace

TEST(AnswerReadersTest, jsonAnswerStatus)
{
  struct Case
  {
    std::string body;
    R code;
  };
  const Case cases[] = {
      {R"({"status":"OK"})", R::OK},
      {R"({"status":"EXPIRED","error":"x"})", R::EXPIRED},
      {R"({"status":"ok"})", R::FAIL},
      {R"({"status":"OK "})", R::FAIL},
      {R"({"status":"NOSUCHWORD"})", R::FAIL},
      {R"({"error":"OK"})", R::FAIL},            // no status member
      {R"({"status":0})", R::FAIL},              // a number reads as "0"
      {R"(["status","OK"])", R::FAIL},           // a root that is not an object
      {R"({"inner":{"status":"OK"}})", R::FAIL}, // only the top level counts
      {"OK", R::FAIL},                           // plain text
      {"", R::FAIL},                             // no answer
      {"{", R::FAIL},                            // cut short
  };
  for (const Case &c : cases)
  {
    TsJson json;
    EXPECT_EQ(tsReadJsonAnswer(c.body, json), c.code) << c.body;
  }

  TsJson json;
  ASSERT_EQ(tsReadJsonAnswer(R"({"status":"OK","token":"t1"})", json), R::OK);
  EXPECT_EQ(json.result.findMember("token").toString(), "t1"); // the reader's members are there
}

TEST(AnswerReadersTest, frozenLoginIsBruteforceOnlyWhenTheErrorSaysSo)
{
  struct Case
  {
    std::string body;
    R in;
    R out;
  };
  const Case cases[] = {
      {R"({"status":"FROZEN","error":"Too many tries: Account bruteforce protection on"})", R::FROZEN,
       R::FROZEN_BRUTEFORCE},
      {R"({"status":"FROZEN","error":"Account bruteforce"})", R::FROZEN, R::FROZEN_BRUTEFORCE},
      {R"({"status":"FROZEN","error":"account bruteforce"})", R::FROZEN, R::FROZEN},
      {R"({"status":"FROZEN","error":"Account brute force"})", R::FROZEN, R::FROZEN},
      {R"({"status":"FROZEN"})", R::FROZEN, R::FROZEN},
      {R"({"status":"FROZEN","error":{"text":"Account bruteforce"}})", R::FROZEN, R::FROZEN},
      // Only a frozen account is adjusted.
      {R"({"status":"LOGINERROR","error":"Account bruteforce"})", R::WRONG_LOGIN, R::WRONG_LOGIN},
      {R"({"status":"OK","error":"Account bruteforce"})", R::OK, R::OK},
  };
  for (const Case &c : cases)
  {
    TsJson json;
    ASSERT_EQ(tsReadJsonAnswer(c.body, json), c.in) << c.body;
    EXPECT_EQ(tsAdjustFrozenResult(json.result, c.in), c.out) << c.body;
  }
}

TEST_F(TspFixture, installedVersionIsTheManifestsVersionText)
{
  struct Case
  {
    std::string bytes;
    std::string version;
  };
  const Case cases[] = {
      {manifestWithVersion("5:1.2.3"), "1.2.3"},
      {manifestWithVersion("i5e"), "5"},   // an integer reads as its decimal text
      {manifestWithVersion("i-7e"), "-7"}, //
      {manifestWithVersion("0:"), ""},
      {manifestWithVersion("5:1.2\n3"), "1.2\n3"},        // bytes as stored
      {manifestWithVersion("le"), ""},                    // not a text
      {"d3:tspd7:project4:gameee", ""},                   // no version
      {"d4:infod4:name1:xee", ""},                        // no "tsp"
      {"d3:tsp5:1.2.3e", ""},                             // "tsp" is not a dictionary
      {"l3:tspe", ""},                                    // not a dictionary at all
      {"not bencode", ""},                                //
      {"", ""},                                           // empty file
      {manifestWithVersion("5:1.2.3").substr(0, 30), ""}, // cut short
  };
  int n = 0;
  for (const Case &c : cases)
  {
    std::string path = write("m" + std::to_string(n++) + ".tsp", c.bytes);
    EXPECT_EQ(tsReadTspVersion(path), c.version) << c.bytes;
  }
  EXPECT_EQ(tsReadTspVersion(dir.file("missing.tsp")), "");
  EXPECT_EQ(tsReadTspVersion(dir.path()), ""); // a folder
}

TEST_F(TspFixture, versionAnswerComparedWithTheInstalledVersion)
{
  const std::string installed = write("game.tsp", manifestWithVersion("5:1.2.3"));
  const std::string noVersion = write("bare.tsp", "d3:tspdee");
  const std::string missing = dir.file("missing.tsp");
  struct Case
  {
    std::string answer;
    std::string manifest;
    R code;
    bool differ;
  };
  const Case cases[] = {
      {"1.2.3", installed, R::OK, false},
      {"1.2.4", installed, R::OK, true},
      {"1.2.3\n", installed, R::OK, false}, // a line end is not part of the version
      {"1.2.3\r\n", installed, R::OK, false},
      {"1.2.3\n\n", installed, R::OK, false},
      {"1.2.3 ", installed, R::OK, true}, // other bytes are
      {" 1.2.3", installed, R::OK, true},
      {"1.2.3\nmore", installed, R::OK, true},
      {"1.2", installed, R::OK, true},
      {"DONE", installed, R::OK, true}, // DONE carries an empty version
      {"DONE\n", installed, R::OK, true},
      {"", installed, R::OK, true},
      {"\n", installed, R::OK, true},
      {"DONE", noVersion, R::OK, false},
      {"", noVersion, R::OK, false},
      {"\r\n", noVersion, R::OK, false},
      {"1.2.3", noVersion, R::OK, true}, // an unreadable installed version differs from every text
      {"1.2.3", missing, R::OK, true},
      // Status words other than DONE keep their code and report no difference.
      {"FORBIDDEN", installed, R::FORBIDDEN, false},
      {"EMPTY\n", installed, R::EMPTY, false},
      {"NOITEM", installed, R::EMPTY, false},
      {"ERROR", installed, R::FAIL, false},
      {"LOGINERROR", installed, R::WRONG_LOGIN, false},
      {"WRONG", installed, R::WRONG_PARAMETER, false},
      {"ALREADY", installed, R::ALREADY, false},
      {"FROZEN", installed, R::FROZEN, false},
  };
  for (const Case &c : cases)
  {
    TsVersionCheck check = tsCompareVersionAnswer(c.answer, c.manifest);
    EXPECT_EQ(check.result, c.code) << "answer '" << c.answer << "' against " << c.manifest;
    EXPECT_EQ(check.differ, c.differ) << "answer '" << c.answer << "' against " << c.manifest;
  }
}

TEST_F(TspFixture, versionAnswerReadsTheManifestWhenTheAnswerArrives)
{
  // The installed version is read at comparison time, so an update installed meanwhile counts.
  const std::string path = write("game.tsp", manifestWithVersion("3:1.0"));
  EXPECT_TRUE(tsCompareVersionAnswer("2.0", path).differ);
  write("game.tsp", manifestWithVersion("3:2.0"));
  EXPECT_FALSE(tsCompareVersionAnswer("2.0", path).differ);
}
