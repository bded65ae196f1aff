// Include-file resolver over a root folder: an include name "#rest" becomes "<root>/rest".
#pragma once

#include "engine2/baseUtil/talString.h"
#include "engine2/ioSys/dataBlock.h"

class GenericRootIncludeFileResolver final : public DataBlock::IIncludeFileResolver
{
public:
  explicit GenericRootIncludeFileResolver(const char *root_folder = nullptr) : root(root_folder) {}

  // A non-empty name starting with '#' is replaced by "%s/%s" of the root and the rest of the name
  // (true); any other name is left alone (false).
  bool resolveIncludeFile(String &fn) override;

  // The process-wide instance, with an empty root. It is not installed as DataBlock::includeFileResolver.
  static GenericRootIncludeFileResolver instance;

  String root;
};
