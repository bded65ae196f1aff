// Mounts for tests, made in a child process (testRunInChild) that has a private mount namespace of its
// own, so that nothing mounted there shows outside the test or outlives the child.
//
//   const int rc = testRunInChild([&] {
//     if (!testPrivateMountNamespace() || !testMountOverlay(game, scratch, {{"a", "1"}}, {{"b", "2"}}))
//       return 77;   // the test skips: no namespace or mount here (not root)
//     ...
//   });
#pragma once

#include <map>
#include <string>

// Gives the calling process a mount namespace of its own with private propagation. False (errno set)
// when the system does not allow it. Call it in a child process: the namespace is the child's alone.
bool testPrivateMountNamespace();

// Mounts at folder an overlay whose two layers lie on two file systems of their own: a tmpfs at
// layers/lower holding the lower files, another at layers/upper whose folder "up" holds the upper files
// (names '/'-joined below the layer, bytes). The overlay shows its folders with its own device and
// each file with the device of the layer it comes from, all on one mount. layers must exist. False
// (errno set) when a mount fails.
bool testMountOverlay(const std::string &folder, const std::string &layers,
                      const std::map<std::string, std::string> &lowerFiles,
                      const std::map<std::string, std::string> &upperFiles);
