/*
 * Checks that each metric leaves as one UDP counter datagram in the statsd format, name:1|c.
 */
#include "agent/agentMetric.h"

#include "tessor2/base/tsDeployment.h"

#include "support/engineLogCapture.h"
#include "support/net/UdpReceiver.h"
#include "support/scopedEnv.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
TEST(AgentMetricTest, countersGoToTheDeploymentsStatisticsHost)
{
  UdpReceiver receiver;
  const std::string address = "127.0.0.1:" + std::to_string(receiver.port());
  ScopedEnv host("VORNAK_STATSD_HOST", address.c_str());
  // The host variable must be set before this reload, and the metrics reset after it, so that
  // sending picks up the receiver's port.
  tsDeploymentReload();
  agent_reset_metrics();
  EngineLogCapture log;
  agent_send_metric("run");
  agent_send_metric("exit");
  EXPECT_EQ(receiver.receive().value_or("<none>"), "production.vnagent.linux.run:1|c");
  EXPECT_EQ(receiver.receive().value_or("<none>"), "production.vnagent.linux.exit:1|c");
  EXPECT_TRUE(log.contains("Sent metric \"exit\""));
  tsDeploymentReload();
}
} // namespace
