// The bridge between BLK settings (DataBlock trees) and the page script's values (ScriptValue maps).
//
// A page edits settings as plain maps, which lose the BLK type of each parameter; a parallel "types"
// tree keeps it: for every parameter an int parameter of the same name holding its type code, for every
// sub-block a sub-block of the same name. Reading fills the types tree, writing is guided by it:
//
//   DataBlock types;
//   ScriptValue map;
//   blk_to_script_value(&config, map, &types);  // {"language": "English", "download": {...}}
//   ...the page changes the map...
//   script_value_to_blk(map, &config, &types);  // each value back with its recorded type
//
// Types carried across: 1 string (a symbol value), 2 int, 3 real (a float value), 9 bool. The other BLK
// types are recorded in the types tree but not handed to the page, and refused when written. The page's
// numbers have one kind: a whole number may arrive as an int or a float, and either serves an int or a
// real parameter. Problems are debug-level engine log lines; conversion goes on with the next element.
// All functions run on the UI thread.
#pragma once

#include "hovlan/launcher/common/scriptValue.h"

class DataBlock;

// Makes out a map of the data block's parameters of the four carried types and of its sub-blocks (as
// nested maps), in block order; a later parameter or sub-block with an earlier one's name replaces it in
// the map. Types is emptied first and then receives the type of every parameter (all types) and one
// sub-block per sub-block name; sub-blocks that share a name share one types sub-block, whose entries
// merge. A null or empty data block gives an empty map.
void blk_to_script_value(const DataBlock *data, ScriptValue &out, DataBlock &types);

// Replaces the target's content with the map's elements: an element holding a map becomes a sub-block
// (converted recursively), any other element a parameter set by set_blk_param_by_type with the type
// the types tree records for its name. Without a types tree (null) every parameter is taken as an int
// ("Warning: no types information for converting json to blk. All values will be considered integers").
// An element without a types entry is skipped ("Warning: missing type for param `%s`, skipping it's
// conversion from json to blk"); a map without one leaves an empty sub-block ("Warning: missing type for
// block `%s`, ..."). A value that is not a map empties the target. Always true.
bool script_value_to_blk(const ScriptValue &value, DataBlock *target, const DataBlock *types);

// Sets the target's first parameter of the name (replacing one of another type, adding one when
// absent) from the value, by type code: 1 the value's text; 2 its integer (a whole float counts; 0 when
// it has none); 3 its number (0.0 when it has none); 9 false for undefined, else whether its integer is
// not 0. Any other code logs "Warning, tried to set datablock value of unknown type %d" and sets
// nothing. True when the parameter was set; false for a null target, a null or empty name, another
// type code, or a set the block refuses.
bool set_blk_param_by_type(DataBlock *target, const char *name, int type, const ScriptValue &value);
