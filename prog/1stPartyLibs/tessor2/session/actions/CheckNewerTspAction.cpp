/*
 * Asks the service for a newer package by sending the project, the tag and the version read from
 * the installed manifest; fetch() carries out the transfer.
 */
#include "tessor2/session/internal/actions/CheckNewerTspAction.h"

#include "tessor2/base/tsFile.h"
#include "tessor2/session/tsTspVersion.h"

bool TsSession::CheckNewerTspAction::build(const TsRequestArgs &args)
{
  const TsPackageArgs *a = std::get_if<TsPackageArgs>(&args);
  if (!a) return false;
  // Without an installed manifest any manifest is newer: "ver" goes empty.
  const std::string version = tsPathExists(a->tspPath) ? tsReadTspVersion(a->tspPath) : std::string();
  return fetch(session_.stringParam(Tessor2SessionParam::TSP_VERSION_URL),
               {{"proj", a->project}, {"tag", a->tag}, {"ver", version}});
}
