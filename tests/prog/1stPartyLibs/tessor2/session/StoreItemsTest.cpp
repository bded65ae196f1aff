// Store requests: item information, purchase counts, purchases and code redemption.
#include "sessionFixture.h"

#include "tessor2/session/internal/TsSession.h"

#include <functional>
#include <memory>

namespace
{
using R = Tessor2Result;
using ItemInfo = std::unique_ptr<ITessor2ItemInfo, TsReleaser>;
using ItemsInfo = std::unique_ptr<ITessor2ItemsInfo, TsReleaser>;
using Purchases = std::unique_ptr<ITessor2ItemPurchases, TsReleaser>;
using Params = std::multimap<std::string, std::string>;
} // namespace

// The answer is not matched against the requested guid: "asked" yields "Bb". Key order compares
// character codes, so "Bb" comes before "zz" although "zz" stands first in the text.
TEST_F(SessionTest, itemInfoTakesTheFirstItemInKeyOrder)
{
  ITessor2ItemProc *items = session->getItemProc();
  auth.reply(
      "/item_info.php",
      {.body =
           R"({"status":"OK","items":{"zz":{"title":"Last"},"Bb":{"title":"First","url":"https://s.invalid/b",)"
           R"("short_desc":"d","price":"2.5","multi_purch":true}}})"});
  // Before a login the request carries no token.
  ITessor2ItemInfo *out = nullptr;
  ASSERT_EQ(items->itemInfo("asked", &out), R::OK);
  // The item is handed out as a raw pointer that the caller must release; the owner takes it over
  // at once, before any check can fail.
  ItemInfo item(out);
  EXPECT_EQ(std::string(item->getGuid()), "Bb");
  EXPECT_EQ(std::string(item->getTitle()), "First");
  EXPECT_EQ(std::string(item->getUrl()), "https://s.invalid/b");
  // The price arrives as the string "2.5" and is still read as a number.
  EXPECT_FLOAT_EQ(item->getPrice(), 2.5f);
  EXPECT_EQ(item->getFlags(), TESSOR2_ITEM_MULTI_PURCHASE);
  // The whole field map is compared, so even an empty token field would fail here.
  EXPECT_EQ(auth.requests("/item_info.php").back().params, (Params{{"guid", "asked"}}));

  logInLocally();
  const std::string token = static_cast<TsSession *>(session)->loginState().token;
  struct Case
  {
    std::string body;
    R result;
  };
  // "OK" without an item is a failure, not an empty result. The status is judged before the items:
  // "NOITEM" gives EMPTY although the answer lists an item "a".
  const Case cases[] = {
      {R"({"status":"OK","items":{}})", R::FAIL},
      {R"({"status":"OK"})", R::FAIL},
      {R"({"status":"NOITEM","items":{"a":{}}})", R::EMPTY},
      {"<html>", R::FAIL},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.body);
    auth.reply("/item_info.php", {.body = c.body});
    // Reset because it still holds the pointer of the first request, which belongs to item; the
    // null check below would otherwise see that old value.
    out = nullptr;
    EXPECT_EQ(items->itemInfo("g", &out), c.result);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(auth.requests("/item_info.php").back().params, (Params{{"guid", "g"}, {"token", token}}));
  }
}

TEST_F(SessionTest, multiItemInfoAsksForTheSetOfGuids)
{
  ITessor2ItemProc *items = session->getItemProc();
  auth.reply("/item_info.php",
             {.body = R"({"status":"OK","items":{"abc":{"title":"A"},"zzz":{"title":"Z"}}})"});
  // Four entries with "b2" twice, so three distinct guids are sent. "ABC" differs in case from the
  // answer's "abc" and must still match it.
  const char *guids[] = {"b2", "ABC", "b2", "a1"};
  RecordingSessionCallback cb;
  Tessor2AsyncCall call{&cb};
  // OK here means only that the request was started; its outcome arrives through the callback.
  ASSERT_EQ(items->multiItemInfoAsync(guids, 4, &call), R::OK);
  ASSERT_TRUE(cb.waitDone(call.action, kWaitMs));
  ASSERT_EQ(cb.onlyResult(), R::OK);
  // The completion carries an untyped object, so the receiver must know which type its request
  // delivers. It also takes ownership and releases it.
  ItemsInfo info(static_cast<ITessor2ItemsInfo *>(cb.completions()[0].object));
  ASSERT_NE(info, nullptr);
  // Only guids that were both requested and answered are counted: "zzz" was not asked for, and
  // "a1" and "b2" have no answer.
  EXPECT_EQ(info->count(), 1);
  ASSERT_NE(info->find("ABC"), nullptr);
  EXPECT_EQ(std::string(info->find("ABC")->getTitle()), "A");
  EXPECT_EQ(info->find("zzz"), nullptr);
  // Sorted, duplicates once, and the token field even when empty.
  EXPECT_EQ(auth.requests("/item_info.php").back().params,
            (Params{{"guids[0]", "ABC"}, {"guids[1]", "a1"}, {"guids[2]", "b2"}, {"token", ""}}));

  // No "items": an empty collection.
  auth.reply("/item_info.php", {.body = R"({"status":"OK"})"});
  ITessor2ItemsInfo *out = nullptr;
  // Missing items are no failure here, whereas itemInfo() returns FAIL for the same answer.
  ASSERT_EQ(items->multiItemInfo(guids, 1, &out), R::OK);
  ItemsInfo empty(out);
  EXPECT_EQ(empty->count(), 0);
  auth.reply("/item_info.php", {.body = R"({"status":"EXPIRED","items":{"b2":{}}})"});
  out = nullptr;
  // The refusal wins over the items that come with it, and no collection is handed out.
  EXPECT_EQ(items->multiItemInfo(guids, 1, &out), R::EXPIRED);
  EXPECT_EQ(out, nullptr);
}

