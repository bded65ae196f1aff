/*
 * Turns the product, configuration and crash records into the sender's argument vector, and starts
 * a program from such a vector. Pieces go in a fixed order through one builder, which grows the
 * argument list and the log line together and counts the line's length in UTF-16 units. The first
 * piece that does not fit closes the command, so the order of the calls decides what is kept.
 */
#include "gameLibs/breakpad/binder/internal/senderCommand.h"

#include "engine2/osApiWrappers/spawnProcess.h"

#include <inttypes.h>
#include <stdio.h>

namespace breakpad::detail
{
namespace
{
int utf16_units(const std::string &s)
{
  // Expects UTF-8: "aé" is three bytes and gives 2, while a four-byte character has one lead byte
  // from 0xF0 up and also gives 2.
  int n = 0;
  for (unsigned char c : s)
  {
    if ((c & 0xC0) != 0x80) n++; // one unit per character...
    if (c >= 0xF0) n++;          // ...two beyond the basic plane
  }
  return n;
}

class CommandBuilder
{
public:
  explicit CommandBuilder(const char *sender)
  {
    cmd_.argv.emplace_back(sender);
    cmd_.text = sender;
    units_ = utf16_units(cmd_.text);
  }

  // Adds ` --key "value"`; an empty value is skipped unless `always`.
  void pair(const char *key, const char *value, bool always = false)
  {
    if (!value) value = "";
    if (!*value && !always) return;
    // Key and value are checked as one piece, so argv cannot end in a key without its value. The
    // quotes go into the text alone; argv takes the bare value.
    std::string piece = std::string(" --") + key + " \"" + value + "\"";
    if (!fits(piece)) return;
    cmd_.argv.push_back(std::string("--") + key);
    cmd_.argv.emplace_back(value);
  }
  void number(const char *key, unsigned long long value)
  {
    char buf[32];
    snprintf(buf, sizeof(buf), "%llu", value);
    pair(key, buf, true);
  }
  void separator()
  {
    if (fits(" --")) cmd_.argv.emplace_back("--");
  }
  void argument(const char *value)
  {
    if (fits(std::string(" \"") + value + "\"")) cmd_.argv.emplace_back(value);
  }
  SenderCommand take() { return std::move(cmd_); }

private:
  bool fits(const std::string &piece)
  {
    int n = utf16_units(piece);
    // One unit stays free for the terminator: with 8190 units used, a piece of 1 still fits, while
    // a piece of 2 sets full_ and later pieces are refused however short they are.
    if (full_ || units_ + n > SENDER_COMMAND_LIMIT - 1)
    {
      full_ = true;
      return false;
    }
    units_ += n;
    cmd_.text += piece;
    return true;
  }

  SenderCommand cmd_;
  int units_ = 0;
  bool full_ = false;
};
} // namespace

SenderCommand build_sender_command(const ProductInfo &product, const BinderConfig &config,
                                   const CrashInfo &crash, const char *dump_id, const char *dump_dir)
{
  CommandBuilder b(config.sender.str());
  b.pair("Version", product.Version);
  // A name in the crash record wins over the product's; crashtype below falls back to the
  // configuration in the same way.
  b.pair("ProductName", crash.productName.empty() ? product.ProductName.str() : crash.productName.str());
  b.pair("BuildID", product.BuildID);
  b.pair("StartupTime", product.StartupTime);
  b.pair("ReleaseChannel", product.ReleaseChannel);
  b.pair("Comments", product.Comments);
  b.pair("Hang", crash.type == CrashInfo::TYPE_HANG ? "1" : "0", true);
  b.number("CrashTime", (unsigned long long)crash.crashTime);
  b.pair("log", config.logFile);
  b.pair("url", config.url);
  b.pair("useragent", config.userAgent);
  b.pair("silent", config.silent ? "1" : "0", true);
  b.pair("statshost", config.statsHost);
  b.pair("systemid", config.systemId);
  b.number("uid", (unsigned long long)config.uid);
  b.pair("crashtype", crash.crashType.empty() ? config.crashType.str() : crash.crashType.str());
  b.pair("dump_id", dump_id, true);
  b.pair("dump_dir", dump_dir, true);
  for (const String &f : config.extraFiles) b.pair("file", f);
  if (!product.CommandLine.empty())
  {
    b.separator();
    for (const String &a : product.CommandLine) b.argument(a);
  }
  return b.take();
}

pid_t spawn_program(const std::vector<std::string> &argv, int *err)
{
  // These pointers borrow the strings of argv, which must hold at least the program path and stay
  // unchanged during the call. The null pointer ends the list.
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = os_spawn_process(args[0], args.data(), nullptr, nullptr, false, pid);
  if (rc != 0)
  {
    if (err) *err = rc;
    return -1;
  }
  return pid;
}
} // namespace breakpad::detail
