// Steam's big-picture text input as the engine's text-input handler: requests reach Steam through the
// handler init installed, and the dismissal (delivered by the stand-in as Steam's callback 714)
// completes them.
#include "steamFixture.h"

#include "engine2/ioSys/dataBlock.h"

#include <ostream>

using Lines = std::vector<std::string>;

namespace
{
struct Completion
{
  void *context;
  std::string text;
  int status;

  bool operator==(const Completion &o) const
  {
    return context == o.context && text == o.text && status == o.status;
  }
  friend void PrintTo(const Completion &c, std::ostream *out)
  {
    *out << "{" << c.context << ", \"" << c.text << "\", " << c.status << "}";
  }
};

std::vector<Completion> completions;

void record(void *context, const char *text, int status)
{
  completions.push_back({context, text ? text : "(null)", status});
}

int contextA;
int contextB;
} // namespace

class SteamTextInputTest : public SteamTest
{
protected:
  void SetUp() override
  {
    SteamTest::SetUp();
    completions.clear();
  }

  void start(const FakeSteamConfig &config = {})
  {
    startSteam(config);
    log_.clear();
    before_ = beside_.journal();
  }

  // Asks through the engine's handler, as engine code does.
  bool ask(const DataBlock &request, ime_completion_handler_t handler = &record, void *context = &contextA)
  {
    ime_request_handler_t h = get_ime_request_handler();
    EXPECT_NE(h, nullptr);
    return h && h(request, handler, context);
  }

  void dismiss(bool submitted, uint32_t length)
  {
    FakeSteamCallback c;
    c.id = 714;
    c.flag = submitted;
    c.u32 = length;
    beside_.post(c);
    steamapi::run_callbacks();
  }

  // Steam's calls since start(), without the dispatch lines.
  Lines steamCalls() const
  {
    Lines calls;
    for (const std::string &c : beside_.journalAfter(before_))
      if (c != "RunCallbacks" && c.rfind("Run:", 0) != 0) calls.push_back(c);
    return calls;
  }

  Lines before_;
};

TEST_F(SteamTextInputTest, requestOptionsBecomeSteamsArguments)
{
  start();
  DataBlock full;
  full.addBool("optPassw", true);
  full.addBool("optMultiLine", true);
  full.addInt("maxChars", 16);
  full.addStr("hint", "Name?");
  EXPECT_TRUE(ask(full));
  dismiss(false, 0);

  DataBlock defaults;
  defaults.addStr("other", "x");
  EXPECT_TRUE(ask(defaults));

  EXPECT_EQ(steamCalls(), (Lines{"ShowGamepadTextInput:1/1/Name?/16", "ShowGamepadTextInput:0/0//512"}));
}

TEST_F(SteamTextInputTest, dismissalCompletesThePendingInput)
{
  const struct
  {
    const char *name;
    int maxChars;            // 0: the default (512)
    std::string enteredText; // what Steam holds
    bool submitted;
    uint32_t length; // Steam's reported length
    Lines calls;     // beyond the show call
    Completion done;
  } cases[] = {
      {"cancelled", 0, "ignored", false, 7, {}, {&contextA, "", -1}},
      {"submitted",
       0,
       "h\xc3\xa9llo",
       true,
       6,
       {"GetEnteredGamepadTextInput:7"},
       {&contextA, "h\xc3\xa9llo", 1}},
      // Steam's length is capped at 4 bytes a character of the request's limit.
      {"length beyond the limit",
       2,
       "ab",
       true,
       100000,
       {"GetEnteredGamepadTextInput:9"},
       {&contextA, "ab", 1}},
      {"text beyond the limit",
       2,
       "abcdefghij",
       true,
       10,
       {"GetEnteredGamepadTextInput:9"},
       {&contextA, "", 1}},
      {"read fails", 0, "longer than said", true, 3, {"GetEnteredGamepadTextInput:4"}, {&contextA, "", 1}},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.name);
    FakeSteamConfig config;
    config.enteredText = c.enteredText;
    start(config);
    completions.clear();
    DataBlock request;
    if (c.maxChars) request.addInt("maxChars", c.maxChars);
    ASSERT_TRUE(ask(request));

    dismiss(c.submitted, c.length);
    Lines expected = {"ShowGamepadTextInput:0/0//" + std::to_string(c.maxChars ? c.maxChars : 512)};
    expected.insert(expected.end(), c.calls.begin(), c.calls.end());
    EXPECT_EQ(steamCalls(), expected);
    EXPECT_EQ(completions, (std::vector<Completion>{c.done}));

    // Nothing is pending any more: a second dismissal calls nobody, a new input reaches Steam.
    dismiss(true, 1);
    EXPECT_EQ(completions.size(), 1u);
    EXPECT_TRUE(ask(request));
    EXPECT_EQ(steamCalls().back().rfind("ShowGamepadTextInput:", 0), 0u);
    steamapi::shutdown();
  }
}