TEST_F(SessionTest, purchaseCountMatchesTheGuidIgnoringCase)
{
  logInLocally();
  ITessor2ItemProc *items = session->getItemProc();
  const std::string token = static_cast<TsSession *>(session)->loginState().token;
  struct Case
  {
    std::string body;
    R result;
    int32_t count;
  };
  // A guid missing from the answer, or an answer without items, counts as 0. A number in quotes is
  // accepted. A count beyond 32 bits keeps its low 32 bits: 4294967303 is 4294967296 + 7 and gives
  // 7.
  const Case cases[] = {
      {R"({"status":"OK","items":{"abc":7}})", R::OK, 7},
      {R"({"status":"OK","items":{"ABC":"12"}})", R::OK, 12},
      {R"({"status":"OK","items":{"abd":7}})", R::OK, 0},
      {R"({"status":"OK","items":{"abc":4294967303}})", R::OK, 7},
      {R"({"status":"OK","items":{"abc":-1}})", R::OK, -1},
      {R"({"status":"OK"})", R::OK, 0},
      {R"({"status":"NOTOWNER","items":{"abc":3}})", R::NOT_OWNER, -5},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.body);
    auth.reply("/check_purchase.php", {.body = c.body});
    // A value that no successful case returns: in the NOTOWNER row it must still be there, which
    // shows that a refused request leaves the caller's variable alone.
    int32_t count = -5;
    EXPECT_EQ(items->purchCount("ABC", &count), c.result);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(auth.requests("/check_purchase.php").back().params,
              (Params{{"guid", "ABC"}, {"token", token}}));
  }
}

// Each request hands out its own count: an answer to another session's request cannot change what a
// receiver reads.
TEST_F(SessionTest, purchaseCountObjectBelongsToItsRequest)
{
  logInLocally();
  ITessor2Session *other = tsCreateSession(nullptr);
  ASSERT_NE(other, nullptr);
  static_cast<TsSession *>(other)->setLoginData("l", "n", "1", SessionLog::secret("t"), "", "en", 60);
  // The count depends on the guid, 3 for "first" and 9 for any other, so the two sessions' answers
  // can be told apart.
  auth.handle("/check_purchase.php",
              [](const TestHttpRequest &r)
              {
                return TestHttpReply{.body = R"({"status":"OK","items":{")" + r.param("guid") + R"(":)" +
                                             (r.param("guid") == "first" ? "3" : "9") + "}}"};
              });
  RecordingSessionCallback cb;
  Tessor2AsyncCall call{&cb};
  ASSERT_EQ(session->getItemProc()->purchCountAsync("first", &call), R::OK);
  ASSERT_TRUE(cb.waitDone(call.action, kWaitMs));
  ASSERT_EQ(cb.onlyResult(), R::OK);
  // The object is a plain number that the test reads through the pointer and does not release.
  const int32_t *count = static_cast<const int32_t *>(cb.completions()[0].object);
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(*count, 3);
  int32_t second = 0;
  EXPECT_EQ(other->getItemProc()->purchCount("second", &second), R::OK);
  EXPECT_EQ(second, 9);
  // Read again after the other session received its 9: a count shared between requests would have
  // changed under this pointer.
  EXPECT_EQ(*count, 3);
  other->release();

  // A failed transfer gives no object.
  auth.reply("/check_purchase.php", {.status = 500});
  RecordingSessionCallback failed;
  Tessor2AsyncCall failedCall{&failed};
  // The start still succeeds; the server's status 500 shows up only as the callback's result.
  ASSERT_EQ(session->getItemProc()->purchCountAsync("first", &failedCall), R::OK);
  ASSERT_TRUE(failed.waitDone(failedCall.action, kWaitMs));
  EXPECT_EQ(failed.onlyResult(), R::FAIL);
  EXPECT_EQ(failed.completions()[0].object, nullptr);
}

