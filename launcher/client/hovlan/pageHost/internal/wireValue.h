// ScriptValue to and from the channel's value form (pageWire.h), on the host's side.
#pragma once

#include "hovlan/launcher/common/scriptValue.h"
#include "hovlan/pageHost/internal/pageWire.h"

#include <glib.h>

#include <cstdint>
#include <string>

// The wire form of a value that travels with room containers inside its box (a floating reference,
// never null), measured against the budget (pageWire.h): a part nested deeper than room allows, or
// a string over the budget's bytes, travels as undefined; map entries and array items past the node
// or byte limit are left out; the budget notes every cut. A function of another page generation than
// generation travels as undefined.
GVariant *script_to_wire(const ScriptValue &value, uint64_t generation, int room,
                         page_wire::WireBudget &budget);

// The value of a wire form (boxed or not); functions become handles of generation. Unknown types,
// and values beyond the node limit, become undefined.
ScriptValue wire_to_script(GVariant *wire, uint64_t generation);

// The bytes of a "ay" value (a string on the wire; NUL bytes kept).
std::string variant_bytes(GVariant *v);
