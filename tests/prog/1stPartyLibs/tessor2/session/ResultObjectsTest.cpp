// The result objects handed to session callers: what they hold, how the item collections are read
// from answers, and that every text stays valid until the object's release and no longer needs its
// sources (run under AddressSanitizer, a broken rule shows as a use after free or a leak).
#include "tessor2/session/TsBasicUserInfo.h"
#include "tessor2/session/TsBinary.h"
#include "tessor2/session/TsItemInfo.h"
#include "tessor2/session/TsItemPurchases.h"
#include "tessor2/session/TsItemsInfo.h"
#include "tessor2/session/TsSessionString.h"
#include "tessor2/session/TsSessionStrings.h"
#include "tessor2/session/internal/tsPayMethods.h"

#include "tessor2/base/TsJson.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// Hands the object to TsReleaser instead of delete when the scope ends, also when a failed ASSERT
// leaves the test early.
template <class T> using Owned = std::unique_ptr<T, TsReleaser>;

// Uses EXPECT because ASSERT can't be used in a function that returns a value; after a parse error
// the caller goes on with whatever result the parser holds. The result is returned by value, since
// the parser itself ends with this function.
TsParserVal parseJson(const std::string &text)
{
  TsJson json;
  EXPECT_TRUE(json.parse(text)) << text;
  return json.result;
}

// Copies the texts, so the returned vector stays usable after the list is released. The loop must
// stay below count(), because get() answers null beyond it and a std::string can't be built from
// null.
std::vector<std::string> texts(const ITessor2Strings &list)
{
  std::vector<std::string> out;
  for (uint32_t i = 0; i < list.count(); ++i) out.emplace_back(list.get(i));
  return out;
}

std::vector<std::string> guids(const ITessor2ItemsInfo &items)
{
  std::vector<std::string> out;
  for (int i = 0; i < items.count(); ++i) out.emplace_back(items.guidAt(i));
  return out;
}

// Lists guids by index but fetches each count by name, so the two ways into the collection are
// checked against each other.
std::vector<std::pair<std::string, int32_t>> counts(const ITessor2ItemPurchases &p)
{
  std::vector<std::pair<std::string, int32_t>> out;
  for (int i = 0; i < p.count(); ++i) out.emplace_back(p.guidAt(i), p.find(p.guidAt(i)));
  return out;
}
} // namespace

TEST(ResultObjectsTest, stringAndBinaryCopyTheirSource)
{
  // The explicit length keeps the zero byte inside the text; without it the string would end after
  // "to".
  std::string source("to\0ken", 6);
  Owned<ITessor2String> s(new TsSessionString(source));
  Owned<ITessor2Binary> fromText(new TsBinary(std::string_view("42")));
  std::vector<uint8_t> bytes{0, 1, 2, 255};
  Owned<ITessor2Binary> fromBytes(tsBinaryFromBytes(bytes));
  // Overwrites and outgrows both sources after the objects were built. An object that had kept a
  // pointer would now show 'x' or 7, or read freed memory.
  source.assign(100, 'x');
  bytes.assign(100, 7);

  EXPECT_EQ(s->length(), 6u);
  // Reads seven bytes from a text of length 6, so the terminator is part of the comparison.
  EXPECT_EQ(std::string(s->text(), 7), std::string("to\0ken\0", 7)); // zero-terminated after its bytes
  ASSERT_EQ(fromText->size(), 2u);                                   // no terminating zero
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(fromText->data()), 2), "42");
  ASSERT_TRUE(fromBytes);
  EXPECT_EQ(std::vector<uint8_t>(fromBytes->data(), fromBytes->data() + fromBytes->size()),
            (std::vector<uint8_t>{0, 1, 2, 255}));

  // Code that calls this with possibly empty data has to check for null before using the block.
  EXPECT_EQ(tsBinaryFromBytes({}), nullptr); // an empty block is never handed out
  Owned<ITessor2String> empty(new TsSessionString(""));
  EXPECT_EQ(empty->length(), 0u);
  EXPECT_STREQ(empty->text(), "");
}

