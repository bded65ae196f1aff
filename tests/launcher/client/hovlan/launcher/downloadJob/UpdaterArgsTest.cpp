// The updater driver's argument vector made from a download request.
#include "hovlan/launcher/updaterArgs.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine2/ioSys/dataBlock.h"
#include "support/engineLogCapture.h"

namespace
{
using Argv = std::vector<std::string>;

const Argv kBase = {"", "-p", "game", "-f", "/games/g", "-nu", "-nr", "-ie", "tresk"};

std::shared_ptr<const DataBlock> blk(const std::string &text)
{
  auto b = std::make_shared<DataBlock>();
  EXPECT_TRUE(b->loadTextBytes(text.data(), int(text.size()), "download.blk")) << text;
  return b;
}

ScriptValue list(std::initializer_list<ScriptValue> items)
{
  ScriptValue a = ScriptValue::makeArray();
  for (const ScriptValue &v : items) a.push(v);
  return a;
}

ScriptValue text(const char *t)
{
  return ScriptValue::string(t);
}

Argv with(Argv tail)
{
  Argv a = kBase;
  a.insert(a.end(), tail.begin(), tail.end());
  return a;
}
} // namespace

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
  allOptions.set("min_speed", 1024);
  allOptions.set("http_peers", list({text("http://seed/")}));
  allOptions.set("dev_tracker", text("http://dev/announce"));

  const Case cases[] = {
      {"bare request", [](app::UpdaterJobArgs &) {}, kBase},
      {"limit as a separate entry, seed off",
       [](app::UpdaterJobArgs &a) { a.download = blk("seed:b=no\ndown_limit:b=yes\ndown_speed:i=500\n"); },
       with({"--down_speed", "500"})},
      {"empty download block seeds", [](app::UpdaterJobArgs &a) { a.download = blk(""); }, with({"--seed"})},
      {"every download switch in table order",
       [](app::UpdaterJobArgs &a)
       {
         a.download = blk("up_speed:i=7\nup_limit:b=yes\nno_peer_exchange:b=yes\nno_tracker_exchange:b=yes\n"
                          "no_dht:b=yes\nno_utp:b=yes\ndown_speed:i=9\ndown_limit:b=yes\n");
       },
       with({"--seed", "--no_utp", "--no_dht", "--no_tracker_exchange", "--no_peer_exchange", "--down_speed", "9",
             "--up_speed", "7"})},
      {"a limit that is off adds no number",
       [](app::UpdaterJobArgs &a) { a.download = blk("seed:b=no\nup_limit:b=no\nup_speed:i=100\n"); }, kBase},
      {"full check and uninstallation, then the download switches and the tag",
       [](app::UpdaterJobArgs &a)
       {
         a.tag = "hq";
         a.uninstall = true;
         a.forceFullCheck = true;
         a.download = blk("");
       },
       with({"-fc", "-un", "--seed", "-t", "hq"})},
      {"empty tag adds no -t", [](app::UpdaterJobArgs &a) { a.tag = ""; }, kBase},
      {"trackers alone: -dtr, -ms and -ds still there, empty",
       [](app::UpdaterJobArgs &a)
       {
         a.options = ScriptValue::makeMap();
         a.options.set("trackers", list({text("http://a/announce"), text("http://b/announce")}));
       },
       with({"-tr", "http://a/announce", "-tr", "http://b/announce", "-dtr", "", "-ms", "", "-ds", ""})},
      {"every option, in the vector's order", [&](app::UpdaterJobArgs &a) { a.options = allOptions; },
       with({"-tr", "http://t1/announce", "-dtr", "http://dev/announce", "-hp", "http://seed/", "-pp",
             "10.0.0.1:6881", "-pp", "10.0.0.2:6881", "-ms", "1024", "-ds", "2048"})},
      {"p2p_peers as a text adds no -pp",
       [](app::UpdaterJobArgs &a)
       {
         a.options = ScriptValue::makeMap();
         a.options.set("p2p_peers", text("10.0.0.1:6881"));
       },
       with({"-dtr", "", "-ms", "", "-ds", ""})},
      {"undefined and null values give empty texts, never \"undefined\"",
       [](app::UpdaterJobArgs &a)
       {
         a.options = ScriptValue::makeMap();
         a.options.set("dev_tracker", ScriptValue::null());
         a.options.set("min_speed", ScriptValue());
         a.options.set("desired_speed", 2.5);
         a.options.set("http_peers", list({ScriptValue(), text(""), text("http://h/"), ScriptValue::null()}));
       },
       with({"-dtr", "", "-hp", "http://h/", "-ms", "", "-ds", "2.5"})},
      {"options that are no map add nothing",
       [](app::UpdaterJobArgs &a) { a.options = list({text("-tr"), text("x")}); }, kBase},
  };
  for (const Case &c : cases)
  {
    app::UpdaterJobArgs args;
    args.project = "game";
    args.folder = "/games/g";
    c.request(args);
    EXPECT_EQ(app::make_updater_argv(args), c.expected) << c.name;
  }
}

TEST(UpdaterArgsTest, uninstallationRunIsLogged)
{
  app::UpdaterJobArgs args;
  args.project = "game";
  {
    EngineLogCapture log;
    app::make_updater_argv(args);
    EXPECT_FALSE(log.contains("UNINSTALLATION"));
  }
  args.uninstall = true;
  EngineLogCapture log;
  app::make_updater_argv(args);
  EXPECT_TRUE(log.contains("This is an UNINSTALLATION run"));
}
