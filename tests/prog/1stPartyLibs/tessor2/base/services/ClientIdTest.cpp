#include "tessor2/base/tsClientId.h"

#include "support/tsLogCapture.h"
#include "prog/1stPartyLibs/tessor2/base/files/tsTestTree.h"
#include "tessor2/base/internal/tsClientIdSources.h"
#include "tessor2/base/tsFile.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

namespace
{
class ClientIdTest : public ::testing::Test
{
protected:
  void use(const std::string &primary, const std::string &fallback)
  {
    primary_ = primary;
    fallback_ = fallback;
    ts_internal::set_machine_id_files(primary_.c_str(), fallback_.c_str());
  }
  void TearDown() override { ts_internal::set_machine_id_files(nullptr, nullptr); }

  TestTempDir dir;
  std::string primary_, fallback_;
};

// True when text has the shape of the pattern: 'h' a lower-case hexadecimal digit, 'H' an upper-case
// one, 'v' one of 8, 9, a, b; any other character stands for itself.
bool hasShape(const std::string &text, const std::string &pattern)
{
  if (text.size() != pattern.size()) return false;
  for (size_t i = 0; i < text.size(); i++)
  {
    const char c = text[i], p = pattern[i];
    const bool hex = isdigit(static_cast<unsigned char>(c)) != 0;
    const bool ok = p == 'h'   ? (hex || (c >= 'a' && c <= 'f'))
                    : p == 'H' ? (hex || (c >= 'A' && c <= 'F'))
                    : p == 'v' ? (c == '8' || c == '9' || c == 'a' || c == 'b')
                               : c == p;
    if (!ok) return false;
  }
  return true;
}
} // namespace

TEST_F(ClientIdTest, derivedGuidMatchesKnownVectorsAndHidesMachineId)
{
  // Expected values computed independently (HMAC-SHA256 keyed with the machine id over the
  // application id, shaped as a version-4 GUID).
  struct Case
  {
    const char *machineId;
    const char *clientId;
  } cases[] = {
      {"0123456789abcdef0123456789abcdef\n", "linux_1a6b32ef-f180-412f-937b-c5df533feb90"},
      {"FEDCBA9876543210FEDCBA9876543210", "linux_a628ce19-733b-40ef-a83e-6186256ec9ba"},
  };
  for (const Case &c : cases)
  {
    tstest::writeFile(dir / "machine-id", c.machineId);
    use(dir / "machine-id", dir / "none");
    TsLogCapture log;
    EXPECT_EQ(tsGetClientId(), c.clientId);
    EXPECT_TRUE(log.calls().empty());
  }
}

TEST_F(ClientIdTest, fallbackFileIsUsedWhenFirstIsMissingOrBroken)
{
  tstest::writeFile(dir / "dbus-id", "0123456789abcdef0123456789abcdef\n");
  use(dir / "missing", dir / "dbus-id");
  EXPECT_EQ(tsGetClientId(), "linux_1a6b32ef-f180-412f-937b-c5df533feb90");

  tstest::writeFile(dir / "broken", "uninitialized\n");
  use(dir / "broken", dir / "dbus-id");
  EXPECT_EQ(tsGetClientId(), "linux_1a6b32ef-f180-412f-937b-c5df533feb90");
}

TEST_F(ClientIdTest, withoutMachineIdTheFileSystemIdStandsIn)
{
  // The stand-in is the executable's file system id folded to eight upper-case hexadecimal digits: the
  // same for every kind of missing or broken machine id, and stable.
  std::string standIn;
  struct Case
  {
    std::string content; // empty: no file
    const char *line;
  } cases[] = {
      {"", "Couldn't find MachineGuid key, error 2"},
      {"0123456789abcdef0123456789abcdeZ\n", "Wrong MachineGuid registry value type, expected REG_SZ"},
      {"0123456789abcdef0123456789abcdef0\n", "Wrong MachineGuid registry value type, expected REG_SZ"},
      {"00000000000000000000000000000000\n", "Wrong MachineGuid registry value type, expected REG_SZ"},
  };
  for (const Case &c : cases)
  {
    ::unlink((dir / "id").c_str());
    if (!c.content.empty()) tstest::writeFile(dir / "id", c.content);
    use(dir / "id", dir / "missing");
    TsLogCapture log;
    const std::string id = tsGetClientId();
    EXPECT_TRUE(hasShape(id, "linux_HHHHHHHH")) << id;
    if (standIn.empty()) standIn = id;
    EXPECT_EQ(id, standIn) << c.content;
    EXPECT_EQ(log.calls(), std::vector<std::string>{c.line});
  }
}

TEST_F(ClientIdTest, unreadableMachineIdIsLogged)
{
  ::chmod(dir.path().c_str(), 0755);
  tstest::writeFile(dir / "id", "0123456789abcdef0123456789abcdef\n");
  ::chmod((dir / "id").c_str(), 0600);
  use(dir / "id", dir / "missing");
  const int rc = tstest::runAsNobody(
      []
      {
        // The id falls back to the volume of the test program, which nobody must be able to reach.
        struct statvfs vfs;
        if (::statvfs(tsGetExePath().c_str(), &vfs) != 0) return 77;
        TsLogCapture log;
        const std::string id = tsGetClientId();
        if (id.rfind("linux_", 0) != 0) return 1;
        // The stand-in that follows may fail as well when nobody cannot reach the build folder; that
        // is logged after the machine id's own line.
        const std::vector<std::string> lines = log.calls();
        return !lines.empty() && lines[0] == "Couldn't read MachineGuid key value, error 5" ? 0 : 2;
      });
  if (rc == 77) GTEST_SKIP() << "the test program's folder cannot be reached by nobody";
  EXPECT_EQ(rc, 0);
}

TEST(ClientIdSystemTest, systemIdIsStableAndNeverTheRawMachineId)
{
  const std::string id = tsGetClientId();
  EXPECT_EQ(id, tsGetClientId());
  EXPECT_EQ(id.rfind("linux_", 0), 0u);
  const std::string raw = tstest::readFile("/etc/machine-id");
  if (raw.size() >= 32)
  {
    EXPECT_EQ(id.find(raw.substr(0, 8)), std::string::npos);
    EXPECT_TRUE(hasShape(id, "linux_hhhhhhhh-hhhh-4hhh-vhhh-hhhhhhhhhhhh")) << id;
  }
}
