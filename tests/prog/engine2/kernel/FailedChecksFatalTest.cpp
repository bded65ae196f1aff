// The launcher's engine turns every kind of failed check into a fatal error (the agent's engine reports
// none of them: tests/prog/engine2/agentVariant).
#include "prog/engine2/agentVariant/engineChecks.h"

#include <gtest/gtest.h>

namespace
{
using FailedChecksFatalDeathTest = ::testing::Test;

TEST_F(FailedChecksFatalDeathTest, eachKindOfCheckEndsTheProcess)
{
  for (const EngineCheck &check : ENGINE_CHECKS)
    EXPECT_EXIT(check.fail(), ::testing::ExitedWithCode(1), check.reported) << check.name;
}
} // namespace
