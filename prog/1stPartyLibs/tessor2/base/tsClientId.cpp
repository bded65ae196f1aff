#include "tessor2/base/tsClientId.h"

#include "tessor2/base/internal/tsClientIdSources.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsWinError.h"
#include "vnfs/uniqueFd.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace
{
// This application's id: the message the machine id is keyed over. Not a secret: it only separates
// this application's derived id from every other application's.
const unsigned char kAppId[16] = {0x2a, 0x06, 0x8b, 0xc3, 0x97, 0xea, 0x4d, 0xd5,
                                  0x80, 0x92, 0xf3, 0x72, 0x07, 0x6f, 0x23, 0x58};

const char *kDefaultPrimary = "/etc/machine-id";
const char *kDefaultFallback = "/var/lib/dbus/machine-id";
const char *gPrimary = kDefaultPrimary;
const char *gFallback = kDefaultFallback;

enum class IdRead
{
  Ok,
  Missing, // the file does not exist
  Unreadable,
  BadFormat, // not 32 hexadecimal digits and a line end
};

int hex_value(char c)
{
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a machine id file: 32 hexadecimal digits, optionally followed by a line end.
IdRead read_machine_id(const char *path, unsigned char id[16], int &error)
{
  const vnfs::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd.valid())
  {
    error = tsLastWinError(path);
    return errno == ENOENT ? IdRead::Missing : IdRead::Unreadable;
  }
  char text[40];
  ssize_t n;
  do n = ::read(fd.get(), text, sizeof(text));
  while (n < 0 && errno == EINTR);
  error = n < 0 ? tsLastWinError() : 0;
  if (n < 0) return IdRead::Unreadable;
  if (n < 32 || (n > 32 && !(n == 33 && text[32] == '\n'))) return IdRead::BadFormat;
  for (int i = 0; i < 16; i++)
  {
    const int hi = hex_value(text[2 * i]), lo = hex_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return IdRead::BadFormat;
    id[i] = static_cast<unsigned char>(hi << 4 | lo);
  }
  // An all-zero id is what an uninitialised image carries; it identifies nothing.
  static const unsigned char zero[16] = {};
  return memcmp(id, zero, 16) == 0 ? IdRead::BadFormat : IdRead::Ok;
}

// The application-specific GUID of a machine id.
std::string derive_guid(const unsigned char machineId[16])
{
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!HMAC(EVP_sha256(), machineId, 16, kAppId, sizeof(kAppId), mac, &len) || len < 16) return std::string();
  mac[6] = (mac[6] & 0x0F) | 0x40; // version 4
  mac[8] = (mac[8] & 0x3F) | 0x80; // RFC 4122 variant
  char text[40];
  std::snprintf(text, sizeof(text), "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                mac[0], mac[1], mac[2], mac[3], mac[4], mac[5], mac[6], mac[7], mac[8], mac[9], mac[10],
                mac[11], mac[12], mac[13], mac[14], mac[15]);
  OPENSSL_cleanse(mac, sizeof(mac));
  return text;
}

std::string machine_guid()
{
  unsigned char id[16];
  int error = 0;
  IdRead r = read_machine_id(gPrimary, id, error);
  if (r != IdRead::Ok)
  {
    int fallbackError = 0;
    const IdRead f = read_machine_id(gFallback, id, fallbackError);
    if (f == IdRead::Ok || r == IdRead::Missing)
    {
      r = f;
      error = fallbackError;
    }
  }
  std::string guid;
  switch (r)
  {
  case IdRead::Ok:
    guid = derive_guid(id);
    break;
  case IdRead::Missing:
    tsLog("Couldn't find MachineGuid key, error %d", error);
    break;
  case IdRead::Unreadable:
    tsLog("Couldn't read MachineGuid key value, error %d", error);
    break;
  case IdRead::BadFormat:
    tsLog("Wrong MachineGuid registry value type, expected REG_SZ");
    break;
  }
  OPENSSL_cleanse(id, sizeof(id));
  return guid;
}

// Volume name and serial of the executable's file system: no label is read, the serial is its file
// system id folded to 32 bits.
std::string volume_id()
{
  const std::string exe = tsGetExePath();
  if (tsPathGetRoot(exe).empty())
  {
    tsLog("Couldn't get root path from %s", exe.c_str());
    return std::string();
  }
  struct statvfs vfs;
  if (::statvfs(exe.c_str(), &vfs) != 0)
  {
    tsLog("Couldn't get disk info, error %d", tsLastWinError(exe.c_str()));
    return std::string();
  }
  const uint64_t fsid = uint64_t(vfs.f_fsid);
  char text[16];
  std::snprintf(text, sizeof(text), "%08X", unsigned(uint32_t(fsid ^ (fsid >> 32))));
  return text;
}
} // namespace

void ts_internal::set_machine_id_files(const char *primary, const char *fallback)
{
  gPrimary = primary ? primary : kDefaultPrimary;
  gFallback = fallback ? fallback : kDefaultFallback;
}

std::string tsGetClientId()
{
  std::string id = machine_guid();
  if (id.empty()) id = volume_id();
  return "linux_" + id;
}
