/*
 * Turns a crash signal or a requested fatal dump into a minidump file, a sender process and
 * callbacks. init publishes one BinderContext and gives report to the crash handler, which runs it
 * on its own thread while the reporting thread waits. A signal's record is filled there by
 * filter_crash; a requested dump's record is filled beforehand by prepare_fatal_dump on the
 * requesting thread. The record is shared by the steps of one report and reset at its end, so the
 * next report starts from defaults.
 */
#include "gameLibs/breakpad/binder/binder.h"

#include "gameLibs/breakpad/binder/internal/assertionText.h"
#include "gameLibs/breakpad/binder/internal/crashHandler.h"
#include "gameLibs/breakpad/binder/internal/minidumpWriter.h"
#include "gameLibs/breakpad/binder/internal/senderCommand.h"

#include "engine2/kernel/debug.h"
#include "engine2/kernel/stackWalk.h"
#include "vnfs/atomicWrite.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <signal.h>
#include <stdio.h>
#include <string>
#include <sys/random.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace breakpad
{
namespace
{
constexpr int CALL_STACK_FRAMES = 32;
constexpr int PARK_TIMEOUT_MS = 2000;
constexpr auto PRODUCT_LOCK_WAIT = std::chrono::seconds(1);

struct BinderContext
{
  BinderConfig config;
  ProductInfo product;
  CrashInfo record;
  // Guards `product` against configure_product while a report reads it. A report waits for it only
  // briefly: the thread that holds it may be the one that crashed.
  std::mutex productLock;
  // Assertion description of a dump requested for a fatal error.
  detail::AssertionText assertion;
  // Tells whether `assertion` holds text for the current report. prepare_fatal_dump sets it and
  // report clears it.
  bool hasAssertion = false;

  BinderContext(const BinderConfig &c, const ProductInfo &p) : config(c), product(p) {}
};

// Null before init and after shutdown; the entry points below then return without doing anything.
std::atomic<BinderContext *> context{nullptr};

std::string new_dump_id()
{
  uint8_t r[16] = {};
  // GRND_NONBLOCK keeps a report from waiting for the system's random pool. A failed or short read
  // falls through to the mix of time, process id and processor time below.
  if (getrandom(r, sizeof(r), GRND_NONBLOCK) != ssize_t(sizeof(r)))
  {
    uint64_t mix = uint64_t(time(nullptr)) * 6364136223846793005ull ^ uint64_t(getpid()) ^ uint64_t(clock());
    // Each step advances a linear congruential generator and takes its top byte, since the low
    // bits of such a generator repeat with short periods.
    for (int i = 0; i < 16; i++, mix = mix * 6364136223846793005ull + 1442695040888963407ull)
      r[i] ^= uint8_t(mix >> 56);
  }
  // Byte 6 keeps its low four bits and byte 8 its low six: 0xAB becomes 0x4B here, and 0xFF
  // becomes 0xBF on the next line.
  r[6] = uint8_t((r[6] & 0x0F) | 0x40); // random (version 4) identifier
  r[8] = uint8_t((r[8] & 0x3F) | 0x80);
  char buf[40];
  snprintf(buf, sizeof(buf), "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", r[0],
           r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11], r[12], r[13], r[14], r[15]);
  return buf;
}

// Both "logs" and "logs/" with "a.dmp" give "logs/a.dmp". An empty folder leaves the bare name,
// which is relative to the current directory.
std::string join_path(const String &folder, const std::string &name)
{
  std::string path = folder.str();
  if (!path.empty() && path.back() != '/') path += '/';
  return path + name;
}

// Writes the dump under a temporary name and renames it when complete, so that no reader ever sees
// half a dump. Dumps hold memory contents: only the owner may read them.
bool write_dump_file(const std::string &path, const detail::DumpContent &content)
{
  vnfs::WriteOptions options;
  options.newFileMode = 0600;
  options.keepExistingMode = false;
  const vnfs::WriteResult r = vnfs::write_file_atomically(
      path, [&content](int fd) { return detail::write_minidump(fd, content); }, options);
  if (r == vnfs::WriteResult::Written) return true;
  logerr(r == vnfs::WriteResult::NoTemporary ? "crash dump: cannot create '%s'"
                                             : "crash dump: cannot write '%s'",
         path.c_str());
  return false;
}

// The result points into `ev` and `ctx` instead of copying, so both must stay unchanged until the
// dump is written. The crashing thread comes first; the hang thread is added when its tid shows
// that it was captured.
detail::DumpContent dump_content(const detail::CrashEvent &ev, const BinderContext &ctx)
{
  detail::DumpContent c;
  c.threads[c.threadCount++] = &ev.crashing;
  if (ev.hang.tid) c.threads[c.threadCount++] = &ev.hang;
  c.exceptionTid = ev.crashing.tid;
  c.signo = ev.signo;
  c.code = ev.code;
  c.faultAddress = ev.faultAddress;
  // A signal's dump carries no assertion, whatever the flag says.
  c.assertion = !ev.signo && ctx.hasAssertion ? &ctx.assertion : nullptr;
  return c;
}

// What happens on the crashing thread before the dump of a signal: the call stack, the hang
// decision with the parking of the hang thread, defaults of the record, the filter callback.
void filter_crash(detail::CrashEvent &ev, BinderContext &ctx)
{
  CrashInfo &rec = ctx.record;
  if (!rec.stackCaptured)
  {
    void *stack[CALL_STACK_FRAMES];
    // Walks the stack from the registers saved at the crash; this code runs on the handler thread,
    // whose own stack would say nothing about it.
    stack_capture_from_context(stack, CALL_STACK_FRAMES, &ev.crashing.context);
    rec.callStack = stack_to_text(stack, CALL_STACK_FRAMES);
  }
  // TRAP_TRACE is a single step, not a breakpoint, so it does not count as a hang.
  if (ev.signo == SIGTRAP && ev.code != TRAP_TRACE && ctx.config.breakpointIsHang)
    rec.type = CrashInfo::TYPE_HANG;
  // The crashing thread is already captured and waiting, so it is not parked. When parking fails,
  // hang.tid stays 0 and the dump holds the crashing thread alone.
  if (rec.type == CrashInfo::TYPE_HANG && ctx.config.hangThread && ctx.config.hangThread != ev.crashing.tid &&
      !detail::park_thread(ev, ctx.config.hangThread, PARK_TIMEOUT_MS))
    logwarn("crash dump: hang thread %d did not stop", int(ctx.config.hangThread));
  if (rec.errorText.empty()) rec.errorText = "Exception";
  rec.crashTime = time(nullptr);
  // Runs after the defaults are set, so the callback sees a filled record, and its changes reach
  // the sender command and the later callbacks.
  if (ctx.config.filterCallback) ctx.config.filterCallback(rec);
}

void start_sender(BinderContext &ctx, const std::string &dump_id)
{
  detail::SenderCommand cmd;
  {
    std::unique_lock<std::mutex> lock(ctx.productLock, std::defer_lock);
    const auto until = std::chrono::steady_clock::now() + PRODUCT_LOCK_WAIT;
    // Polls because std::mutex has no timed lock. After about a second the command is built
    // without the lock, so a crash inside configure_product cannot stop the report.
    while (!lock.try_lock() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    cmd = detail::build_sender_command(ctx.product, ctx.config, ctx.record, dump_id.c_str(),
                                       ctx.config.dumpFolder.str());
  }
  logdbg("SPAWN: '%s'", cmd.text.c_str());
  int err = 0;
  if (detail::spawn_program(cmd.argv, &err) < 0) logerr("SPAWN: err %d", err);
}

// Runs after the sender is started, and its result does not affect dumpSucceeded. A crash at
// 09:05:07 local time gives "crashDump-09.05.07.full.dmp".
void write_full_dump(detail::CrashEvent &ev, BinderContext &ctx)
{
  detail::DumpContent content = dump_content(ev, ctx);
  content.fullMemory = true;
  time_t t = time_t(ctx.record.crashTime);
  tm local = {};
  localtime_r(&t, &local);
  char name[64];
  snprintf(name, sizeof(name), "crashDump-%.02d.%.02d.%.02d.full.dmp", local.tm_hour, local.tm_min,
           local.tm_sec);
  write_dump_file(join_path(ctx.config.dumpFolder, name), content);
}

// The report on the handler thread: filter, dump, sender, full dump, callbacks.
void report(detail::CrashEvent &ev)
{
  BinderContext *ctx = context.load();
  if (!ctx) return;
  CrashInfo &rec = ctx->record;
  // A signal number of 0 marks a requested dump: its record came from the caller, so at most the
  // time is filled in and the filter callback is not run.
  if (ev.signo)
    filter_crash(ev, *ctx);
  else if (!rec.crashTime)
    rec.crashTime = time(nullptr);

  const std::string dump_id = new_dump_id();
  const bool ok =
      write_dump_file(join_path(ctx->config.dumpFolder, dump_id + ".dmp"), dump_content(ev, *ctx));
  // Ends the waiting thread's first time limit and starts a second of the same length, which
  // covers the sender and the full dump.
  detail::mark_dump_written();

  if (!ctx->config.sender.empty()) start_sender(*ctx, dump_id);
  if (ctx->config.fullDump) write_full_dump(ev, *ctx);
  rec.dumpSucceeded = ok;
  // From here the waiting thread has no time limit, so a callback may wait for the user's answer.
  detail::mark_callbacks_started();
  if (!ctx->config.silent && ctx->config.questionCallback) ctx->config.questionCallback(rec);
  if (ctx->config.afterDumpCallback) ctx->config.afterDumpCallback(rec);
  // The hang thread stays stopped through both dumps and the callbacks.
  if (ev.hang.tid) detail::resume_parked_thread();
  // The process goes on after a requested dump, so another report may follow; a leftover
  // stackCaptured would make filter_crash skip its stack walk.
  rec = CrashInfo();
  ctx->hasAssertion = false;
  ev.succeeded = ok;
}

// Lives on the stack of write_fatal_dump, which is enough because request_dump calls
// prepare_fatal_dump before it returns.
struct FatalRequest
{
  BinderContext *ctx;
  const CrashInfo *info;
};

// Called once the requesting thread owns the report and before the handler thread is woken, so a
// refused request leaves the record of a running report untouched.
void prepare_fatal_dump(void *arg)
{
  FatalRequest &req = *static_cast<FatalRequest *>(arg);
  BinderContext &ctx = *req.ctx;
  ctx.record = *req.info;
  ctx.record.stackCaptured = true;
  ctx.hasAssertion = !req.info->errorText.empty() || !req.info->file.empty();
  if (ctx.hasAssertion)
    detail::make_assertion_text(req.info->errorText.str(), req.info->file.str(), req.info->line,
                                ctx.assertion);
}
} // namespace

bool init(const ProductInfo &product, const BinderConfig &config)
{
  if (context.load())
  {
    engine_report_assert(false, "prog\\gameLibs\\breakpad\\binder\\binder", 148, "breakpad::init",
                         "!context && !handler");
    return false;
  }
  BinderContext *ctx = new BinderContext(config, product);
  // Must precede the installation: a crash can reach report as soon as the signal handlers are in
  // place.
  context.store(ctx);
  detail::HandlerOptions options;
  options.work = &report;
  options.handleTraps = config.handleDebugExceptions;
  if (!detail::install_crash_handler(options))
  {
    context.store(nullptr);
    delete ctx;
    logerr("crash handler: cannot be installed");
    engine_report_assert(false, "prog\\gameLibs\\breakpad\\binder\\binder", 192, "breakpad::init", "handler");
    return false;
  }
  return true;
}

// An empty field means "keep", so a text cannot be cleared this way, and CommandLine keeps its
// value from init. The lock holds off start_sender while the strings change.
void configure_product(const ProductInfo &product)
{
  BinderContext *ctx = context.load();
  if (!ctx) return;
  std::lock_guard<std::mutex> lock(ctx->productLock);
  ProductInfo &p = ctx->product;
  if (!product.Version.empty()) p.Version = product.Version;
  if (!product.ProductName.empty()) p.ProductName = product.ProductName;
  if (!product.BuildID.empty()) p.BuildID = product.BuildID;
  if (!product.StartupTime.empty()) p.StartupTime = product.StartupTime;
  if (!product.ReleaseChannel.empty()) p.ReleaseChannel = product.ReleaseChannel;
  if (!product.Comments.empty()) p.Comments = product.Comments;
}

bool write_fatal_dump(const CrashInfo &info)
{
  BinderContext *ctx = context.load();
  if (!ctx) return false;
  FatalRequest req{ctx, &info};
  return detail::request_dump(&prepare_fatal_dump, &req);
}

void shutdown()
{
  BinderContext *ctx = context.load();
  if (!ctx) return;
  // Joins the handler thread, so no report still uses the context when it is deleted below.
  detail::uninstall_crash_handler();
  context.store(nullptr);
  delete ctx;
}
} // namespace breakpad