TEST_F(SteamTextInputTest, aSecondRequestWhilePendingIsRefusedQuietly)
{
  start();
  DataBlock request;
  request.addStr("hint", "first");
  ASSERT_TRUE(ask(request));
  DataBlock second;
  second.addStr("hint", "second");
  EXPECT_TRUE(ask(second, &record, &contextB));

  EXPECT_EQ(logLines(), (Lines{"[W] IME double start prevented"}));
  EXPECT_EQ(steamCalls(), (Lines{"ShowGamepadTextInput:0/0/first/512"}));
  // The first request still gets the answer.
  dismiss(false, 0);
  EXPECT_EQ(completions, (std::vector<Completion>{{&contextA, "", -1}}));
}

TEST_F(SteamTextInputTest, theCancelFormForgetsOnlyItsOwnContextsInput)
{
  start();
  const DataBlock empty;
  EXPECT_FALSE(ask(empty, nullptr, &contextA)); // nothing pending

  DataBlock request;
  request.addStr("hint", "h");
  ASSERT_TRUE(ask(request));
  EXPECT_FALSE(ask(empty, nullptr, &contextB)); // another context's
  EXPECT_TRUE(ask(empty, nullptr, &contextA));

  // Steam is not told; its dismissal later finds nothing pending.
  dismiss(true, 1);
  EXPECT_TRUE(completions.empty());
  EXPECT_EQ(steamCalls(), (Lines{"ShowGamepadTextInput:0/0/h/512"}));
}

TEST_F(SteamTextInputTest, aRequestSteamRefusesLeavesNothingPending)
{
  FakeSteamConfig config;
  config.showTextInput = false;
  start(config);
  DataBlock request;
  EXPECT_FALSE(ask(request));
  EXPECT_FALSE(ask(request));
  EXPECT_EQ(logLines(), Lines{});
  EXPECT_EQ(steamCalls(), (Lines{"ShowGamepadTextInput:0/0//512", "ShowGamepadTextInput:0/0//512"}));
}

TEST_F(SteamTextInputTest, aHandlerMayAskForTheNextInput)
{
  start();
  static int asked;
  asked = 0;
  // Asks again from inside its own completion, once.
  ime_completion_handler_t again = [](void *context, const char *text, int status)
  {
    record(context, text, status);
    if (asked++ == 0) get_ime_request_handler()(DataBlock(), &record, &contextB);
  };
  ASSERT_TRUE(ask(DataBlock(), again));
  dismiss(false, 0);
  dismiss(false, 0);
  EXPECT_EQ(completions, (std::vector<Completion>{{&contextA, "", -1}, {&contextB, "", -1}}));
  EXPECT_EQ(logLines(), Lines{});
}

TEST_F(SteamTextInputTest, shutdownRemovesTheHandlerAndForgetsThePendingInput)
{
  start();
  ASSERT_TRUE(ask(DataBlock()));
  steamapi::shutdown();
  EXPECT_EQ(get_ime_request_handler(), nullptr);
  start();
  ASSERT_TRUE(ask(DataBlock())); // not refused as a second start
  EXPECT_EQ(logLines(), Lines{});
}
