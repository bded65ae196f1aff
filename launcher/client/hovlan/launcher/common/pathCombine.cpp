/*
 * Hands the joining to tsPathJoin unchanged, with no rules of its own.
 */
#include "hovlan/launcher/common/pathCombine.h"

#include "tessor2/base/tsPath.h"

std::string tsPathCombine(std::string_view first, std::string_view second)
{
  return tsPathJoin(first, second);
}
