// The updater driver's argument vector made from a download request, read back by the driver's own
// option reader, and a request the reader would misread refused with its reason.
#include "hovlan/launcher/updaterArgs.h"
#include "hovlan/launcher/updaterDriver.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine2/ioSys/dataBlock.h"
#include "jobFixture.h"
#include "launcher/client/updater/updaterTestSupport.h"
#include "support/engineLogCapture.h"
#include "updater/TsUpdaterOptions.h"
#include "updater/tsUpdater.h"

namespace
{
using Argv = std::vector<std::string>;

// The project and folder here are the ones request() fills in, so the two must change together.
// The empty first entry stands where an argv holds the program's name.
const Argv kBase = {"", "-p", "game", "-f", "/games/g", "-nu", "-nr", "-ie", "tresk"};

// The download switches of a run whose settings turn on the flags named (seed, no_utp, ...) and give
// these limits.
Argv download(std::set<std::string> on, int down = 0, int up = 0)
{
  // A flag that is on is its switch alone; one that is off is the switch followed by "no". With
  // only "seed" on the vector starts "--seed", "--no_utp", "no". The order comes from the list
  // below, not from the set, and a name in the set that the list lacks has no effect.
  Argv a;
  for (const char *flag : {"seed", "no_utp", "no_dht", "no_tracker_exchange", "no_peer_exchange"})
  {
    a.push_back(std::string("--") + flag);
    if (!on.count(flag)) a.push_back("no");
  }
  // Both limits are there even when they are 0, each number as an entry of its own after its
  // switch.
  a.insert(a.end(), {"--down_speed", std::to_string(down), "--up_speed", std::to_string(up)});
  return a;
}

// Entries joined into one vector.
Argv join(std::initializer_list<Argv> parts)
{
  Argv a;
  for (const Argv &p : parts) a.insert(a.end(), p.begin(), p.end());
  return a;
}

std::shared_ptr<const DataBlock> blk(const std::string &text)
{
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a function
  // that returns one. A text that fails to load therefore marks the test failed and goes on with
  // the block as it is.
  auto b = std::make_shared<DataBlock>();
  EXPECT_TRUE(b->loadTextBytes(text.data(), int(text.size()), "download.blk")) << text;
  return b;
}

ScriptValue list(std::initializer_list<ScriptValue> items)
{
  // Entries keep the order given here, and the expected vectors rely on it where a switch such as
  // -tr repeats.
  ScriptValue a = ScriptValue::makeArray();
  for (const ScriptValue &v : items) a.push(v);
  return a;
}

// Taking a std::string lets a caller hand over a text with a zero byte inside, as
// aZeroByteInAValueRefusesTheRun does.
ScriptValue text(const std::string &t)
{
  return ScriptValue::string(t);
}

// The change runs after the defaults are set, so it can replace the project or the folder as well
// as add to them.
app::UpdaterJobArgs request(const std::function<void(app::UpdaterJobArgs &)> &change)
{
  app::UpdaterJobArgs args;
  args.project = "game";
  args.folder = "/games/g";
  change(args);
  return args;
}
} // namespace

