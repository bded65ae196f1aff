// Test seams: environment variables through which the e2e tests shorten a program's long waits.
//
//   const int ms = test_seam_ms("VORNAK_TEST_AGENT_RESCAN_MS", 1000, 300000, 300000);
#pragma once

// The number of milliseconds the variable holds, when it is set to a whole number from lowest to
// highest; otherwise (unset, empty, not a number, out of range) the value the program uses without it.
int test_seam_ms(const char *variable, int lowest, int highest, int otherwise);
