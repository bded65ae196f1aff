// Time limits of the tests.
#pragma once

// The longest a test waits for something that should happen promptly (a thread to start or end, an
// event, a server to answer, a child process to exit). Generous enough for a loaded two-core run under
// a sanitizer, short enough that a regression that never delivers fails within seconds instead of at
// the CTest time-out.
inline constexpr int kTestWaitMs = 10000;