// Compares whole vectors, so an entry that is missing, added or moved fails its case. Each request
// here must also come back with an empty refusal.
TEST(UpdaterArgsTest, vectorFollowsTheRequestInItsFixedOrder)
{
  struct Case
  {
    const char *name;
    std::function<void(app::UpdaterJobArgs &)> request;
    Argv expected;
  };
  ScriptValue allOptions = ScriptValue::makeMap();
  allOptions.set("desired_speed", text("2048")); // map order does not matter
  allOptions.set("p2p_peers", list({text("10.0.0.1:6881"), text("10.0.0.2:6881")}));
  allOptions.set("trackers", list({text("http://t1/announce")}));
  // A number, where desired_speed above is a text: both end as decimal text in the vector, "1024"
  // and "2048".
  allOptions.set("min_speed", 1024);
  allOptions.set("http_peers", list({text("http://seed/")}));
  allOptions.set("dev_tracker", text("http://dev/announce"));

  // Without a download block every switch is off and no limit is set, as a driver of its own starts.
  const Case cases[] = {
      {"bare request", [](app::UpdaterJobArgs &) {}, join({kBase, download({})})},
      {"limit as a separate entry, seed off",
       [](app::UpdaterJobArgs &a) { a.download = blk("seed:b=no\ndown_limit:b=yes\ndown_speed:i=500\n"); },
       join({kBase, download({}, 500)})},
      {"empty download block seeds", [](app::UpdaterJobArgs &a) { a.download = blk(""); },
       join({kBase, download({"seed"})})},
      {"every download switch in table order",
       [](app::UpdaterJobArgs &a)
       {
         // The block does not name seed, yet the expected vector has it on: with a block present,
         // seeding is on unless the block says no. The entries are written in reverse to show that
         // the vector's order is not taken from the block.
         a.download = blk("up_speed:i=7\nup_limit:b=yes\nno_peer_exchange:b=yes\nno_tracker_exchange:b=yes\n"
                          "no_dht:b=yes\nno_utp:b=yes\ndown_speed:i=9\ndown_limit:b=yes\n");
       },
       join({kBase, download({"seed", "no_utp", "no_dht", "no_tracker_exchange", "no_peer_exchange"}, 9, 7)})},
      {"a limit that is off is no limit",
       [](app::UpdaterJobArgs &a) { a.download = blk("seed:b=no\nup_limit:b=no\nup_speed:i=100\n"); },
       join({kBase, download({})})},
      {"a limit below 0 is no limit",
       [](app::UpdaterJobArgs &a)
       { a.download = blk("down_limit:b=yes\ndown_speed:i=-5120\nup_limit:b=yes\nup_speed:i=-2147483648\n"); },
       join({kBase, download({"seed"})})},
      {"full check and uninstallation, then the download switches and the tag",
       [](app::UpdaterJobArgs &a)
       {
         a.tag = "hq";
         a.uninstall = true;
         // -fc comes before -un in the vector although it is set after uninstall here.
         a.forceFullCheck = true;
         a.download = blk("");
       },
       join({kBase, {"-fc", "-un"}, download({"seed"}), {"-t", "hq"}})},
      {"empty tag adds no -t", [](app::UpdaterJobArgs &a) { a.tag = ""; }, join({kBase, download({})})},
      {"trackers alone: -dtr, -ms and -ds still there, empty",
       [](app::UpdaterJobArgs &a)
       {
         a.options = ScriptValue::makeMap();
         // Each tracker gets a -tr of its own. -hp and -pp appear only when there is an entry for
         // them, while the three single-valued switches come with any options map.
         a.options.set("trackers", list({text("http://a/announce"), text("http://b/announce")}));
       },
       join({kBase, download({}),
             {"-tr", "http://a/announce", "-tr", "http://b/announce", "-dtr", "", "-ms", "", "-ds", ""}})},
      {"every option, in the vector's order", [&](app::UpdaterJobArgs &a) { a.options = allOptions; },
       join({kBase, download({}),
             {"-tr", "http://t1/announce", "-dtr", "http://dev/announce", "-hp", "http://seed/", "-pp",
              "10.0.0.1:6881", "-pp", "10.0.0.2:6881", "-ms", "1024", "-ds", "2048"}})},
      {"p2p_peers as a text adds no -pp",
       [](app::UpdaterJobArgs &a)
       {
         a.options = ScriptValue::makeMap();
         a.options.set("p2p_peers", text("10.0.0.1:6881"));
       },
       join({kBase, download({}), {"-dtr", "", "-ms", "", "-ds", ""}})},
      {"undefined and null values give empty texts, never \"undefined\"",
       [](app::UpdaterJobArgs &a)
       {
         a.options = ScriptValue::makeMap();
         a.options.set("dev_tracker", ScriptValue::null());
         a.options.set("min_speed", ScriptValue());
         a.options.set("desired_speed", 2.5);
         a.options.set("http_peers", list({ScriptValue(), text(""), text("http://h/"), ScriptValue::null()}));
       },
       join({kBase, download({}), {"-dtr", "", "-hp", "http://h/", "-ms", "", "-ds", "2.5"}})},
      {"options that are no map add nothing",
       [](app::UpdaterJobArgs &a) { a.options = list({text("-tr"), text("x")}); }, join({kBase, download({})})},
  };
  for (const Case &c : cases)
  {
    const app::UpdaterArgv made = app::make_updater_argv(request(c.request));
    EXPECT_EQ(made.argv, c.expected) << c.name;
    EXPECT_EQ(made.refusal, "") << c.name;
  }
}

