/*
 * Starts the download of a package, chosen by project and tag, through fetch(); arguments of
 * another kind return false.
 */
#include "tessor2/session/internal/actions/GetTspAction.h"

bool TsSession::GetTspAction::build(const TsRequestArgs &args)
{
  const TsPackageArgs *a = std::get_if<TsPackageArgs>(&args);
  if (!a) return false;
  return fetch(session_.stringParam(Tessor2SessionParam::TSP_DOWNLOAD_URL),
               {{"proj", a->project}, {"tag", a->tag}, {"consist", "1"}});
}
