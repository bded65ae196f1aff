/*
 * Checks the interrupt handling both through real signals and by calling the handler directly. The
 * handler works on one stored event for the process, so each test installs its own before it
 * triggers anything, and a later install takes over from an earlier one.
 */
#include "tessor2/base/tsCtrlHandler.h"

#include <gtest/gtest.h>

#include <csignal>

#include "support/testWait.h"
#include "support/tsLogCapture.h"
#include "tessor2/base/tsEvent.h"

TEST(TsCtrlHandlerTest, raisedSigintSetsTheStoredEvent)
{
  TsLogCapture cap;
  TsEvent stop;
  ASSERT_TRUE(tsInstallCtrlHandler(&stop));
  ASSERT_EQ(std::raise(SIGINT), 0); // handled: the process goes on
  EXPECT_TRUE(stop.wait(kTestWaitMs));
  EXPECT_TRUE(cap.contains("Ctrl+C detected"));
}

TEST(TsCtrlHandlerTest, sigquitCountsAsCtrlBreak)
{
  TsEvent stop;
  ASSERT_TRUE(tsInstallCtrlHandler(&stop));
  ASSERT_EQ(std::raise(SIGQUIT), 0);
  EXPECT_TRUE(stop.wait(kTestWaitMs));
}

TEST(TsCtrlHandlerTest, laterInstallReplacesTheEvent)
{
  TsEvent first, second;
  ASSERT_TRUE(tsInstallCtrlHandler(&first));
  ASSERT_TRUE(tsInstallCtrlHandler(&second));
  // Capture starts after the installs, so only lines from the handler itself are compared.
  TsLogCapture cap;
  EXPECT_TRUE(tsCtrlHandler(0));
  // The direct call has set the event by the time it returns, so no wait is needed.
  EXPECT_TRUE(second.isSet());
  EXPECT_FALSE(first.isSet());
  EXPECT_EQ(cap.calls(), std::vector<std::string>{"Ctrl+C detected"});
}

TEST(TsCtrlHandlerTest, otherControlTypesAreHandledSilently)
{
  TsEvent stop;
  ASSERT_TRUE(tsInstallCtrlHandler(&stop));
  TsLogCapture cap;
  EXPECT_TRUE(tsCtrlHandler(2));
  EXPECT_TRUE(tsCtrlHandler(6));
  EXPECT_FALSE(stop.isSet());
  EXPECT_TRUE(cap.calls().empty());
}

TEST(TsCtrlHandlerTest, aDestroyedStoredEventIsForgotten)
{
  {
    TsEvent shortLived;
    ASSERT_TRUE(tsInstallCtrlHandler(&shortLived));
  }
  TsLogCapture cap;
  EXPECT_TRUE(tsCtrlHandler(0)); // must not touch the destroyed event (the sanitizer build checks)
  EXPECT_TRUE(cap.contains("Ctrl+C detected"));
  // With no event stored, the handler still reports the control type as handled.
  ASSERT_TRUE(tsInstallCtrlHandler(nullptr));
  EXPECT_TRUE(tsCtrlHandler(1));
}
