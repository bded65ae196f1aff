// Crash-reporting binder: writes a minidump when the program crashes or reports a fatal error, then
// starts the crash-report sender with the report items as argument pairs and calls the program's
// callbacks.
//
// A program fills both records once at start-up:
//
//   breakpad::ProductInfo product;            // defaults: "0.0.0.0", "Unknown", build stamp, start time
//   product.Version = "3.3.1.0";
//   breakpad::BinderConfig config;
//   config.dumpFolder = get_log_directory();
//   config.sender = "/opt/vornak/dumpsend";
//   config.url = "https://crash.example.invalid/submit";
//   config.afterDumpCallback = &end_process;  // called after every dump
//   breakpad::init(product, config);
//   ...
//   breakpad::shutdown();
//
// Crashes are the signals SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT, and SIGTRAP (breakpoints) when
// handleDebugExceptions is set. The signal handler runs on an alternate stack of the thread that called
// init (other threads' handlers run on their own stack) and only copies the crashing thread's registers
// and stack; a handler thread started by init writes the dump, starts the sender and runs the callbacks
// while the crashing thread waits. Afterwards the process ends with the original signal, unless a
// callback ended it first. A crash on the handler thread, or in the handler itself, ends the process at
// once; a crash on a second thread waits for the first report and ends with the process.
#pragma once

#include "engine2/baseUtil/dynTab.h"
#include "engine2/baseUtil/talString.h"

#include <signal.h>
#include <stdint.h>
#include <sys/types.h>

namespace breakpad
{
// Product description sent with every report.
struct ProductInfo
{
  enum NoDefaults
  {
    NO_DEFAULTS
  };

  String Version;
  String ProductName;
  String BuildID;     // build date and time, e.g. "2018Jun21221215"
  String StartupTime; // seconds since 1970 when the record was made, as decimal text
  String ReleaseChannel;
  String Comments;
  // The program's arguments, sent after a "--" argument (empty: nothing is sent).
  DynTab<String> CommandLine;

  // Version "0.0.0.0", ProductName "Unknown", BuildID of this build, StartupTime now, ReleaseChannel
  // "dev"; Comments and CommandLine empty.
  ProductInfo();
  // Every field empty (for configure_product).
  explicit ProductInfo(NoDefaults);
};

// The record of one crash, handed to the callbacks.
struct CrashInfo
{
  enum Type
  {
    TYPE_ERROR = 0,
    TYPE_HANG = 1,
  };

  int type = TYPE_ERROR;
  int64_t crashTime = 0; // seconds since 1970
  String crashType;      // overrides BinderConfig::crashType when set
  String errorText;
  String callStack;
  String file;
  int line = 0;
  bool stackCaptured = false;
  bool dumpSucceeded = false;
  String productName; // overrides ProductInfo::ProductName when set
};

// Called on the handler thread with the crash record.
using CrashCallback = void (*)(CrashInfo &info);

// What the binder does and sends.
struct BinderConfig
{
  bool silent = false;                // no question callback; sent as "silent"
  bool fullDump = false;              // also write "crashDump-HH.MM.SS.full.dmp" with all readable memory
  bool handleDebugExceptions = false; // also report breakpoints (SIGTRAP)
  bool breakpointIsHang = false;      // a breakpoint is reported as a hang of hangThread
  String url;                         // address that receives reports; sent as "url"
  String userAgent;                   // sent as "useragent"
  String dumpFolder;                  // where dumps are written (must exist)
  String logFile;                     // sent as "log"
  DynTab<String> extraFiles;          // each sent as "file"
  String sender;                      // path of the sender program; empty: none is started
  String systemId;                    // sent as "systemid"
  uint64_t uid = 0;                   // sent as "uid"
  String statsHost;                   // sent as "statshost"
  String crashType;                   // default crash type, sent as "crashtype"
  CrashCallback afterDumpCallback = nullptr; // after every dump
  CrashCallback questionCallback = nullptr;  // after a dump unless silent, before afterDumpCallback
  CrashCallback filterCallback = nullptr;    // before the dump of a crash
  pid_t hangThread = 0; // thread id (gettid) parked while a hang report is written; 0: none

  BinderConfig();
};

// Installs the crash handler with copies of both records. Call once, before other threads start (the
// signal dispositions are process-wide). A second call is an assertion failure and changes nothing.
// False (logged) when the handler cannot be installed.
bool init(const ProductInfo &product, const BinderConfig &config);

// Each non-empty text field of `product` replaces the installed one; nothing happens before init. Any
// thread.
void configure_product(const ProductInfo &product);

// Writes a dump of the calling thread for a fatal error and runs the report as for a crash (sender,
// callbacks), then returns whether the dump was written; the process goes on. With neither error text
// nor file the dump is a plain one; otherwise it carries an assertion description: the error text
// from its file name on (the part after the last '/' or '\' before the first ','), the file and the
// line. False before init, on the handler thread (from a callback) and while a crash is reported.
bool write_fatal_dump(const CrashInfo &info);

// Stops the handler thread, restores the previous signal handlers and frees the binder's state.
void shutdown();

// Writes a minidump of the calling thread into the file at path (a regular file truncated, or a new
// one of mode 0600; a symbolic link, device, FIFO or socket there is left as it is) from inside a
// crash signal's handler: the signal (its number, siginfo and the handler's ucontext) becomes the dump's
// exception. For a program's own crash filter before init; nothing else of the binder is needed or
// started. Other threads keep running meanwhile. False when the file cannot be written.
bool write_signal_dump(const char *path, int signo, const siginfo_t *info, const void *ucontext);
} // namespace breakpad
