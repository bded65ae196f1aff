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

// Empties the target and writes the map's elements into it: an element holding a map becomes a
// sub-block of its name (converted recursively), any other element a parameter set by
// set_blk_param_by_type with the type the types tree records for its name. Without a types tree (null)
// every parameter is taken as an int ("Warning: no types information for converting json to blk. All
// values will be considered integers"). Elements that cannot be taken are logged and left out, the
// others still written: a name BLK cannot store (blk_name_fits: "Warning: the name `%s` cannot be stored
// in a BLK file, ..."), a parameter without a types entry ("Warning: missing type for param `%s`,
// skipping it's conversion from json to blk"), a map without one (its sub-block stays empty: "Warning:
// missing type for block `%s`, ..."), a value its type cannot hold (set_blk_param_by_type). True when
// every element was taken; false also for a null target or a value that is not a map, which leave the
// target as it was.
bool script_value_to_blk(const ScriptValue &value, DataBlock *target, const DataBlock *types);

// Sets the target's first parameter of the name (replacing one of another type, adding one when
// absent) from the value, by type code: 1 the text of a string, number or boolean (the page's String()
// of it; none with a zero byte); 2 a boolean or a whole number in the 32-bit range (a whole float
// counts); 3 a number a 32-bit real holds; 9 a boolean or a whole number (not 0 is true), undefined as
// false. A value of another kind ("Warning: a %s value cannot be stored in the %s parameter `%s`") or
// any other code ("Warning, tried to set datablock value of unknown type %d") sets nothing. True when
// the parameter was set; false also for a null target, a null or empty name, or a set the block refuses.
bool set_blk_param_by_type(DataBlock *target, const char *name, int type, const ScriptValue &value);
