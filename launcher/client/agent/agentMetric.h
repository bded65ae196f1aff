// The agent's statsd counters.
#pragma once

// Sends the counter "production.vnagent.linux.<metric>" with the value 1 and logs "Sent metric \"%s\"".
// Sets the statsd client up on the first call (and again after a set-up that failed): the statistics
// host of the deployment (tsDeploymentValue(TsDeployRole::Statsd), port 20010 unless it names one), the
// client's messages going to the engine log. Any thread.
void agent_send_metric(const char *metric);

// Test seam: closes the statsd client and forgets its set-up, so that the next metric sets it up again
// (with the deployment's statistics host of that moment).
void agent_reset_metrics();
