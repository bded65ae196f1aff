/*
 * Maps '#' include names onto the root in place: with root "game", "#a/b.blk" becomes
 * "game/a/b.blk".
 */
#include "engine2/ioSys/genericRootIncludeFileResolver.h"

GenericRootIncludeFileResolver GenericRootIncludeFileResolver::instance;

bool GenericRootIncludeFileResolver::resolveIncludeFile(String &fn)
{
  if (fn.empty() || fn.str()[0] != '#') return false;
  fn = String::printfNew2("%s/%s", root.str(), fn.str() + 1);
  return true;
}