TEST_F(SessionTest, multiPurchaseCountListsEveryRequestedGuid)
{
  logInLocally();
  const std::string token = static_cast<TsSession *>(session)->loginState().token;
  // "X" must be found for the requested "x", and "other" was never asked for.
  auth.reply("/check_purchase.php", {.body = R"({"status":"OK","items":{"X":2,"other":5}})"});
  const char *guids[] = {"y", "x"};
  ITessor2ItemPurchases *out = nullptr;
  ASSERT_EQ(session->getItemProc()->multiPurchCount(guids, 2, &out), R::OK);
  Purchases counts(out);
  // The collection follows the request, not the answer: "y" is listed with 0 although the server
  // did not mention it, and "other" is left out.
  EXPECT_EQ(counts->count(), 2);
  EXPECT_EQ(counts->find("x"), 2);
  EXPECT_EQ(counts->find("y"), 0);
  EXPECT_EQ(auth.requests("/check_purchase.php").back().params,
            (Params{{"guids[0]", "x"}, {"guids[1]", "y"}, {"token", token}}));
  auth.reply("/check_purchase.php", {.body = R"({"status":"BADTOKEN"})"});
  out = nullptr;
  // Only some failure is required here; the exact result for this status is left open.
  EXPECT_NE(session->getItemProc()->multiPurchCount(guids, 2, &out), R::OK);
  EXPECT_EQ(out, nullptr);
}

TEST_F(SessionTest, purchaseSendsThePaymentWordOfOneFlag)
{
  logInLocally();
  const std::string token = static_cast<TsSession *>(session)->loginState().token;
  auth.reply("/item_purchase.php", {.body = R"({"status":"OK"})"});
  struct Case
  {
    int flag;
    const char *word; // null: no "pay" field
  };
  // A word is sent only when the value is exactly one of the five known flags. 3 combines 1 and 2
  // and so gets none, like 0, 32 and -1; the purchase is still sent and succeeds.
  const Case cases[] = {{1, "qiwi"},  {2, "yam"},   {4, "pp"},     {8, "wm"},    {16, "amzn"},
                        {0, nullptr}, {3, nullptr}, {32, nullptr}, {-1, nullptr}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.flag);
    EXPECT_EQ(session->getItemProc()->purchase("item 1", c.flag), R::OK);
    // Starts from the fields common to every case and adds "pay" only where a word is due.
    // Comparing the full map thus also proves the field's absence in the other cases.
    Params expected{{"guid", "item 1"}, {"token", token}};
    if (c.word) expected.emplace("pay", c.word);
    EXPECT_EQ(auth.requests("/item_purchase.php").back().params, expected);
  }
  // The answer's status is the result.
  const std::pair<const char *, R> answers[] = {{R"({"status":"NOMONEY"})", R::NO_MONEY},
                                                {R"({"status":"BADPAYMENT"})", R::WRONG_PAYMENT},
                                                {R"({"status":"PAYLIMIT"})", R::PAY_LIMIT},
                                                {R"({"status":"WHATEVER"})", R::FAIL}};
  // Known statuses have results of their own, while an unknown one such as "WHATEVER" falls back
  // to FAIL.
  for (const auto &[body, result] : answers)
  {
    auth.reply("/item_purchase.php", {.body = body});
    EXPECT_EQ(session->getItemProc()->purchase("g", 1), result) << body;
  }
}

TEST_F(SessionTest, codeRedemptionSendsTheCodeAsGiven)
{
  logInLocally();
  const std::string token = static_cast<TsSession *>(session)->loginState().token;
  auth.reply("/redeem_code.php", {.body = R"({"status":"ALREADY"})"});
  RecordingSessionCallback cb;
  Tessor2AsyncCall call{&cb};
  // The code contains outer spaces, "&" and "=". It must arrive as one field: trimming would
  // shorten it, and without escaping "&c=d" would turn into a second field.
  ASSERT_EQ(session->getItemProc()->activateAsync(" AB-12&c=d ", &call), R::OK);
  ASSERT_TRUE(cb.waitDone(call.action, kWaitMs));
  EXPECT_EQ(cb.onlyResult(), R::ALREADY);
  EXPECT_EQ(cb.completions()[0].type, Tessor2ActionType::Activate);
  // A redemption reports its result alone and delivers no object to release.
  EXPECT_EQ(cb.completions()[0].object, nullptr);
  EXPECT_EQ(auth.requests("/redeem_code.php").back().params,
            (Params{{"code", " AB-12&c=d "}, {"token", token}}));
  auth.reply("/redeem_code.php", {.body = R"({"status":"OK"})"});
  EXPECT_EQ(session->getItemProc()->activate("X"), R::OK);
}
