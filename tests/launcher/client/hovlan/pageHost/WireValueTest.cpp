#include "hovlan/pageHost/internal/pageWire.h"
#include "hovlan/pageHost/internal/wireValue.h"

#include "support/scriptValuePrint.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

namespace
{
// Where a value travels on the channel: the shape of the message around it and the containers the
// converter may give it.
enum class Carrier
{
  CallArgument, // Call(t generation, ay name, av args)
  Result,       // the reply of Call: (v result, a(ytav) pageCalls, b more)
  PageCallArgument,
};

int room_of(Carrier carrier)
{
  switch (carrier)
  {
  case Carrier::CallArgument:
    return page_wire::CALL_ARG_ROOM;
  case Carrier::Result:
    return page_wire::RESULT_ROOM;
  case Carrier::PageCallArgument:
    return page_wire::PAGE_CALL_ARG_ROOM;
  }
  return 0;
}

// A message body of the carrier holding the wire value (consumed).
GVariant *message_body(Carrier carrier, GVariant *wire)
{
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("av"));
  if (carrier != Carrier::Result) g_variant_builder_add(&list, "v", wire);
  GVariant *args = g_variant_builder_end(&list);
  switch (carrier)
  {
  case Carrier::CallArgument:
    return g_variant_new("(t@ay@av)", guint64(5),
                         g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "echo", 4, 1), args);
  case Carrier::Result:
  {
    g_variant_unref(g_variant_ref_sink(args));
    GVariant *calls = g_variant_new_array(G_VARIANT_TYPE("(ytav)"), nullptr, 0);
    return g_variant_new("(v@a(ytav)b)", wire, calls, FALSE);
  }
  case Carrier::PageCallArgument:
  {
    GVariantBuilder calls;
    g_variant_builder_init(&calls, G_VARIANT_TYPE("a(ytav)"));
    g_variant_builder_add(&calls, "(yt@av)", guint8(page_wire::CALL_INVOKE), guint64(3), args);
    return g_variant_new("(@a(ytav)b)", g_variant_builder_end(&calls), FALSE);
  }
  }
  return nullptr;
}

// The carrier's message with the wire value, serialised and read back as GDBus reads what arrives
// on a connection: the value that arrived, or null with GDBus's reason when it refuses the message
// (a refusal on a live connection closes it).
GVariant *through_gdbus(Carrier carrier, GVariant *wire, std::string *refusal)
{
  GDBusMessage *out =
      g_dbus_message_new_method_call(nullptr, page_wire::WIRE_PATH, page_wire::WIRE_INTERFACE, "M");
  g_dbus_message_set_body(out, message_body(carrier, wire));
  gsize size = 0;
  GError *err = nullptr;
  guchar *blob = g_dbus_message_to_blob(out, &size, G_DBUS_CAPABILITY_FLAGS_NONE, &err);
  g_object_unref(out);
  GDBusMessage *in =
      blob ? g_dbus_message_new_from_blob(blob, size, G_DBUS_CAPABILITY_FLAGS_NONE, &err) : nullptr;
  g_free(blob);
  if (!in)
  {
    *refusal = err ? err->message : "refused";
    if (err) g_error_free(err);
    return nullptr;
  }
  GVariant *body = g_dbus_message_get_body(in);
  GVariant *value = nullptr;
  switch (carrier)
  {
  case Carrier::CallArgument:
  {
    GVariant *args = g_variant_get_child_value(body, 2);
    value = g_variant_get_child_value(args, 0);
    g_variant_unref(args);
    break;
  }
  case Carrier::Result:
    value = g_variant_get_child_value(body, 0);
    break;
  case Carrier::PageCallArgument:
  {
    GVariant *calls = g_variant_get_child_value(body, 0);
    GVariant *call = g_variant_get_child_value(calls, 0);
    GVariant *args = g_variant_get_child_value(call, 2);
    value = g_variant_get_child_value(args, 0);
    g_variant_unref(args);
    g_variant_unref(call);
    g_variant_unref(calls);
    break;
  }
  }
  g_object_unref(in);
  return value;
}