// The first run leaves uninstall at its default and looks for the bare word, so any wording of the
// notice would fail it; the second looks for the sentence itself.
TEST(UpdaterArgsTest, uninstallationRunIsLogged)
{
  app::UpdaterJobArgs args;
  args.project = "game";
  {
    // The capture lives in its own block so that it ends before the second one begins.
    EngineLogCapture log;
    app::make_updater_argv(args);
    EXPECT_FALSE(log.contains("UNINSTALLATION"));
  }
  args.uninstall = true;
  EngineLogCapture log;
  app::make_updater_argv(args);
  EXPECT_TRUE(log.contains("This is an UNINSTALLATION run"));
}

// Every vector the launcher makes from values its settings and the page can hold is read back by the
// driver's own option reader as those values: by a reader of its own, and by the one reader a launcher
// process keeps for all its runs, which keeps what a run leaves out from the run before. A request
// whose text the reader would take for a switch, or cut at a zero byte, is refused instead.
TEST(UpdaterArgsTest, theDriversReaderReadsBackWhatTheRequestHolds)
{
  ScopedWorkFolder work;
  const std::string folder = work.mkdir("game");
  struct Expected
  {
    // The defaults describe a run without a download block or options. The switches are negative
    // and these fields positive: "--no_utp no" reads back as utp true.
    bool seed = false, utp = true, dht = true, trackerExchange = true, peerExchange = true;
    int down = 0, up = 0;
    std::string tag, devTracker;
    int minSpeed = 0, desiredSpeed = 0;
    std::set<std::string> trackers, peers;
  };
  struct Case
  {
    std::string name;
    std::function<void(app::UpdaterJobArgs &)> request;
    std::optional<Expected> expected; // none: refused
  };
  // The order of the cases matters, since the kept reader carries values from one accepted case to
  // the next. A case that sends no options must follow one that left them empty, and one without a
  // tag must come before the case that sets "/beta".
  std::vector<Case> cases;
  // The limits at their edges, on and off, with the flags they come with.
  for (const int limit : {INT_MIN, -5120, -1, 0, 1, 500, INT_MAX})
    for (const bool on : {true, false})
    {
      // The up limit is on in both rounds and the down limit only when on is true. With on false
      // and limit 500 the request gives "--down_speed 0" and "--up_speed 500".
      const std::string settings = std::string("seed:b=") + (on ? "yes" : "no") + "\nno_utp:b=" + (on ? "yes" : "no") +
                                   "\nno_dht:b=" + (on ? "no" : "yes") + "\ndown_limit:b=" + (on ? "yes" : "no") +
                                   "\ndown_speed:i=" + std::to_string(limit) + "\nup_limit:b=yes\nup_speed:i=" +
                                   std::to_string(limit) + "\n";
      Expected e;
      e.seed = on;
      e.utp = !on;
      e.dht = on;
      // A limit counts only when it is switched on and above 0: -5120 gives 0, while INT_MAX must
      // come back unchanged.
      e.down = on && limit > 0 ? limit : 0;
      e.up = limit > 0 ? limit : 0;
      // The settings are captured by value, because the lambda runs long after this round of the
      // loop has ended.
      cases.push_back({"download " + settings, [settings](app::UpdaterJobArgs &a) { a.download = blk(settings); }, e});
    }
  cases.push_back({"no download block", [](app::UpdaterJobArgs &) {}, Expected{}});
  // Texts of the tag and the options: a path ('/' begins a value), empty texts, and what begins with '-'.
  const auto withOptions = [](std::function<void(ScriptValue &)> fill)
  {
    return [fill](app::UpdaterJobArgs &a)
    {
      // Seeding is turned off explicitly, since a block without the entry would turn it on and
      // Expected has it off by default.
      a.download = blk("seed:b=no\n");
      a.options = ScriptValue::makeMap();
      fill(a.options);
    };
  };
  {
    Expected e;
    e.trackers = {"/t/announce", "http://t/announce"};
    e.devTracker = "/dev";
    e.peers = {"/p:1"};
    e.minSpeed = 5;
    e.desiredSpeed = INT_MAX;
    cases.push_back({"texts beginning with '/'", withOptions(
                                                     [](ScriptValue &o)
                                                     {
                                                       o.set("trackers", list({text("/t/announce"), text("http://t/announce")}));
                                                       o.set("dev_tracker", text("/dev"));
                                                       o.set("p2p_peers", list({text("/p:1")}));
                                                       o.set("min_speed", 5);
                                                       o.set("desired_speed", INT_MAX);
                                                     }),
                     e});
  }
  // In the kept reader this run replaces the "/dev", 5 and INT_MAX of the case before: -dtr, -ms
  // and -ds are sent with empty values, which read back as an empty text and 0. desired_speed is
  // not set here and is still sent empty.
  cases.push_back({"empty texts", withOptions([](ScriptValue &o) {
                     o.set("trackers", list({text("")}));
                     o.set("dev_tracker", text(""));
                     o.set("min_speed", text(""));
                   }),
                   Expected{}});
  {
    Expected e;
    e.tag = "/beta";
    cases.push_back({"a tag beginning with '/'", [](app::UpdaterJobArgs &a)
                     {
                       a.download = blk("seed:b=no\n");
                       // No options are set, so the vector has no -dtr, -ms or -ds, and the kept
                       // reader still holds the empty values of the case before.
                       a.tag = "/beta";
                     },
                     e});
  }
  // Each name is both the trace label and the start of the expected refusal, so it must match,
  // quotes included, the words make_updater_argv uses for the value.
  const std::vector<std::pair<std::string, std::function<void(app::UpdaterJobArgs &)>>> refused = {
      {"the project \"-game\"", [](app::UpdaterJobArgs &a) { a.project = "-game"; }},
      {"the tag \"-beta\"", [](app::UpdaterJobArgs &a) { a.tag = "-beta"; }},
      {"the tracker \"-t\"", [](app::UpdaterJobArgs &a)
       {
         a.options = ScriptValue::makeMap();
         // The first tracker is acceptable and the second is not, so the check has to go past the
         // first entry of a list.
         a.options.set("trackers", list({text("http://t/announce"), text("-t")}));
       }},
      {"the dev tracker \"--seed\"", [](app::UpdaterJobArgs &a)
       {
         a.options = ScriptValue::makeMap();
         a.options.set("dev_tracker", text("--seed"));
       }},
      {"the HTTP peer \"-\"", [](app::UpdaterJobArgs &a)
       {
         a.options = ScriptValue::makeMap();
         a.options.set("http_peers", list({text("-")}));
       }},
      {"the P2P peer \"-p\"", [](app::UpdaterJobArgs &a)
       {
         a.options = ScriptValue::makeMap();
         a.options.set("p2p_peers", list({text("-p")}));
       }},
      {"the minimum speed \"-5\"", [](app::UpdaterJobArgs &a)
       {
         a.options = ScriptValue::makeMap();
         // A negative number is refused once it becomes the text "-5", unlike a negative download
         // limit, which becomes 0.
         a.options.set("min_speed", -5);
       }},
      {"the desired speed \"-2147483648\"", [](app::UpdaterJobArgs &a)
       {
         a.options = ScriptValue::makeMap();
         a.options.set("desired_speed", INT_MIN);
       }},
  };
  for (const auto &[what, change] : refused) cases.push_back({what, change, std::nullopt});

  TsUpdaterOptions kept; // the launcher process's one reader
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    app::UpdaterArgv made = app::make_updater_argv(request(
        [&](app::UpdaterJobArgs &a)
        {
          // Set before the case's own change, so the accepted cases all run with this folder
          // instead of the "/games/g" default.
          a.folder = folder;
          c.request(a);
        }));
    if (!c.expected)
    {
      EXPECT_EQ(made.refusal, c.name + " begins with '-', which the updater would read as a switch");
      // A refusal leaves no partial vector behind. The readers are skipped too, so a refused case
      // does not alter what the kept one holds.
      EXPECT_TRUE(made.argv.empty());
      continue;
    }
    ASSERT_EQ(made.refusal, "");
    const Expected &e = *c.expected;
    TsUpdaterOptions fresh;
    for (TsUpdaterOptions *o : {&fresh, &kept})
    {
      Args args(made.argv);
      testing::internal::CaptureStdout(); // the parse's console lines
      // The result is held until the capture is closed. An ASSERT that returned in between would
      // leave stdout captured, and GoogleTest allows one stdout capture at a time.
      const bool parsed = o->parse(args.argv(), args.argc());
      testing::internal::GetCapturedStdout();
      ASSERT_TRUE(parsed) << o->refusal;
      EXPECT_EQ(o->project, "game");
      EXPECT_EQ(o->folder, folder);
      EXPECT_EQ(o->tag, e.tag);
      EXPECT_EQ(o->seed, e.seed);
      EXPECT_EQ(o->utp, e.utp);
      EXPECT_EQ(o->dht, e.dht);
      EXPECT_EQ(o->trackerExchange, e.trackerExchange);
      EXPECT_EQ(o->peerExchange, e.peerExchange);
      EXPECT_EQ(o->down_speed, e.down);
      EXPECT_EQ(o->up_speed, e.up);
      EXPECT_EQ(o->dev_tracker, e.devTracker);
      EXPECT_EQ(o->min_speed, e.minSpeed);
      EXPECT_EQ(o->desired_speed, e.desiredSpeed);
    }
    // The lists only grow in the kept reader, by the driver's design.
    EXPECT_EQ(fresh.trackers, e.trackers);
    EXPECT_EQ(fresh.p2p_peers, e.peers);
    // No accepted case gives HTTP peers; one that did would need a field for them in Expected.
    EXPECT_TRUE(fresh.http_peers.empty());
  }
}

