// Addresses of the store requests: fixed paths on the deployment's API and purchase hosts.
#pragma once

#include "tessor2/base/tsDeployment.h"

#include <string>
#include <string_view>

// "https://" + the host of the role + the path ("/item_info.php").
inline std::string tsStoreAddress(TsDeployRole role, std::string_view path)
{
  return "https://" + tsDeploymentValue(role) + std::string(path);
}
