/*
 * Cuts the authority out of an address by hand and accepts it only if every character fits a
 * strict host and port form, before asking the deployment about the host.
 */
#include "tessor2/session/internal/tsTrustedSite.h"

#include "tessor2/base/tsDeployment.h"

#include <algorithm>
#include <string>

namespace
{
bool hostChar(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}
} // namespace

bool tsIsTrustedSite(std::string_view address)
{
  if (!address.starts_with(kTsTrustedScheme)) return false;
  std::string_view authority = address.substr(kTsTrustedScheme.size());
  authority = authority.substr(0, authority.find('/'));
  const size_t colon = authority.find(':');
  const std::string_view host = authority.substr(0, colon);
  if (colon != std::string_view::npos)
  {
    const std::string_view port = authority.substr(colon + 1);
    if (port.empty() || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
  }
  if (host.empty() || !std::all_of(host.begin(), host.end(), hostChar)) return false;
  return tsDeploymentIsTrustedWebHost(std::string(host));
}
