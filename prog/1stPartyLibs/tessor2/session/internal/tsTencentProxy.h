// The Tencent client's local proxy library, as the Tencent login uses it.
//
// The library exports "Invoke" (TsTenProxyInvoke); called with TS_TENPROXY_COMMAND it stores the
// address of the client's proxy object (ITsTenProxy) through its second argument. A null pointer, or
// one with all bits set, means there is none. Every operation of the object returns non-zero on
// success. The login-information record is TS_TENPROXY_RECORD_SIZE bytes, little-endian, with the
// fields at the offsets below; all other bytes are the library's.
#pragma once

#include <cstddef>
#include <cstdint>

// The operations in the order of the object's table of virtual functions (positions 0 to 10).
class ITsTenProxy
{
public:
  // 0: fills the login-information record (its size field set, all other bytes zero on entry).
  virtual int32_t getLoginInfo(void *record) = 0;
  // 1: connects to the running client.
  virtual int32_t init() = 0;
  // 2 to 4: not used.
  virtual int32_t reserved2() = 0;
  virtual int32_t reserved3() = 0;
  virtual int32_t reserved4() = 0;
  // 5 to 7: end the use of the object; called in the order 7, 6, 5, results not used.
  virtual int32_t end5() = 0;
  virtual int32_t end6() = 0;
  virtual int32_t end7() = 0;
  // 8, 9: not used.
  virtual int32_t reserved8() = 0;
  virtual int32_t reserved9() = 0;
  // 10: copies the sign of the given kind into buffer; *length holds the buffer's size on entry and
  // the sign's length on success.
  virtual int32_t getSign(int32_t kind, void *buffer, uint32_t *length) = 0;

protected:
  // The object belongs to the library.
  ~ITsTenProxy() = default;
};

// The export "Invoke".
using TsTenProxyInvoke = void (*)(int32_t command, ITsTenProxy **proxy);

constexpr int32_t TS_TENPROXY_COMMAND = 1382;
// Kind of the cyber-cafe sign, read into a buffer of TS_TENPROXY_CAFE_SIGN_SIZE bytes.
constexpr int32_t TS_TENPROXY_CAFE_SIGN = 7;
constexpr uint32_t TS_TENPROXY_CAFE_SIGN_SIZE = 512;

// The login-information record.
constexpr size_t TS_TENPROXY_RECORD_SIZE = 72832;
constexpr size_t TS_TENPROXY_AT_SIZE = 0;            // uint32: the record size, set before the call
constexpr size_t TS_TENPROXY_AT_USER_ID = 16;        // uint32: QQ user id
constexpr size_t TS_TENPROXY_AT_SIGN_LENGTH = 64;    // uint8: length of the QQ sign
constexpr size_t TS_TENPROXY_AT_SIGN = 65;           // the QQ sign bytes
constexpr size_t TS_TENPROXY_AT_SERVER_COUNT = 4720; // uint32: entries of the server list, 0: empty
constexpr size_t TS_TENPROXY_AT_HOST = 5248;         // UTF-16 host of the login server, zero-terminated
constexpr size_t TS_TENPROXY_HOST_BYTES = 256;
constexpr size_t TS_TENPROXY_AT_PORT = 5504;            // uint32: port of the login server
constexpr size_t TS_TENPROXY_AT_APP_DATA_LENGTH = 5516; // uint32: length of the AppData text
constexpr size_t TS_TENPROXY_AT_APP_DATA = 5520;        // the AppData text