TEST(UpdaterArgsTest, aZeroByteInAValueRefusesTheRun)
{
  const app::UpdaterArgv made = app::make_updater_argv(request(
      [](app::UpdaterJobArgs &a)
      {
        a.options = ScriptValue::makeMap();
        a.options.set("trackers", list({text(std::string("http://t/\0-x", 12))}));
      }));
  EXPECT_EQ(made.refusal, "the tracker holds a zero byte, which would end it for the updater");
  EXPECT_TRUE(made.argv.empty());
}

using UpdaterArgsJobTest = UpdaterJobFixture;

// A request the driver's reader would misread reaches the page as a run whose options could not be
// read, with the reason, and the driver never runs it.
TEST_F(UpdaterArgsJobTest, aRefusedRequestEndsAsARunWhoseOptionsCouldNotBeRead)
{
  const ScriptValue onProgress = page.function("progress"), onDone = page.function("done");
  ScriptValue options = ScriptValue::makeMap();
  options.set("trackers", list({text("-t")}));
  EngineLogCapture log;
  // This is the fixture's download(), which starts the job; inside the test it hides the function
  // of the same name above that builds the expected switches.
  download("game", "", onProgress, onDone, 0, options);
  // The two calls are one progress report and one done. They are recorded only while this thread
  // delivers them, so nothing can be checked before the wait.
  ASSERT_TRUE(page.waitCalls(2));
  const std::string why = "the tracker \"-t\" begins with '-', which the updater would read as a switch";
  const std::vector<ScriptValue> reports = page.argsOf("progress");
  // ASSERT, because the next lines index the first report.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(*reports[0].get("error"), ScriptValue(int(UPDATER_ERROR_CONFIG)));
  EXPECT_EQ(reports[0].get("errorDesc")->toString(), why);
  // The two callbacks carry different codes: progress gets the updater's error with its
  // description, done gets the driver's return code and, as second argument, the outcome.
  EXPECT_EQ(page.argsOf("done"), std::vector<ScriptValue>{ScriptValue(int(TS_UPDATER_CONFIG_FAILED))});
  EXPECT_EQ(page.secondArgsOf("done"), std::vector<ScriptValue>{ScriptValue(int32_t(app::RunOutcome::Failed))});
  EXPECT_TRUE(driver.runs().empty());
  EXPECT_TRUE(log.contains("The download cannot be run: " + why)) << log.text();
}
