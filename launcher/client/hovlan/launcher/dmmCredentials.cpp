#include "hovlan/launcher/dmmCredentials.h"

#include "hovlan/launcher/commandLine.h"

#include "engine2/kernel/debug.h"

#include <cstdlib>
#include <cstring>
#include <optional>

extern char **environ;

namespace app
{
std::string dmm_user_id;
std::string dmm_token;

namespace
{
constexpr const char *USER_ID_VARIABLE = "DMM_USER_ID";
constexpr const char *TOKEN_VARIABLE = "DMM_TOKEN";

bool is_dmm_variable(std::string_view entry)
{
  return entry.starts_with("DMM_USER_ID=") || entry.starts_with("DMM_TOKEN=");
}

// Overwrites a secret's characters in place: the memory it lies in (the process's argument and
// environment blocks) outlives the pointers to it.
void wipe(char *text)
{
  for (char *c = text; *c; c++) *c = 'x';
}

// The DMM variables as the environment held them.
struct DmmVariables
{
  bool present = false; // both existed
  std::string userId;
  std::string token;
};

// Reads both variables, then removes them: the token's value is overwritten wherever an entry holds
// it (unsetenv only drops the pointers; a hand-made environment may name a variable twice).
DmmVariables take_variables_now()
{
  DmmVariables v;
  const char *id = getenv(USER_ID_VARIABLE);
  const char *token = getenv(TOKEN_VARIABLE);
  if (id && token)
  {
    v.present = true;
    v.userId = id;
    v.token = token;
  }
  const size_t prefix = strlen(TOKEN_VARIABLE);
  for (char **e = environ; e && *e; e++)
    if (strncmp(*e, TOKEN_VARIABLE, prefix) == 0 && (*e)[prefix] == '=') wipe(*e + prefix + 1);
  unsetenv(USER_ID_VARIABLE);
  unsetenv(TOKEN_VARIABLE);
  return v;
}

// What take_dmm_secrets took, until determine_dmm_user_id_and_token uses it.
std::optional<DmmVariables> taken_variables;
} // namespace

void determine_dmm_user_id_and_token()
{
  G_ASSERTF(commandLine, "commandLine");
  if (!commandLine) return;
  dmm_user_id.clear();
  dmm_token.clear();
  for (const std::string &arg : *commandLine)
  {
    if (arg.starts_with(DMM_USER_ID_ARG))
      dmm_user_id = arg.substr(DMM_USER_ID_ARG.size());
    else if (arg.starts_with(DMM_TOKEN_ARG))
      dmm_token = arg.substr(DMM_TOKEN_ARG.size());
  }
  if (dmm_user_id.empty() != dmm_token.empty())
  {
    dmm_user_id.clear();
    dmm_token.clear();
  }
  // Left in the environment, the pair would reach every program the launcher starts, and a later
  // launcher would try the spent one-time token again. The starts that need it get it explicitly.
  DmmVariables variables = taken_variables ? std::move(*taken_variables) : take_variables_now();
  taken_variables.reset();
  if ((dmm_user_id.empty() || dmm_token.empty()) && variables.present)
  {
    dmm_user_id = std::move(variables.userId);
    dmm_token = std::move(variables.token);
  }
  if (!dmm_user_id.empty() && !dmm_token.empty())
    logdbg("DMM auth of viewer_id %s found and will be used", dmm_user_id.c_str());
}

void hide_dmm_token(int argc, char **argv)
{
  for (int i = 0; i < argc && argv && argv[i]; i++)
    if (std::string_view(argv[i]).starts_with(DMM_TOKEN_ARG)) wipe(argv[i] + DMM_TOKEN_ARG.size());
}

void take_dmm_secrets(int argc, char **argv)
{
  store_command_line(argc, argv);
  hide_dmm_token(argc, argv);
  taken_variables = take_variables_now();
}

ChildEnvironment::ChildEnvironment(std::vector<std::string> entries) : entries_(std::move(entries))
{
  pointers_.reserve(entries_.size() + 1);
  for (std::string &e : entries_) pointers_.push_back(e.data());
  pointers_.push_back(nullptr);
}

ChildEnvironment child_environment(bool withDmm)
{
  std::vector<std::string> entries;
  for (char **e = environ; e && *e; e++)
    if (!is_dmm_variable(*e)) entries.emplace_back(*e);
  if (withDmm && !dmm_user_id.empty() && !dmm_token.empty())
  {
    entries.push_back(std::string(USER_ID_VARIABLE) + "=" + dmm_user_id);
    entries.push_back(std::string(TOKEN_VARIABLE) + "=" + dmm_token);
  }
  return ChildEnvironment(std::move(entries));
}
} // namespace app
