#include "engine2/ioSys/talunException.h"

#include "engine2/kernel/stackWalk.h"

TalunException::TalunException(int kind, const char *description) : excCode(kind), excDesc(description)
{
  // No frame is skipped, so the stack starts where the exception is made; the capture leaves unused
  // entries all ones.
  stack_capture(callStack, STACK_DEPTH, 0);
}
