// ScriptValue to and from the channel's value form (pageWire.h), on the host's side.
#pragma once

#include "hovlan/launcher/common/scriptValue.h"

#include <glib.h>

#include <cstdint>
#include <string>

// The wire form of a value (a floating reference). A function of another page generation than
// generation travels as undefined.
GVariant *script_to_wire(const ScriptValue &value, uint64_t generation);

// The value of a wire form (boxed or not); functions become handles of generation. Unknown types,
// and anything beyond the depth and node limits, become undefined.
ScriptValue wire_to_script(GVariant *wire, uint64_t generation);

// The bytes of a "ay" value (a string on the wire; NUL bytes kept).
std::string variant_bytes(GVariant *v);
