// Constants and record sizes of the minidump file format (little-endian, 32-bit file offsets called
// RVAs). The records are written field by field by minidumpWriter.cpp; the sizes here are those of the
// documented records, so a reader of the format finds every field where it expects it.
#pragma once

#include <stdint.h>

namespace breakpad::minidump
{
inline constexpr uint32_t SIGNATURE = 0x504d444d; // "MDMP"
inline constexpr uint32_t VERSION = 0xa793;

// Stream types of the directory. The 0x4767xxxx types are the Linux extensions of the format.
enum StreamType : uint32_t
{
  STREAM_THREAD_LIST = 3,
  STREAM_MODULE_LIST = 4,
  STREAM_MEMORY_LIST = 5,
  STREAM_EXCEPTION = 6,
  STREAM_SYSTEM_INFO = 7,
  STREAM_MEMORY64_LIST = 9,
  STREAM_MISC_INFO = 15,
  STREAM_ASSERTION_INFO = 0x47670002,
  STREAM_LINUX_PROC_STATUS = 0x47670004,
  STREAM_LINUX_MAPS = 0x47670009,
};

// Record sizes in bytes.
inline constexpr uint32_t HEADER_SIZE = 32;
inline constexpr uint32_t DIRECTORY_ENTRY_SIZE = 12;     // type, data size, RVA
inline constexpr uint32_t MEMORY_DESCRIPTOR_SIZE = 16;   // start address, data size, RVA
inline constexpr uint32_t MEMORY_DESCRIPTOR64_SIZE = 16; // start address, data size
inline constexpr uint32_t THREAD_SIZE = 48;
inline constexpr uint32_t MODULE_SIZE = 108;
inline constexpr uint32_t SYSTEM_INFO_SIZE = 56;
inline constexpr uint32_t EXCEPTION_STREAM_SIZE = 168;
inline constexpr uint32_t MISC_INFO_SIZE = 24;
inline constexpr uint32_t CONTEXT_AMD64_SIZE = 1232;
inline constexpr uint32_t ASSERTION_INFO_SIZE = 776;

// Offsets inside the x86-64 thread context record.
inline constexpr uint32_t CTX_FLAGS = 48;
inline constexpr uint32_t CTX_MXCSR = 52;
inline constexpr uint32_t CTX_SEG_CS = 56; // then ds, es, fs, gs, ss (16 bits each)
inline constexpr uint32_t CTX_EFLAGS = 68;
inline constexpr uint32_t CTX_RAX = 120; // then rcx, rdx, rbx, rsp, rbp, rsi, rdi, r8..r15 (64 bits each)
inline constexpr uint32_t CTX_RIP = 248;
inline constexpr uint32_t CTX_FXSAVE = 256; // 512-byte FXSAVE image of the x87/SSE state

// Context flags: x86-64 context with control, integer and floating-point registers.
inline constexpr uint32_t CONTEXT_AMD64_FULL = 0x00100000 | 0x1 | 0x2 | 0x8;

// System information.
inline constexpr uint16_t CPU_ARCHITECTURE_AMD64 = 9;
inline constexpr uint32_t PLATFORM_LINUX = 0x8201;

// Code-view record of a module: this signature followed by the ELF build id bytes.
inline constexpr uint32_t CV_SIGNATURE_ELF_BUILD_ID = 0x4270454c;

// Miscellaneous information: the process id field is valid.
inline constexpr uint32_t MISC_PROCESS_ID = 0x1;

// Assertion information: three UTF-16 texts of this many units each, then line and type.
inline constexpr int ASSERTION_TEXT_UNITS = 128;
} // namespace breakpad::minidump
