#include "hovlan/pageHost/internal/pageWire.h"
#include "hovlan/pageHost/internal/wireValue.h"

#include "support/scriptValuePrint.h"

#include <gtest/gtest.h>

namespace
{
// Through the D-Bus form and back: what the channel does to a value.
ScriptValue round_trip(const ScriptValue &v, uint64_t generation = 5)
{
  GVariant *wire = g_variant_ref_sink(g_variant_new_variant(script_to_wire(v, generation)));
  GVariant *message = g_variant_ref_sink(g_variant_new_tuple(&wire, 1));
  GBytes *bytes = g_variant_get_data_as_bytes(message);
  GVariant *back = g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE("(v)"), bytes, FALSE));
  GVariant *boxed = g_variant_get_child_value(back, 0);
  ScriptValue r = wire_to_script(boxed, generation);
  g_variant_unref(boxed);
  g_variant_unref(back);
  g_bytes_unref(bytes);
  g_variant_unref(message);
  g_variant_unref(wire);
  return r;
}

ScriptValue nested(int depth)
{
  ScriptValue v = ScriptValue::string("leaf");
  for (int i = 0; i < depth; i++)
  {
    ScriptValue a = ScriptValue::makeArray();
    a.push(v);
    v = a;
  }
  return v;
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
  for (const ScriptValue &v : cases) EXPECT_EQ(round_trip(v), v) << v.toString();
  // JavaScript has no symbols of this kind: a symbol reaches the page as a string.
  EXPECT_EQ(round_trip(ScriptValue::string("size_gb", true)), ScriptValue::string("size_gb"));
}

TEST(WireValueTest, functionsOfAnotherPageGenerationTravelAsUndefined)
{
  EXPECT_EQ(round_trip(ScriptValue::function({3, 4}), 5), ScriptValue());
  ScriptValue map = ScriptValue::makeMap();
  map.set("old", ScriptValue::function({3, 4}));
  EXPECT_TRUE(round_trip(map, 5).get("old")->isUndefined());
}

TEST(WireValueTest, valuesBeyondTheLimitsTravelAsUndefined)
{
  // The depth limit: a value nested deeper than it arrives cut, not crashed.
  ScriptValue deep = round_trip(nested(page_wire::MAX_DEPTH + 10));
  int depth = 0;
  const ScriptValue *v = &deep;
  while (v->isArray() && !v->items().empty())
  {
    v = &v->items()[0];
    depth++;
  }
  // Levels 0 to MAX_DEPTH arrive.
  EXPECT_EQ(depth, page_wire::MAX_DEPTH + 1);
  EXPECT_TRUE(v->isUndefined());
  EXPECT_EQ(round_trip(nested(page_wire::MAX_DEPTH)), nested(page_wire::MAX_DEPTH));

  // The node limit.
  ScriptValue wide = ScriptValue::makeArray();
  for (size_t i = 0; i < page_wire::MAX_NODES + 5; i++) wide.push(ScriptValue(1));
  ScriptValue back = round_trip(wide);
  ASSERT_EQ(back.items().size(), wide.items().size());
  // The array is a node too.
  EXPECT_EQ(back.items()[page_wire::MAX_NODES - 2], ScriptValue(1));
  EXPECT_TRUE(back.items()[page_wire::MAX_NODES - 1].isUndefined());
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
