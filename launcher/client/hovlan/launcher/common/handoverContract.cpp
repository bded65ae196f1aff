#include "hovlan/launcher/common/handoverContract.h"

namespace handover
{
bool credential_value(std::string_view arg, std::string_view key, std::string &value)
{
  if (arg.size() < 1 + key.size() || arg.substr(1, key.size()) != key) return false;
  value = std::string(arg.substr(1 + key.size()));
  return true;
}

bool is_credential_arg(std::string_view arg)
{
  std::string value;
  return credential_value(arg, VIEWER_ID_KEY, value) || credential_value(arg, ONE_TIME_TOKEN_KEY, value);
}
} // namespace handover