TEST(ResultObjectsTest, stringListAnswersNullOutsideItsRange)
{
  // The list takes a std::set, so the order of the indexes is the sorted one, whatever order the
  // texts were given in.
  Owned<ITessor2Strings> list(new TsSessionStrings(std::set<std::string>{"b", "a", "c"}));
  EXPECT_EQ(list->count(), 3u);
  EXPECT_EQ(texts(*list), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(list->get(3), nullptr);
  // As signed numbers this index and the next are negative, -1 and -2147483648, and would slip
  // past a signed "less than count" check.
  EXPECT_EQ(list->get(uint32_t(-1)), nullptr); // 4294967295
  EXPECT_EQ(list->get(0x80000000u), nullptr);
}

TEST(ResultObjectsTest, itemRecordFields)
{
  struct Case
  {
    std::string record;
    float price;
    uint32_t flags;
  };
  // The price limit applies after conversion, so the string "0.01" is as free as the number. Text
  // that is no number, booleans and null count as 0, and so do negative prices and "nan".
  const Case cases[] = {
      {R"({"price":0.02})", 0.02f, 0},
      {R"({"price":0.01})", 0, 0},               // a cent or less is free
      {R"({"price":0.0100001})", 0.0100001f, 0}, // just above a cent
      {R"({"price":0.011})", 0.011f, 0},
      {R"({"price":-5.5})", 0, 0},
      {R"({"price":"1.5"})", 1.5f, 0}, // a numeric string
      {R"({"price":"0.01"})", 0, 0},
      {R"({"price":"abc"})", 0, 0},
      {R"({"price":"nan"})", 0, 0},
      {R"({"price":7})", 7, 0}, // an integer
      {R"({"price":true})", 0, 0},
      {R"({"price":null})", 0, 0},
      {R"({})", 0, 0},
      {R"({"multi_purch":true})", 0, TESSOR2_ITEM_MULTI_PURCHASE},
      {R"({"multi_purch":false})", 0, 0},
      {R"({"multi_purch":1})", 0, 0}, // only the JSON value true
      {R"({"multi_purch":"true"})", 0, 0},
  };
  for (const Case &c : cases)
  {
    // A new item for each row, so no price or flag can carry over from the row before.
    Owned<TsItemInfo> item(new TsItemInfo());
    // Reading succeeds even for an empty record or one with unusable values; those fields just get
    // their empty value. The guid comes from the argument, not from the record.
    EXPECT_TRUE(item->readRecord("g", parseJson(c.record)));
    EXPECT_FLOAT_EQ(item->getPrice(), c.price) << c.record;
    EXPECT_EQ(item->getFlags(), c.flags) << c.record;
  }

  Owned<TsItemInfo> item(new TsItemInfo());
  EXPECT_STREQ(item->getGuid(), ""); // a new item is empty
  EXPECT_STREQ(item->getTitle(), "");
  EXPECT_EQ(item->getPrice(), 0);
  item->readRecord("GUID-1",
                   parseJson(R"({"title":"Tank","url":"https://x/1","short_desc":42,"price":3.5})"));
  EXPECT_STREQ(item->getGuid(), "GUID-1");
  EXPECT_STREQ(item->getTitle(), "Tank");
  EXPECT_STREQ(item->getUrl(), "https://x/1");
  EXPECT_STREQ(item->getShortDesc(), "42"); // a number reads as its text
  EXPECT_FLOAT_EQ(item->getPrice(), 3.5f);
  // Reading again replaces every field, a missing one by its empty value.
  item->readRecord("GUID-2", parseJson(R"({"multi_purch":true})"));
  EXPECT_STREQ(item->getGuid(), "GUID-2");
  // "Tank" and the price 3.5 from the first record must be gone, or a reused item would mix two
  // records.
  EXPECT_STREQ(item->getTitle(), "");
  EXPECT_EQ(item->getPrice(), 0);
  EXPECT_EQ(item->getFlags(), TESSOR2_ITEM_MULTI_PURCHASE);
}

TEST(ResultObjectsTest, itemsAreMatchedIgnoringCaseAndKeptUnderTheRequestedGuid)
{
  const TsParserVal answer = parseJson(R"({"status":"OK","items":{
      "a":{"title":"first a","price":1.5},
      "B":{"title":"B","multi_purch":true},
      "zz":{"title":"not asked"}}})");
  // The requested guids drive the result: "A" takes the member "a", "b" takes "B", "missing" finds
  // nothing, and "zz" is left out because nobody asked for it.
  Owned<ITessor2ItemsInfo> items(new TsItemsInfo(answer, {"A", "b", "missing"}));

  EXPECT_EQ(guids(*items), (std::vector<std::string>{"A", "b"})); // unmatched guids have no entry
  const ITessor2ItemInfoBase *a = items->find("A");
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->getGuid(), "A");
  EXPECT_STREQ(a->getTitle(), "first a");
  EXPECT_FLOAT_EQ(a->getPrice(), 1.5f);
  ASSERT_NE(items->find("b"), nullptr);
  EXPECT_EQ(items->find("b")->getFlags(), TESSOR2_ITEM_MULTI_PURCHASE);
  EXPECT_EQ(items->find("a"), nullptr); // only the requested spelling finds it
  EXPECT_EQ(items->find("B"), nullptr);
  EXPECT_EQ(items->find("missing"), nullptr);
  EXPECT_EQ(items->find(nullptr), nullptr);
  EXPECT_EQ(items->guidAt(-1), nullptr);
  // Two entries exist, so 2 is the first index past the end.
  EXPECT_EQ(items->guidAt(2), nullptr);
}

