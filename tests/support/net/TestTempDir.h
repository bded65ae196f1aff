// The shared test helpers under the spelling that network tests use: the temporary folder and the
// child-process helpers (testRunProgram, testWaitChild, testRunInChild).
#pragma once

#include "support/TestTempDir.h"
#include "support/testProcess.h"
