/*
 * Converts script values to GVariant and back. script_to_wire and wire_to_script each run a
 * recursive converter, ToWire or FromWire, that walks arrays and maps depth first. On the way out
 * every value is charged to the caller's budget, and what does not fit becomes undefined or is
 * left out. On the way in a node count limits the work, and unknown types become default values.
 * Both directions need a generation, because only a function's id crosses the wire.
 */
#include "hovlan/pageHost/internal/wireValue.h"

#include "hovlan/pageHost/internal/pageWire.h"

#include <string>

namespace
{
// Strings travel as byte arrays because a GVariant string must be valid UTF-8 without embedded
// zeros. The bytes are copied, so text need not outlive the call.
GVariant *bytes_variant(const std::string &text)
{
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text.data(), text.size(), 1);
}

// All levels of the recursion draw on the one referenced budget, while room is passed by value and
// shrinks with depth.
struct ToWire
{
  uint64_t generation;
  page_wire::WireBudget &budget;

  GVariant *undefined() { return g_variant_new_byte(page_wire::WIRE_UNDEFINED); }

  // The value within room containers inside its box; null when not even an undefined in its place
  // fits the budget (the part is left out).
  GVariant *convert(const ScriptValue &v, int room)
  {
    const std::string *text = v.stringData();
    // A string too big for the budget is tried again as a bare node and then sent as undefined;
    // any other value that cannot be charged is left out.
    if (!budget.takeNode(text ? text->size() : 0)) return text && budget.takeNode(0) ? undefined() : nullptr;
    switch (v.type())
    {
    case ScriptValue::Type::Undefined:
      return undefined();
    case ScriptValue::Type::Null:
      return g_variant_new_byte(page_wire::WIRE_NULL);
    case ScriptValue::Type::Bool:
      return g_variant_new_boolean(*v.intData() != 0);
    case ScriptValue::Type::Int:
      return g_variant_new_int32(*v.intData());
    case ScriptValue::Type::Float:
      return g_variant_new_double(*v.floatData());
    case ScriptValue::Type::String:
      return budget.fits(room, page_wire::STRING_CONTAINERS) ? bytes_variant(*text) : undefined();
    case ScriptValue::Type::Function:
    {
      const ScriptFunctionRef *ref = v.functionRef();
      // An id goes out only under its own generation: a reference from generation 3 converted for
      // generation 4 becomes undefined.
      return ref->generation == generation ? g_variant_new_uint64(ref->id) : undefined();
    }
    case ScriptValue::Type::Array:
    {
      if (!budget.fits(room, page_wire::ARRAY_CONTAINERS)) return undefined();
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE("av"));
      for (const ScriptValue &item : v.items())
      {
        if (budget.exhausted()) break;
        // A null result leaves no placeholder, so later items move down one index.
        if (GVariant *w = convert(item, room - page_wire::ARRAY_CONTAINERS))
          g_variant_builder_add(&b, "v", w);
      }
      return g_variant_builder_end(&b);
    }
    case ScriptValue::Type::Map:
    {
      if (!budget.fits(room, page_wire::MAP_CONTAINERS)) return undefined();
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE("a(ayv)"));
      for (const auto &[key, item] : v.entries())
      {
        if (budget.exhausted()) break;
        // The key is charged before its value; one that does not fit drops this entry alone.
        if (!budget.takeBytes(key.size())) continue;
        if (GVariant *w = convert(item, room - page_wire::MAP_CONTAINERS))
          g_variant_builder_add(&b, "(@ayv)", bytes_variant(key), w);
      }
      return g_variant_builder_end(&b);
    }
    }
    return undefined();
  }
};

struct FromWire
{
  uint64_t generation;
  size_t nodes = 0;

  // GDBus has already refused anything nested deeper than a message may be.
  ScriptValue convert(GVariant *v)
  {
    if (!v) return {};
    // A value travels boxed once; a box holding a box is no value of ours.
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT))
    {
      GVariant *inner = g_variant_get_variant(v);
      ScriptValue r = g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT) ? ScriptValue() : convert(inner);
      g_variant_unref(inner);
      return r;
    }
    // The count runs over the whole tree, without the boxes, which returned above. Past the limit
    // an array still gets a default value for each item, so its length is kept.
    if (++nodes > page_wire::MAX_NODES) return {};
    const char *type = g_variant_get_type_string(v);
    std::string t = type;
    if (t == "y") return g_variant_get_byte(v) == page_wire::WIRE_NULL ? ScriptValue::null() : ScriptValue();
    if (t == "b") return ScriptValue(bool(g_variant_get_boolean(v)));
    if (t == "i") return ScriptValue(int32_t(g_variant_get_int32(v)));
    if (t == "d") return ScriptValue(g_variant_get_double(v));
    if (t == "ay") return ScriptValue::string(variant_bytes(v));
    // The wire holds the id alone; the receiver's generation is stamped on it here.
    if (t == "t") return ScriptValue::function(ScriptFunctionRef{g_variant_get_uint64(v), generation});
    if (t == "av")
    {
      ScriptValue array = ScriptValue::makeArray();
      gsize n = g_variant_n_children(v);
      for (gsize i = 0; i < n; i++)
      {
        GVariant *item = g_variant_get_child_value(v, i);
        array.push(convert(item));
        g_variant_unref(item);
      }
      return array;
    }
    if (t == "a(ayv)")
    {
      ScriptValue map = ScriptValue::makeMap();
      gsize n = g_variant_n_children(v);
      for (gsize i = 0; i < n; i++)
      {
        GVariant *key = nullptr;
        GVariant *item = nullptr;
        // "@ay" yields the key array and "v" the content of the item's box, both as new
        // references, hence the two unrefs.
        g_variant_get_child(v, i, "(@ayv)", &key, &item);
        map.set(variant_bytes(key), convert(item));
        g_variant_unref(key);
        g_variant_unref(item);
      }
      return map;
    }
    return {};
  }
};
} // namespace

// Copies by length, so embedded zeros survive and the string outlives v. The elements must be one
// byte wide.
std::string variant_bytes(GVariant *v)
{
  gsize n = 0;
  const void *data = g_variant_get_fixed_array(v, &n, 1);
  return std::string(static_cast<const char *>(data), n);
}

// Never returns null: a value that was left out altogether becomes an undefined byte. The result
// is a floating reference.
GVariant *script_to_wire(const ScriptValue &value, uint64_t generation, int room,
                         page_wire::WireBudget &budget)
{
  GVariant *wire = ToWire{generation, budget}.convert(value, room);
  return wire ? wire : g_variant_new_byte(page_wire::WIRE_UNDEFINED);
}

ScriptValue wire_to_script(GVariant *wire, uint64_t generation)
{
  return FromWire{generation}.convert(wire);
}
