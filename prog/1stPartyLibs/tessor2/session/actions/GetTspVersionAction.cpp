/*
 * Reads the version of the package at tspPath from disk and sends no request, so build() itself
 * must complete and finish the action before it returns.
 */
#include "tessor2/session/internal/actions/GetTspVersionAction.h"

#include "tessor2/session/TsBinary.h"
#include "tessor2/session/tsTspVersion.h"

bool TsSession::GetTspVersionAction::build(const TsRequestArgs &args)
{
  const TsPackageArgs *a = std::get_if<TsPackageArgs>(&args);
  if (!a) return false;
  const std::string version = tsReadTspVersion(a->tspPath);
  if (version.empty())
    complete(Tessor2Result::NOT_FOUND);
  else
    complete(Tessor2Result::OK, TsResultObject::owned(tsNewOrNull<TsBinary>(std::string_view(version))));
  finish();
  return true;
}
