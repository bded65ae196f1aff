/*
 * Drives natives and page functions in both directions over the page channel: values sent to the
 * host and back, calls into the page while a native is still running, and values too deep or too
 * large to carry. Each test packs the pages, makes the host, registers its natives and only then
 * loads a page, which calls them and hands its findings to the report native. The checks then read
 * those reports, the values the echo native stored, the engine log and the debug lines. Waiting
 * runs the host's loop, which lets the page's calls come in.
 */
#include "windowTestSupport.h"

#include "support/engineLogCapture.h"

#include <signal.h>

#include <algorithm>
#include <thread>

namespace
{
// Joins the keys in entry order, so one string comparison checks both which keys are there and
// their order; an empty map gives an empty string.
std::string keys(const ScriptValue &map)
{
  std::string s;
  for (const auto &[k, v] : map.entries()) s += (s.empty() ? "" : ",") + k;
  return s;
}
} // namespace

TEST_F(PageHostWindowTest, valuesOfEveryKindComeBackUnchanged)
{
  packTestPages(programFolder_);
  PageHost &host = makeHost();
  // Registers on the host that makeHost stored, so it has to come after it.
  serveEcho();
  // A reference, not a copy: the values arrive later, while the loop runs.
  const std::vector<ScriptValue> &received = echoed_;
  // Keys given in this order reach the page with the integer-like ones first.
  host.registerNative("hostMap", 0,
                      [](const ScriptArgs &)
                      {
                        ScriptValue m = ScriptValue::makeMap();
                        m.set("b", 1);
                        m.set("2", 2);
                        m.set("1", 3);
                        m.set("a", 4);
                        return m;
                      });
  EngineLogCapture log;
  ASSERT_TRUE(host.load(pageUrl("kinds.htm")));
  ASSERT_TRUE(runUntil([&] { return !reports_.empty(); }));

  const ScriptValue &r = reports_[0];
  // Apart from the key order, each entry is the page's own verdict on one kind of value, so its
  // name in the failure message tells which kind changed.
  for (const auto &[name, same] : r.entries())
  {
    if (name != "hostKeyOrder")
    {
      EXPECT_EQ(same, ScriptValue(true)) << name;
    }
  }
  ASSERT_NE(r.get("hostKeyOrder"), nullptr);
  // Set as b, 2, 1, a: a script object lists integer-like keys first in ascending order, then the
  // others as inserted, hence 1, 2, b, a.
  EXPECT_EQ(r.get("hostKeyOrder")->toString(), "1,2,b,a");

  // What the host received, in the page's order: the kinds of the wire form.
  ASSERT_GE(received.size(), 12u);
  EXPECT_TRUE(received[0].isUndefined());
  EXPECT_TRUE(received[1].isNull());
  EXPECT_EQ(received[2], ScriptValue(-1));
  EXPECT_EQ(received[3], ScriptValue(2.5));
  // One more than the largest 32-bit signed integer, so it is expected as a double.
  EXPECT_EQ(received[4], ScriptValue(2147483648.0));
  EXPECT_EQ(received[5], ScriptValue::string("Привет, 世界 😀"));
  EXPECT_EQ(received[6], ScriptValue::string("#"));
  EXPECT_EQ(keys(received[7]), "2,b,a");
  EXPECT_EQ(keys(*received[7].get("2")), "1,z");
  EXPECT_EQ(keys(received[7].get("2")->get("z")->items()[1]), "10,a");
  ASSERT_TRUE(received[8].isArray());
  EXPECT_EQ(received[8].items().size(), 5u);
  EXPECT_TRUE(received[8].items()[3].isUndefined());
  EXPECT_EQ(received[8].items()[4].items()[1].items()[0], ScriptValue(4.5));
  EXPECT_TRUE(received[9].isFunction());
  EXPECT_TRUE(received[10].isFloat());
  // The length is given because a string built from the bare literal would end at the zero byte,
  // as "a".
  EXPECT_EQ(received[11], ScriptValue::string(std::string("a\0b", 3)));

  // Calls that no native takes leave no trace in the log.
  EXPECT_FALSE(log.contains("noSuchNative"));
  EXPECT_FALSE(log.contains("echo"));
}

