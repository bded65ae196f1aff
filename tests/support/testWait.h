// Time limits of the tests.
#pragma once

// The longest a test waits for something that should happen promptly (a thread to start or end, an
// event, a server to answer, a child process to exit). Generous enough for a loaded two-core run under
// a sanitizer, short enough that a regression that never delivers fails within seconds instead of at
// the CTest time-out.
inline constexpr int kTestWaitMs = 10000;

// The longest a test waits for a program it runs to its end that does real work of its own (a
// fixture maker, an oracle script, a sanitized helper that starts children, a command-line tool):
// Python's start-up, a sanitizer's start-up and leak check and the work itself can take many seconds
// each on a loaded two-core machine. Still below the CTest time-out of a case, so a program that
// hangs fails the test with its own message.
inline constexpr int kTestProgramWaitMs = 45000;
