/*
 * Tests crash handling from outside and from inside. The process tests spawn a child that really
 * crashes, then judge its wait status and the log, dump or sender record it leaves behind. The
 * direct tests build a signal and a register context by hand, and check the exception code, the
 * report text and the choice of codes to handle. Those that need register values are built for
 * x86-64 only.
 */
#include "agent/kernel/exceptionFilter.h"

#include "testPaths.h"

#include "prog/gameLibs/breakpad/binder/minidumpReader.h"
#include "support/TestTempDir.h"
#include "support/scopedEnv.h"
#include "support/testProcess.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace
{
std::string read_file(const std::string &path)
{
  // A file that cannot be opened gives an empty string, which the wait for the sender's record
  // takes as "not written yet".
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> files_in(const std::string &folder)
{
  std::vector<std::string> names;
  if (DIR *d = opendir(folder.c_str()))
  {
    // Skipping names with a leading dot drops "." and ".." too. The order is whatever the folder
    // returns, so callers pick files by name.
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// Runs the crash child and returns its wait status (-1 when it did not end in time).
int run_crash_child(const std::string &logFolder, const char *kind, std::vector<std::string> switches)
{
  // The program path serves as both argv[0] and the file to spawn. The log folder, the crash kind
  // and the switches follow in that order.
  std::vector<std::string> args{kAgentCrashChild, logFolder, kind};
  args.insert(args.end(), switches.begin(), switches.end());
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The output goes to "<logFolder>.out", beside the log folder, so files_in(logs) does not list
  // it. File actions run in the order they were added, so descriptor 1 is open on the file before
  // it is copied to 2.
  posix_spawn_file_actions_addopen(&actions, 1, (logFolder + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // Under AddressSanitizer the crash signals are left to the program, as they are without it.
  std::vector<std::string> env;
  // Existing options are kept and the signal settings are put last, where they override earlier
  // ones. "ASAN_OPTIONS=detect_leaks=0" becomes "ASAN_OPTIONS=detect_leaks=0:handle_segv=0:..." as
  // a single entry, since with two entries of one name it would be unclear which one counts. The
  // 13 is the length of "ASAN_OPTIONS=".
  std::string asan = "ASAN_OPTIONS=";
  for (char **e = environ; *e; e++)
    if (strncmp(*e, "ASAN_OPTIONS=", 13) == 0)
      asan += std::string(*e + 13) + ":";
    else
      env.push_back(*e);
  env.push_back(asan + "handle_segv=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0");
  std::vector<char *> envp;
  // env must not grow after this, or the pointers collected here could dangle.
  for (std::string &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int err = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number directly. As a wait status on Linux, -1 reads as neither
  // exited nor signaled, so a failed start fails the callers' checks of either kind.
  if (err != 0) return -1;
  return testWaitChild(pid);
}

TEST(ExceptionFilterTest, crashesAreReportedWithADumpAndExitCode2)
{
  struct Case
  {
    const char *kind;
    int signal;
    const char *details; // the first report line, after the title
    const char *access;  // the access line, or null
  } cases[] = {
      {"write", SIGSEGV, "Exception details: C0000005 at [0-9A-F]{8,}: access violation",
       "  attempt to write to memory at 00000000\n"},
      {"read", SIGSEGV, "Exception details: C0000005 at [0-9A-F]{8,}: access violation",
       "  attempt to read memory at 00000010\n"},
      {"div0", SIGFPE, "Exception details: C0000094 at [0-9A-F]{8,}: integer /0", nullptr},
      {"ud2", SIGILL, "Exception details: C000001D at [0-9A-F]{8,}: illegal opcode", nullptr},
      {"trap", SIGTRAP, "Exception details: 80000003 at [0-9A-F]{8,}: \\*unknown type\\*", nullptr},
      {"overflow", SIGSEGV, "Exception details: C00000FD at [0-9A-F]{8,}: stack overflow", nullptr},
  };
  for (const Case &c : cases)
  {
    // Each case gets a folder of its own, so a log or dump found there belongs to this crash.
    TestTempDir dir;
    const std::string logs = dir / "logs";
    const int status = run_crash_child(logs, c.kind, {"-quiet"});
    // An exit with code 2 means the process ended itself after the report; the signal's default
    // action would show as WIFSIGNALED. The child's output is printed on failure, as the log may
    // be missing then.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << c.kind << " status " << status << "\n"
                                                               << read_file(logs + ".out");
    std::string logText, dumpName;
    for (const std::string &name : files_in(logs))
    {
      // The size test comes first because size() - 4 would wrap around for shorter names.
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0)
        logText = read_file(logs + "/" + name);
      if (std::regex_match(name, std::regex("crashDump-[0-9]{2}\\.[0-9]{2}\\.[0-9]{2}\\.dmp")))
        dumpName = name;
    }
    EXPECT_NE(logText.find("crash child ready"), std::string::npos) << c.kind;
    // The details are a pattern, as the code address differs from run to run. The "\n" after them
    // makes the description end there, with nothing more on its line.
    EXPECT_TRUE(std::regex_search(
        logText,
        std::regex(std::string("\\[F\\] +Exception occured\\. Game will be closed!\n\n") + c.details + "\n")))
        << c.kind << "\n"
        << logText;
    // The overflow case is a SIGSEGV as well, yet its report must not carry an access line.
    if (c.access)
      EXPECT_NE(logText.find(c.access), std::string::npos) << c.kind << "\n" << logText;
    else
      EXPECT_EQ(logText.find("attempt to"), std::string::npos) << c.kind;
    // Only the labels, their order and the line layout are fixed. A dot does not match a line
    // break here, so each label has to stand on its own line.
    EXPECT_TRUE(std::regex_search(
        logText,
        std::regex("   CS:.* RIP:.*  SS:.* RSP:.* RBP:.*\n  RAX:.* RBX:.* "
                   "RCX:.* RDX:.* RSI:.* RDI:.*\n   DS:.*  ES:.*  FS:.*  GS:.*   EFLAGS:[0-9A-F]{8}\n")))
        << c.kind << "\n"
        << logText;
    ASSERT_FALSE(dumpName.empty()) << c.kind;
    EXPECT_NE(logText.find("setupCrashDumpFileName dbgCrashDumpPath = '" + logs + "/" + dumpName + "'"),
              std::string::npos)
        << c.kind << "\n"
        << logText;
    MinidumpReader dump(logs + "/" + dumpName);
    ASSERT_TRUE(dump.valid()) << c.kind;
    const std::string exception = dump.stream(6);
    ASSERT_GE(exception.size(), 16u) << c.kind;
    uint32_t signo = 0;
    // The number is copied out because the string's bytes need not be aligned for a uint32_t. The
    // dump keeps the signal while the log shows the translated code: for "div0" they are SIGFPE
    // and C0000094.
    memcpy(&signo, exception.data() + 8, 4);
    EXPECT_EQ(int(signo), c.signal) << c.kind;
  }
}

TEST(ExceptionFilterTest, noehAndDebugLeaveTheDefaultAction)
{
  // Each switch has to work by itself, and "--noeh=1" shows that an attached value does not stop
  // it from counting.
  for (const char *sw : {"-noeh", "--debug", "--noeh=1"})
  {
    TestTempDir dir;
    const std::string logs = dir / "logs";
    const int status = run_crash_child(logs, "write", {"-quiet", sw});
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << sw << " status " << status;
    for (const std::string &name : files_in(logs))
    {
      EXPECT_EQ(name.find("crashDump"), std::string::npos) << sw;
      EXPECT_EQ(read_file(logs + "/" + name).find("Exception details"), std::string::npos) << sw;
    }
  }
}

TEST(ExceptionFilterTest, afterTheCrashReportSetUpTheBinderReportsAndTheAgentEndsWith1)
{
  TestTempDir dir;
  const std::string logs = dir / "logs";
  const std::string record = dir / "sender.rec";
  // Both variables reach the child because run_crash_child copies the current environment, so they
  // have to be set before it is called.
  ScopedEnv url("VORNAK_CRASH_SUBMIT_URL", "https://crash.test/submit");
  ScopedEnv recordTo("VN_DUMPSEND_RECORD", record.c_str());
  // Exit code 1 tells this path from the agent's own filter, which ends with 2.
  const int status = run_crash_child(logs, "write", {"-quiet", "-crashreports"});
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
  // The sender runs on its own: wait for its record.
  std::string args;
  // Tries up to 500 times with 10 ms between, about five seconds. If nothing arrives, args stays
  // empty and the searches below fail.
  for (int i = 0; i < 500 && (args = read_file(record)).empty(); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The record separates arguments with null bytes. As spaces they let one search cover an option
  // and its value, and the space closing each part keeps "1.0.20" from matching "1.0.201".
  for (char &c : args)
    if (!c) c = ' ';
  std::string logName;
  for (const std::string &name : files_in(logs))
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0) logName = name;
  for (const std::string &part :
       {std::string("--ProductName VornakVnAgent "), std::string("--Version 1.0.20 "),
        std::string("--url https://crash.test/submit "), std::string("--useragent VA "),
        "--log " + logs + "/" + logName + " "})
    EXPECT_NE(args.find(part), std::string::npos) << part << " in " << args;
  // The binder's report, not the agent's own filter.
  const std::string log = read_file(logs + "/" + logName);
  EXPECT_EQ(log.find("Exception details"), std::string::npos) << log;
}

ucontext_t context_with(uint64_t rip, uint64_t rsp, uint64_t err)
{
  // Registers not set here stay zero. On other processors the parameters are ignored and the whole
  // context is zero.
  ucontext_t c = {};
#if defined(__x86_64__)
  c.uc_mcontext.gregs[REG_RIP] = greg_t(rip);
  c.uc_mcontext.gregs[REG_RSP] = greg_t(rsp);
  c.uc_mcontext.gregs[REG_ERR] = greg_t(err);
#endif
  return c;
}

#if defined(__x86_64__)
TEST(ExceptionFilterTest, signalsBecomeExceptionCodes)
{
  struct Case
  {
    int signo;
    int code;
    uint64_t fault;
    uint64_t err;
    uint32_t exception;
    bool write;
  } cases[] = {
      {SIGSEGV, SEGV_MAPERR, 0x10, 4, 0xC0000005, false},
      {SIGSEGV, SEGV_ACCERR, 0x1234, 6, 0xC0000005, true},
      {SIGSEGV, SEGV_MAPERR, 0x7ffd0000fff8, 6, 0xC00000FD, false}, // beside the stack pointer
      {SIGBUS, BUS_ADRALN, 0x1001, 0, 0x80000002, false},
      {SIGILL, ILL_ILLOPN, 0, 0, 0xC000001D, false},
      {SIGILL, ILL_PRVOPC, 0, 0, 0xC0000096, false},
      {SIGFPE, FPE_INTDIV, 0, 0, 0xC0000094, false},
      {SIGFPE, FPE_INTOVF, 0, 0, 0xC0000095, false},
      {SIGFPE, FPE_FLTDIV, 0, 0, 0xC000008E, false},
      {SIGFPE, FPE_FLTOVF, 0, 0, 0xC0000091, false},
      {SIGFPE, FPE_FLTUND, 0, 0, 0xC0000093, false},
      {SIGFPE, FPE_FLTRES, 0, 0, 0xC000008F, false},
      {SIGFPE, FPE_FLTINV, 0, 0, 0xC0000090, false},
      {SIGFPE, FPE_FLTSUB, 0, 0, 0xC000008C, false},
      {SIGTRAP, TRAP_BRKPT, 0, 0, 0x80000003, false},
      {SIGTRAP, TRAP_TRACE, 0, 0, 0x80000004, false},
  };
  // The stack pointer is the same throughout, and the fault address separates an overflow from a
  // plain access violation: 0x7ffd0000fff8 is 8 bytes below 0x7ffd00010000, while 0x10 and 0x1234
  // are far away. In the page fault error code, bit 2 marks a write, so 6 is a write and 4 a read.
  for (const Case &c : cases)
  {
    siginfo_t info = {};
    info.si_signo = c.signo;
    info.si_code = c.code;
    info.si_addr = reinterpret_cast<void *>(c.fault);
    const ucontext_t context = context_with(0x401000, 0x7ffd00010000, c.err);
    const AgentException e = exception_from_signal(c.signo, &info, &context);
    EXPECT_EQ(e.code, c.exception) << c.signo << "/" << c.code;
    EXPECT_EQ(e.address, 0x401000u);
    // The SIGBUS case has a fault address too, but the access fields are expected for C0000005
    // only.
    EXPECT_EQ(e.accessKnown, c.exception == 0xC0000005) << c.signo << "/" << c.code;
    if (e.accessKnown)
    {
      EXPECT_EQ(e.write, c.write) << c.fault;
      EXPECT_EQ(e.accessAddress, c.fault);
    }
  }
}

TEST(ExceptionFilterTest, reportTextKeepsItsLayoutAndItsBuffer)
{
  ucontext_t context = context_with(0x401234, 0x7ffe1000, 6);
  context.uc_mcontext.gregs[REG_RAX] = 0x1122334455667788;
  context.uc_mcontext.gregs[REG_EFL] = 0x246;
  AgentException e;
  e.code = 0xC0000005;
  e.address = 0x401234;
  e.accessKnown = true;
  e.write = true;
  // A null address must still be printed: accessKnown tells that there is an access to report, not
  // the address.
  e.accessAddress = 0;
  e.context = &context;
  char buf[1024];
  const int n = format_exception_text(e, "Title", buf, sizeof(buf));
  const std::string text(buf, size_t(n));
  const std::string head = "Title\n\nException details: C0000005 at 00401234: access violation\n  attempt to "
                           "write to memory at 00000000\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  // Addresses in the details are padded with zeros to eight digits, this register with spaces. The
  // RAX value below has sixteen digits and must not be shortened.
  EXPECT_NE(text.find("RIP:  401234"), std::string::npos) << text;
  EXPECT_NE(text.find("RAX:1122334455667788"), std::string::npos) << text;
  EXPECT_NE(text.find("EFLAGS:00000246\n"), std::string::npos) << text;

  // A small buffer is never overrun and stays terminated.
  char small[40];
  // The array is larger than the size passed, so a write past the limit would hit a 'z' within it
  // and be noticed.
  memset(small, 'z', sizeof(small));
  // The result is the length written without the terminator, 31 for a size of 32, not the length
  // the full text would have had.
  EXPECT_EQ(format_exception_text(e, "Title", small, 32), 31);
  EXPECT_EQ(small[31], 0);
  EXPECT_EQ(small[32], 'z');

  // accessKnown is still true here, so the missing access line below depends on the code alone.
  e.code = 0xC0000094;
  // The format call finishes before the string is constructed, so the string copies the new
  // contents of buf.
  const std::string divide(buf, size_t(format_exception_text(e, "T", buf, sizeof(buf))));
  EXPECT_EQ(divide.find("attempt to"), std::string::npos);

  format_exception_report(e, "Title only", buf, sizeof(buf));
  EXPECT_STREQ(buf, "Title only");
}
#endif

TEST(ExceptionFilterTest, codeNamesAndTheCodesLeftAlone)
{
  EXPECT_STREQ(exception_code_name(0xC0000005), "access violation");
  EXPECT_STREQ(exception_code_name(0xC00002B5), "float trap");
  // Having no name does not exempt a code from handling: this one is accepted below.
  EXPECT_STREQ(exception_code_name(0x80000003), "*unknown type*");
  EXPECT_FALSE(should_handle_exception(0x80000001));
  // This is the code that SIGFPE with FPE_FLTRES is turned into.
  EXPECT_FALSE(should_handle_exception(0xC000008F));
  EXPECT_TRUE(should_handle_exception(0xC0000005));
  EXPECT_TRUE(should_handle_exception(0x80000003)); // no debugger attached to the test
  EXPECT_TRUE(should_handle_exception(0x80000004));
}
} // namespace