TEST_F(PageHostWindowTest, pageCallsMadeDuringANativeCallRunBeforeItReturns)
{
  packTestPages(programFolder_);
  PageHost &host = makeHost();
  host.registerNative("callBack", 1,
                      [&](const ScriptArgs &a)
                      {
                        host.invoke(a[0], {ScriptValue(1)});
                        return ScriptValue(true);
                      });
  host.registerNative("callBackFromThread", 1,
                      [&](const ScriptArgs &a)
                      {
                        // The native blocks in join until the worker's invoke returns, so an
                        // invoke from another thread must not wait for the thread running the
                        // native; otherwise both would hang.
                        std::thread worker([&host, fn = a[0]] { host.invoke(fn, {ScriptValue(2)}); });
                        worker.join();
                        return ScriptValue(true);
                      });
  int pages = 0;
  host.registerNative("pageName", 0,
                      [&](const ScriptArgs &)
                      { return ScriptValue::string(++pages == 1 ? "first" : "second"); });
  std::vector<ScriptValue> kept;
  host.registerNative("keep", 1,
                      [&](const ScriptArgs &a)
                      {
                        kept.push_back(a[0]);
                        return ScriptValue(true);
                      });

  ASSERT_TRUE(host.load(pageUrl("calls.htm")));
  ASSERT_TRUE(runUntil([&] { return reports_.size() == 1; }));
  ScriptValue expectOne = ScriptValue::makeArray();
  expectOne.push(1);
  ScriptValue expectBoth = expectOne;
  expectBoth.push(2);
  // The page's list grows across the two natives: [1] after the first returns, [1, 2] after the
  // second.
  EXPECT_EQ(*reports_[0].get("afterUiCall"), expectOne);
  EXPECT_EQ(*reports_[0].get("afterThreadCall"), expectBoth);

  // The page's process dies: the bootstrap page comes back (and finds no app pages here). The same
  // page again in the fresh process gives its functions the same ids as the first one had; a call
  // of the first page's function must not reach the second's.
  serveResourcesFolder("/nonexistent");
  for (pid_t p : web_processes()) kill(p, SIGKILL);
  // The bootstrap's request shows that the reload after the crash has happened; loading the test
  // page before it could let that reload replace the page.
  ASSERT_TRUE(runUntil([&] { return resourcesAsked_ == 1; }));
  ASSERT_TRUE(host.load(pageUrl("calls.htm")));
  ASSERT_TRUE(runUntil([&] { return reports_.size() == 2; }));
  ASSERT_EQ(kept.size(), 2u);
  // The stale call goes first: if it reached the second page, its report would take index 2 and
  // the checks below would fail.
  host.invoke(kept[0], {ScriptValue::string("stale")});
  host.invoke(kept[1], {ScriptValue::string("current")});
  ASSERT_TRUE(runUntil([&] { return reports_.size() >= 3; }));
  EXPECT_EQ(*reports_[2].get("page"), ScriptValue::string("second"));
  EXPECT_EQ(*reports_[2].get("value"), ScriptValue::string("current"));

  // A released function is dropped; calls after the release still arrive, in order.
  host.release(kept[1]);
  host.invoke(kept[1], {ScriptValue::string("released")});
  // A value that is no function must be ignored without a report.
  host.invoke(ScriptValue(5), {});
  // A missing report cannot be waited for, so the loop runs for a while and the count must still
  // be 3.
  runFor(300);
  EXPECT_EQ(reports_.size(), 3u);
}

TEST_F(PageHostWindowTest, valuesBeyondWhatTheChannelCarriesAreCutAndTheChannelStays)
{
  packTestPages(programFolder_);
  PageHost &host = makeHost();
  serveEcho();
  host.registerNative("deepMap", 1,
                      [](const ScriptArgs &a)
                      {
                        // Wraps the number 1 in as many maps as asked, from the inside out: 3
                        // gives {k: {k: {k: 1}}}.
                        ScriptValue v(1);
                        for (int i = 0; i < *a[0].intData(); i++)
                        {
                          ScriptValue m = ScriptValue::makeMap();
                          m.set("k", v);
                          v = m;
                        }
                        return v;
                      });
  // Calls of 7 MiB each: more than one reply carries, so they come in more than one batch.
  const int floodCalls = 3;
  // 7 * 1048576 = 7340032 bytes a call, 22020096 for the three.
  const size_t floodBytes = size_t(7) << 20;
  host.registerNative("flood", 1,
                      [&](const ScriptArgs &a)
                      {
                        for (int i = 0; i < floodCalls; i++)
                          host.invoke(a[0], {ScriptValue::string(std::string(floodBytes, char('a' + i)))});
                        return ScriptValue(true);
                      });
  EngineLogCapture log;
  ASSERT_TRUE(host.load(pageUrl("limits.htm")));
  ASSERT_TRUE(runUntil([&] { return !reports_.empty(); }, 60000)) << log.text();

  const ScriptValue &r = reports_[0];
  // Cut on the way in, and again on the way back where a result may nest one level less.
  ASSERT_GE(echoed_.size(), 1u);
  // Walks down the "k" entries until a value is no map, which counts the levels that survived.
  int received = 0;
  for (const ScriptValue *v = &echoed_[0]; v->isMap(); v = v->get("k")) received++;
  // A range rather than an exact depth, so the limit may move a little without breaking the test.
  EXPECT_GT(received, 15);
  EXPECT_LT(received, 40);
  EXPECT_EQ(*r.get("echoedLevels"), ScriptValue(received));
  EXPECT_GT(*r.get("resultLevels")->intData(), 15);
  EXPECT_LT(*r.get("resultLevels")->intData(), 40);
  // Expects 7340032:a, 7340032:b, 7340032:c: full length shows that no call was truncated, the
  // letters that batching kept their order.
  ScriptValue flood = ScriptValue::makeArray();
  for (int i = 0; i < floodCalls; i++)
    flood.push(ScriptValue::string(std::to_string(floodBytes) + ":" + char('a' + i)));
  EXPECT_EQ(*r.get("flood"), flood);
  // An argument that is too large is replaced as a whole by undefined, not shortened.
  EXPECT_EQ(*r.get("bigArgument"), ScriptValue::string("undefined"));
  EXPECT_EQ(*r.get("after"), ScriptValue(5));
  EXPECT_TRUE(log.contains(
      "The result of view.deepMap() was cut to what the page channel carries (nested too deeply)"));
  // Cut arguments are reported through the debug output as page warnings, whereas the cut result
  // above is looked for in the engine log.
  const auto cut = [&](const std::string &text)
  {
    return std::find(debugLines_.begin(), debugLines_.end(), "[sciter][dom] WARNING: " + text) !=
           debugLines_.end();
  };
  EXPECT_TRUE(
      cut("The arguments of view.echo() were cut to what the page channel carries (nested too deeply)"));
  EXPECT_TRUE(cut("The arguments of view.echo() were cut to what the page channel carries (too large)"));
  EXPECT_FALSE(log.contains("channel closed"));
}
