/*
 * Tests how a deployment setting gets its value: a built-in default, replaced by an entry of the
 * settings file, which in turn gives way to an environment variable. A test sets its variables,
 * calls tsDeploymentReload and only then asks for values. These come out as text, as a number with
 * a fallback, or as the list of trusted web hosts, which is replaced as a whole.
 */
#include "tessor2/base/tsDeployment.h"

#include "engine2/ioSys/dataBlock.h"
#include "support/net/TestTempDir.h"
#include "support/tsLogCapture.h"
#include "tessor2/base/tsFile.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Clears every variable the settings read, before and after each test, so tests see only their own.
class DeploymentTest : public ::testing::Test
{
protected:
  void SetUp() override { clearEnvironment(); }
  void TearDown() override { clearEnvironment(); }

  // The variable name is VORNAK_ and the role's key in capitals, so statsd_host gives
  // VORNAK_STATSD_HOST. Counting up to Count takes in a new role without a change here.
  static void clearEnvironment()
  {
    for (int i = 0; i < static_cast<int>(TsDeployRole::Count); ++i)
    {
      std::string name = "VORNAK_";
      for (const char *p = tsDeploymentKey(static_cast<TsDeployRole>(i)); *p; ++p)
        name += static_cast<char>(toupper(*p));
      unsetenv(name.c_str());
    }
    unsetenv("VORNAK_TRUSTED_WEB_HOSTS");
    unsetenv("VORNAK_DEPLOYMENT_FILE");
    // Last, so that nothing read from the old variables is kept for the next test.
    tsDeploymentReload();
  }

  TestTempDir dir;
};
} // namespace

TEST_F(DeploymentTest, defaultsStayUnderTheReservedDomain)
{
  // A role without a branch below must have a default under .invalid, a top-level domain reserved
  // so that it never resolves; a new role that is no host therefore needs its own branch.
  for (int i = 0; i < static_cast<int>(TsDeployRole::Count); ++i)
  {
    auto role = static_cast<TsDeployRole>(i);
    std::string value = tsDeploymentValue(role);
    if (role == TsDeployRole::FailbackIp)
      EXPECT_EQ(value.rfind("192.0.2.", 0), 0u) << value;
    else if (role == TsDeployRole::LauncherUpdateCa || role == TsDeployRole::PackageCa)
      EXPECT_EQ(value, "") << "the system's authorities verify the services";
    else if (role == TsDeployRole::PortMapping || role == TsDeployRole::LocalDiscovery)
      EXPECT_EQ(value, "on"); // a switch, not a host
    else if (role == TsDeployRole::TencentProxyLibrary)
      EXPECT_EQ(value, "libTenProxy.so"); // a library beside the program, not a host
    else if (role == TsDeployRole::HttpLowSpeedLimit || role == TsDeployRole::HttpLowSpeedTime ||
             role == TsDeployRole::DownloadReportInterval || role == TsDeployRole::WebSeedRetry)
      EXPECT_GT(tsDeploymentNumber(role), 0) << tsDeploymentKey(role) << " = " << value; // a number
    else
      EXPECT_NE(value.find(".invalid"), std::string::npos) << tsDeploymentKey(role) << " = " << value;
  }
  // Letter case and the port do not count, but the whole host name does: vornak.invalid is refused
  // although auth.vornak.invalid is trusted.
  EXPECT_TRUE(tsDeploymentIsTrustedWebHost("WWW.vornak.invalid:443"));
  EXPECT_TRUE(tsDeploymentIsTrustedWebHost("auth.vornak.invalid"));
  EXPECT_FALSE(tsDeploymentIsTrustedWebHost("evil.example"));
  EXPECT_FALSE(tsDeploymentIsTrustedWebHost("vornak.invalid"));
  EXPECT_FALSE(tsDeploymentIsTrustedWebHost(""));
}

TEST_F(DeploymentTest, fileOverridesDefaultsAndEnvironmentOverridesFile)
{
  std::string file = dir.file("deployment.blk");
  ASSERT_TRUE(tsWriteTextFile(file, "auth_host:t=\"127.0.0.1:8443\"\n"
                                    "statsd_host:t=\"127.0.0.1:9125\"\n"
                                    "trusted_web_host:t=\"127.0.0.1\"\n"
                                    "trusted_web_host:t=\"localhost:8080\"\n"));
  setenv("VORNAK_DEPLOYMENT_FILE", file.c_str(), 1);
  setenv("VORNAK_STATSD_HOST", "127.0.0.1:9999", 1);
  tsDeploymentReload();

  // Auth is set in the file alone, Statsd in both places and Api in neither: one role for each
  // level.
  EXPECT_EQ(tsDeploymentValue(TsDeployRole::Auth), "127.0.0.1:8443");
  EXPECT_EQ(tsDeploymentValue(TsDeployRole::Statsd), "127.0.0.1:9999");
  EXPECT_EQ(tsDeploymentValue(TsDeployRole::Api), "api.vornak.invalid");
  EXPECT_EQ(tsDeploymentTrustedWebHosts(), (std::vector<std::string>{"127.0.0.1", "localhost"}));
  EXPECT_FALSE(tsDeploymentIsTrustedWebHost("www.vornak.invalid")) << "an explicit list replaces the default one";

  // The variable replaces the file's list and does not add to it. The empty item between the two
  // commas is dropped, and b.test:81 loses its port.
  setenv("VORNAK_TRUSTED_WEB_HOSTS", "a.test,,b.test:81", 1);
  tsDeploymentReload();
  EXPECT_EQ(tsDeploymentTrustedWebHosts(), (std::vector<std::string>{"a.test", "b.test"}));
}

TEST_F(DeploymentTest, brokenFileIsLoggedAndLeavesDefaults)
{
  bool savedFatal = DataBlock::fatalIfLoadFails;
  DataBlock::fatalIfLoadFails = false;
  std::string file = dir.file("broken.blk");
  ASSERT_TRUE(tsWriteTextFile(file, "auth_host:t=\"unterminated\n{{{"));
  setenv("VORNAK_DEPLOYMENT_FILE", file.c_str(), 1);
  tsDeploymentReload();
  // The capture starts after the reload and still has to see the complaint: the file is read when
  // a value is first asked for, not by the reload.
  TsLogCapture cap;
  EXPECT_EQ(tsDeploymentValue(TsDeployRole::Auth), "auth.vornak.invalid");
  EXPECT_TRUE(cap.contains("Couldn't read deployment settings " + file));
  DataBlock::fatalIfLoadFails = savedFatal;
}

TEST_F(DeploymentTest, numbersFallBackToTheirDefaultWhenTheValueIsNotOne)
{
  EXPECT_EQ(tsDeploymentNumber(TsDeployRole::HttpLowSpeedTime), 60);
  // The whole value must be a number from 0 up that fits: 5s has a letter left over, -3 is
  // negative and the twenty digits exceed a 64-bit long, so each gives the default 60. Zero is a
  // proper value, not a missing one.
  const struct
  {
    const char *value;
    long number;
  } cases[] = {{"5", 5}, {"0", 0}, {"-3", 60}, {"5s", 60}, {"", 60}, {"99999999999999999999", 60}};
  for (const auto &c : cases)
  {
    setenv("VORNAK_HTTP_LOW_SPEED_TIME", c.value, 1);
    tsDeploymentReload();
    EXPECT_EQ(tsDeploymentNumber(TsDeployRole::HttpLowSpeedTime), c.number) << c.value;
  }
  EXPECT_EQ(tsDeploymentNumber(TsDeployRole::Auth), 0) << "a host is no number, nor is its default";
}