TEST(ResultObjectsTest, itemCollectionsEdgeAnswers)
{
  // A later member in key order that matches the same guid replaces the earlier one ("X" < "x").
  const TsParserVal twice = parseJson(R"({"items":{"X":{"title":"upper"},"x":{"title":"lower"}}})");
  // Both members match the requested "x", yet there must be one entry, not two.
  Owned<ITessor2ItemsInfo> items(new TsItemsInfo(twice, {"x"}));
  ASSERT_EQ(items->count(), 1);
  EXPECT_STREQ(items->find("x")->getTitle(), "lower");
  Owned<ITessor2ItemPurchases> p(new TsItemPurchases(parseJson(R"({"items":{"X":1,"x":2}})"), {"x"}));
  EXPECT_EQ(p->find("x"), 2);

  // Two requested spellings of one guid both match the one member.
  Owned<ITessor2ItemsInfo> both(
      new TsItemsInfo(parseJson(R"({"items":{"aB":{"title":"t"}}})"), {"AB", "ab"}));
  // Upper-case letters have lower byte values than lower-case ones, so "AB" comes before "ab".
  // Both entries are filled from the same member.
  EXPECT_EQ(guids(*both), (std::vector<std::string>{"AB", "ab"}));

  // Keys order by unsigned bytes: a prefix first, a high byte last.
  Owned<ITessor2ItemsInfo> order(new TsItemsInfo(
      parseJson("{\"items\":{\"\xc3\xa9\":{},\"ab\":{},\"a\":{}}}"), {"\xc3\xa9", "ab", "a"}));
  // Compared as signed chars, the byte 0xC3 would be negative and sort first. The records are
  // empty objects, which still count as found items.
  EXPECT_EQ(guids(*order), (std::vector<std::string>{"a", "ab", "\xc3\xa9"}));

  // Answers without a usable "items" object give an empty collection.
  for (const char *answer : {R"({"status":"OK"})", R"({"items":[1,2]})", R"({"items":"a"})", R"([1])"})
  {
    // The answers are an object without the member, one with an array, one with a string, and an
    // array at the top level. Each must give an empty collection that can still be asked.
    Owned<ITessor2ItemsInfo> none(new TsItemsInfo(parseJson(answer), {"a"}));
    EXPECT_EQ(none->count(), 0) << answer;
    EXPECT_EQ(none->guidAt(0), nullptr) << answer;
  }
  // Letters beyond ASCII are not folded.
  Owned<ITessor2ItemsInfo> wide(new TsItemsInfo(parseJson("{\"items\":{\"\xc3\x89\":{}}}"), {"\xc3\xa9"}));
  // The two letters are the upper and lower case of one letter, and differ in their second byte,
  // 0x89 against 0xA9. Case is ignored for ASCII letters alone, so they stay different guids.
  EXPECT_EQ(wide->count(), 0);
}