// What a value becomes on its way through the channel in that place.
struct Sent
{
  bool accepted = false; // GDBus took the message
  std::string refusal;
  ScriptValue arrived;
  page_wire::WireBudget budget;
};

Sent send(const ScriptValue &v, Carrier carrier = Carrier::Result, uint64_t generation = 5)
{
  Sent s;
  GVariant *arrived =
      through_gdbus(carrier, script_to_wire(v, generation, room_of(carrier), s.budget), &s.refusal);
  s.accepted = arrived != nullptr;
  if (arrived)
  {
    s.arrived = wire_to_script(arrived, generation);
    g_variant_unref(arrived);
  }
  return s;
}

// Whether GDBus would take the value whole there (converted with no limit but the node count).
bool gdbus_takes_whole(const ScriptValue &v, Carrier carrier)
{
  page_wire::WireBudget unlimited(size_t(1) << 40);
  std::string refusal;
  GVariant *arrived = through_gdbus(carrier, script_to_wire(v, 5, 1 << 20, unlimited), &refusal);
  if (arrived) g_variant_unref(arrived);
  return arrived != nullptr;
}

ScriptValue nested(bool maps, int levels, const ScriptValue &leaf)
{
  ScriptValue v = leaf;
  for (int i = 0; i < levels; i++)
  {
    ScriptValue c = maps ? ScriptValue::makeMap() : ScriptValue::makeArray();
    if (maps)
      c.set("k", v);
    else
      c.push(v);
    v = c;
  }
  return v;
}

// The levels of containers that arrived, and what lies below them.
std::pair<int, ScriptValue> innermost(const ScriptValue &v)
{
  int levels = 0;
  const ScriptValue *at = &v;
  while ((at->isMap() || at->isArray()) && at->size() == 1)
  {
    at = at->isMap() ? &at->entries()[0].second : &at->items()[0];
    levels++;
  }
  return {levels, *at};
}
} // namespace

TEST(WireValueTest, everyKindSurvivesTheChannel)
{
  ScriptValue map = ScriptValue::makeMap();
  map.set("z", 1);
  map.set("10", ScriptValue::null());
  map.set("", ScriptValue::string("empty key"));
  map.set("fn", ScriptValue::function({9, 5}));
  ScriptValue array = ScriptValue::makeArray();
  array.push(ScriptValue());
  array.push(map);
  array.push(ScriptValue::makeArray());
  const ScriptValue cases[] = {
      ScriptValue(),
      ScriptValue::null(),
      ScriptValue(true),
      ScriptValue(false),
      ScriptValue(-1),
      ScriptValue(int32_t(-2147483647 - 1)),
      ScriptValue(2.5),
      ScriptValue(2147483648.0),
      ScriptValue(-0.0),
      ScriptValue::string(""),
      ScriptValue::string("Привет #%"),
      ScriptValue::string(std::string("a\0b\xff", 4)),
      ScriptValue::function({3, 5}),
      ScriptValue::makeMap(),
      map,
      array,
  };
  for (const ScriptValue &v : cases)
  {
    Sent s = send(v);
    ASSERT_TRUE(s.accepted) << s.refusal;
    EXPECT_EQ(s.arrived, v) << v.toString();
    EXPECT_FALSE(s.budget.cut());
  }
  // JavaScript has no symbols of this kind: a symbol reaches the page as a string.
  EXPECT_EQ(send(ScriptValue::string("size_gb", true)).arrived, ScriptValue::string("size_gb"));
}

TEST(WireValueTest, functionsOfAnotherPageGenerationTravelAsUndefined)
{
  EXPECT_EQ(send(ScriptValue::function({3, 4})).arrived, ScriptValue());
  ScriptValue map = ScriptValue::makeMap();
  map.set("old", ScriptValue::function({3, 4}));
  EXPECT_TRUE(send(map).arrived.get("old")->isUndefined());
}

