// Merging default settings into a user's settings (the launcher configuration, game settings).
#pragma once

class DataBlock;

// Merges defaults into target, recursively. Each parameter of the defaults is copied into the target
// when the target has no parameter of that name, or its first one has another type (replaced then, by
// the typed set of the parameter's type); a parameter of the same type keeps the target's value. Each
// sub-block of the defaults is merged into the target's first sub-block of that name, added when
// missing. Nothing only the target has is removed. Replacing a parameter of another type needs
// DataBlock::allowTypeChangeOnSet (app::init turns it on); without it the block reports the clash and
// keeps its value. Null arguments do nothing.
void apply_blk_defaults(DataBlock *target, const DataBlock *defaults);