TEST(ResultObjectsTest, purchaseCountsHaveEveryRequestedGuid)
{
  // Unlike the item information, a requested guid that the answer lacks still gets an entry, with
  // count 0.
  Owned<ITessor2ItemPurchases> p(new TsItemPurchases(parseJson(R"({"items":{"X":3}})"), {"x", "y"}));
  EXPECT_EQ(p->count(), 2);
  EXPECT_EQ(p->find("x"), 3);
  EXPECT_EQ(p->find("y"), 0);
  EXPECT_EQ(p->find("X"), 0); // only the requested spelling finds it
  // Zero has two meanings: requested but not in the answer, as for "y", or not requested at all,
  // as here. To tell them apart, a caller has to go through guidAt().
  EXPECT_EQ(p->find("z"), 0);
  EXPECT_EQ(p->find(nullptr), 0);
  EXPECT_STREQ(p->guidAt(0), "x");
  EXPECT_STREQ(p->guidAt(1), "y");
  EXPECT_EQ(p->guidAt(2), nullptr);
  EXPECT_EQ(p->guidAt(-1), nullptr);

  // Counts are read as integers and cut to their low 32 bits.
  Owned<ITessor2ItemPurchases> values(new TsItemPurchases(
      parseJson(
          R"({"items":{"a":"12abc","b":2.9,"c":4294967297,"d":-1,"e":true,"f":{"n":1},"g":2147483648}})"),
      {"a", "b", "c", "d", "e", "f", "g"}));
  using Counts = std::vector<std::pair<std::string, int32_t>>;
  // 4294967297 is 2^32 + 1 and keeps 1; 2147483648 is 2^31, whose low 32 bits read as the smallest
  // int32_t. Text is read up to its first non-digit, so "12abc" gives 12, and 2.9 loses its
  // fraction. True and an object are no numbers and give 0.
  EXPECT_EQ(counts(*values),
            (Counts{{"a", 12}, {"b", 2}, {"c", 1}, {"d", -1}, {"e", 0}, {"f", 0}, {"g", INT32_MIN}}));

  Owned<ITessor2ItemPurchases> none(new TsItemPurchases(parseJson(R"({"status":"OK"})"), {"a", "b"}));
  EXPECT_EQ(counts(*none), (Counts{{"a", 0}, {"b", 0}}));
}

TEST(ResultObjectsTest, userInformationFromTheLoginState)
{
  struct Case
  {
    std::string userId;
    int64_t id;
  };
  // Leading spaces and a sign are accepted, and reading stops at the first character that is no
  // digit, so "12 34" is 12. Text without a leading number gives 0, and a number too large for 64
  // bits is held at INT64_MAX instead of wrapping round.
  const Case ids[] = {
      {"12345", 12345}, {"  42", 42},    {"-7", -7},
      {"+8", 8},        {"123abc", 123}, {"12 34", 12},
      {"", 0},          {"abc", 0},      {"99999999999999999999", INT64_MAX},
  };
  for (const Case &c : ids)
  {
    Owned<ITessor2UserInfo> info(new TsBasicUserInfo(c.userId, "", "", ""));
    EXPECT_EQ(info->getUserId(), c.id) << "user id '" << c.userId << "'";
  }

  struct Tags
  {
    std::string text;
    uint32_t flags;
    std::vector<std::string> set;
  };
  // A flag needs the exact tag: other case, a trailing space or an unknown method sets none,
  // though the text stays in the tag list unchanged. 31 is 1 + 2 + 4 + 8 + 16, the five methods
  // together. Repeated tags collapse into one, and empty text gives no tags rather than one empty
  // tag.
  const Tags tags[] = {
      {"vip,autopay_pp,autopay_amzn",
       TESSOR2_AUTOPAY_PP | TESSOR2_AUTOPAY_AMZN,
       {"autopay_amzn", "autopay_pp", "vip"}},
      {"autopay_qiwi,autopay_yam,autopay_pp,autopay_wm,autopay_amzn",
       31,
       {"autopay_amzn", "autopay_pp", "autopay_qiwi", "autopay_wm", "autopay_yam"}},
      {"autopay_wm,autopay_wm", TESSOR2_AUTOPAY_WM, {"autopay_wm"}},
      {"AUTOPAY_PP,autopay_pp ,autopay_visa,autopay_",
       0,
       {"AUTOPAY_PP", "autopay_", "autopay_pp ", "autopay_visa"}},
      {"", 0, {}},
  };
  for (const Tags &t : tags)
  {
    Owned<ITessor2UserInfo> info(new TsBasicUserInfo("1", "", "", t.text));
    EXPECT_EQ(info->getAutopayFlags(), t.flags) << t.text;
    // The list is a separate object that the caller has to release, hence its own owner. Even
    // without tags it is a real list with count 0, not null.
    Owned<ITessor2Strings> list(info->getTags());
    ASSERT_TRUE(list);
    EXPECT_EQ(texts(*list), t.set) << t.text;
  }
}