// GDBus closes the whole connection when a message nests more containers than it allows. Every value
// as deep as GDBus takes it arrives whole, in each place a value travels; a deeper one arrives cut to
// the deepest level that fits, with undefined below it, in a message GDBus takes.
TEST(WireValueTest, valuesArriveWholeAsDeepAsGDBusTakesThemAndCutBelow)
{
  const std::pair<const char *, ScriptValue> leaves[] = {{"number", ScriptValue(7)},
                                                         {"string", ScriptValue::string("leaf")}};
  for (Carrier carrier : {Carrier::CallArgument, Carrier::Result, Carrier::PageCallArgument})
    for (bool maps : {true, false})
      for (const auto &[leafName, leaf] : leaves)
      {
        const std::string where = std::string(maps ? "maps" : "arrays") + " of " + leafName + " in carrier " +
                                  std::to_string(int(carrier));
        int deepestWhole = -1;
        for (int levels = 1; levels <= 40; levels++)
        {
          const ScriptValue v = nested(maps, levels, leaf);
          Sent s = send(v, carrier);
          ASSERT_TRUE(s.accepted) << where << ", " << levels << " levels: " << s.refusal;
          if (gdbus_takes_whole(v, carrier))
          {
            EXPECT_EQ(s.arrived, v) << where << ", " << levels << " levels";
            EXPECT_FALSE(s.budget.cut()) << where;
            deepestWhole = levels;
            continue;
          }
          EXPECT_EQ(s.budget.reason(), "nested too deeply") << where;
          auto [arrivedLevels, below] = innermost(s.arrived);
          EXPECT_TRUE(below.isUndefined()) << where << ", " << levels << " levels";
          // Cut no higher than needed: a string leaf that no longer fits leaves its container.
          EXPECT_GE(arrivedLevels, deepestWhole) << where << ", " << levels << " levels";
        }
        // Far deeper than the launcher's values.
        EXPECT_GE(deepestWhole, maps ? 19 : 29) << where;
      }
}

TEST(WireValueTest, partsOverTheSizeAndNodeLimitsAreLeftOut)
{
  // A string over the bytes one value may take travels as undefined; the rest of the value arrives.
  ScriptValue map = ScriptValue::makeMap();
  map.set("small", ScriptValue::string("kept"));
  map.set("huge", ScriptValue::string(std::string(page_wire::MAX_VALUE_BYTES + 1, 'x')));
  map.set("after", 1);
  Sent s = send(map);
  ASSERT_TRUE(s.accepted) << s.refusal;
  EXPECT_EQ(*s.arrived.get("small"), ScriptValue::string("kept"));
  EXPECT_TRUE(s.arrived.get("huge")->isUndefined());
  EXPECT_EQ(*s.arrived.get("after"), ScriptValue(1));
  EXPECT_EQ(s.budget.reason(), "too large");

  // Strings that together pass the limit: the first ones fit, the one that passes it does not.
  ScriptValue three = ScriptValue::makeArray();
  for (int i = 0; i < 3; i++)
    three.push(ScriptValue::string(std::string(page_wire::MAX_VALUE_BYTES / 5 * 2, 'a' + i)));
  s = send(three);
  ASSERT_EQ(s.arrived.size(), 3u);
  EXPECT_EQ(s.arrived.items()[1], three.items()[1]);
  EXPECT_TRUE(s.arrived.items()[2].isUndefined());
  EXPECT_LE(s.budget.bytes(), page_wire::MAX_VALUE_BYTES);

  // Past the node limit, items are left out (the array is a node too).
  ScriptValue wide = ScriptValue::makeArray();
  for (size_t i = 0; i < page_wire::MAX_NODES + 5; i++) wide.push(ScriptValue(1));
  s = send(wide);
  ASSERT_EQ(s.arrived.size(), page_wire::MAX_NODES - 1);
  EXPECT_EQ(s.arrived.items().back(), ScriptValue(1));
  EXPECT_EQ(s.budget.reason(), "too many values");
}

TEST(WireValueTest, unknownWireTypesAreUndefined)
{
  for (GVariant *odd : {g_variant_new_uint32(4), g_variant_new_string("s"),
                        g_variant_new_variant(g_variant_new_variant(g_variant_new_int32(1)))})
  {
    g_variant_ref_sink(odd);
    EXPECT_TRUE(wire_to_script(odd, 1).isUndefined());
    g_variant_unref(odd);
  }
}
