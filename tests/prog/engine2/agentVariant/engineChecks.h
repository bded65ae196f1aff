// Failing engine checks, one per way the engine reports them: an inline check of a container header
// (compiled into the caller), an assertion inside an engine source, and the direct reports of the
// formatter and of the log set-up. The launcher's engine turns each into a fatal error; the agent's
// engine reports none of them. Shared by the tests of both.
#pragma once

#include "engine2/baseUtil/safeArg.h"
#include "engine2/baseUtil/tab.h"
#include "engine2/ioSys/dataBlock.h"
#include "engine2/kernel/debug.h"

#include <string>

struct EngineCheck
{
  const char *name;
  const char *reported; // a regular expression found in the fatal text of the launcher's engine
  void (*fail)();
};

inline const EngineCheck ENGINE_CHECKS[] = {
    {"tab insert of its own items", "GenSlice<T>::data",
     []
     {
       Tab<int> t;
       t.append(4);
       t.append(2, t.begin());
     }},
    {"write to the empty block", "this != &emptyBlock", [] { DataBlock::emptyBlock.setInt("x", 1); }},
    {"pointer conversion with a width argument", "cwp.0. == 0",
     []
     {
       char buf[64];
       int x = 0;
       TalunSafeArg args[] = {8, (const void *)&x};
       TalunSafeArg::print_fmt(buf, sizeof(buf), "%*p", args, 2);
     }},
    {"dated log name too long", "sprintf_result_len_",
     [] { start_classic_debug_system((std::string("/tmp/") + std::string(4090, 'd') + "/").c_str()); }},
};
