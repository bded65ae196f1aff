// internal, exposed for the unit tests: base paths are otherwise never removed during a run.
#pragma once

namespace df_internal
{
// Empties the base-path table and its text pool.
void reset_base_paths_for_tests();
} // namespace df_internal