TEST(ResultObjectsTest, payMethodWordsOfSingleFlags)
{
  struct Case
  {
    int flag;
    const char *word;
  };
  // A word exists just for a single known bit. 0 has no bit, 3 joins two, 32 is the bit after the
  // last known one, and -1 has all bits set; these give null.
  const Case cases[] = {{1, "qiwi"},  {2, "yam"},   {4, "pp"},     {8, "wm"},    {16, "amzn"},
                        {0, nullptr}, {3, nullptr}, {32, nullptr}, {-1, nullptr}};
  for (const Case &c : cases)
  {
    const char *word = tsPayMethodWord(c.flag);
    // Null is replaced by a marker first, because building a std::string from a null pointer is
    // undefined.
    EXPECT_EQ(word ? std::string(word) : "(none)", c.word ? std::string(c.word) : "(none)") << c.flag;
  }
}

TEST(ResultObjectsTest, userInformationOwnsItsTextsAndEachTagListIsTheCallers)
{
  std::string nick = "Player", token = "tok-1", tags = "b,a";
  // A raw pointer, because the test itself decides when the object is released, between making the
  // tag lists and reading them.
  auto *info = new TsBasicUserInfo(std::string("77"), nick, token, tags);
  nick.assign(64, 'n');
  token.assign(64, 't');
  // With its text turned into commas, a tag list that still read the caller's string would no
  // longer find "a" and "b".
  tags.assign(64, ',');
  EXPECT_STREQ(info->getNick(), "Player");
  EXPECT_STREQ(info->getToken(), "tok-1");

  // Each call makes a new list, and the lists outlive the information they came from.
  ITessor2Strings *first = info->getTags();
  ITessor2Strings *second = info->getTags();
  ASSERT_TRUE(first && second);
  // Both lists are alive here, so different addresses prove that they are two objects.
  EXPECT_NE(first, second);
  info->release();
  EXPECT_EQ(texts(*first), (std::vector<std::string>{"a", "b"}));
  first->release();
  // The first list is already released, so the second must not share its texts.
  EXPECT_STREQ(second->get(1), "b");
  second->release();
}

TEST(ResultObjectsTest, collectionEntriesLiveUntilTheCollectionsRelease)
{
  auto *items = new TsItemsInfo(parseJson(R"({"items":{"g":{"title":"Title","url":"u"}}})"), {"g"});
  // The entry belongs to the collection: it is not released on its own, and it and the guid
  // pointer end with items->release().
  const ITessor2ItemInfoBase *entry = items->find("g");
  const char *guid = items->guidAt(0);
  ASSERT_TRUE(entry && guid);
  // Later lookups do not move what earlier ones returned.
  EXPECT_EQ(items->find("g"), entry);
  // Read after the repeated lookup, so the earlier pointers are shown to be still usable, not
  // merely equal.
  EXPECT_STREQ(entry->getTitle(), "Title");
  EXPECT_STREQ(guid, "g");
  items->release();

  auto *purchases = new TsItemPurchases(parseJson(R"({"items":{"g":1}})"), {"g"});
  const char *pguid = purchases->guidAt(0);
  EXPECT_STREQ(pguid, "g");
  purchases->release();
}
