// Assertion macros compiled out: the checks vanish, G_VERIFY still evaluates its expression.
#define VN_NO_ASSERT
#include "engine2/kernel/debug.h"

#include <gtest/gtest.h>

namespace
{
int hook_calls = 0;
bool counting_hook(bool, const char *, int, const char *, const char *, const char *, const TalunSafeArg *,
                   int)
{
  hook_calls++;
  return false;
}

TEST(NoAssertTest, checksVanishButVerifyEvaluates)
{
  engine_assert_fn saved = engine_assertion_hook;
  engine_assertion_hook = &counting_hook;
  int evaluated = 0;
  G_ASSERT(++evaluated == 100);
  G_ASSERTF(++evaluated == 100, "msg %d", evaluated);
  G_VERIFY(++evaluated == 100);
  engine_assertion_hook = saved;
  // The two asserts drop their operands unevaluated, so G_VERIFY alone raises the counter, from 0
  // to 1.
  EXPECT_EQ(evaluated, 1);
  // The G_VERIFY check was false (1 == 100), yet in this mode a failed check does not reach the
  // hook.
  EXPECT_EQ(hook_calls, 0);
}
} // namespace
