// ScopedEnv: sets an environment variable while in scope and puts the old state back afterwards.
//
//   ScopedEnv home("HOME", dir.path().c_str());
//   ScopedEnv noToken("DMM_TOKEN", nullptr);   // unset while in scope
#pragma once

#include <string>

class ScopedEnv
{
public:
  // Sets the variable to value; a null value unsets it.
  ScopedEnv(const char *name, const char *value);
  // Restores the earlier value, or unsets the variable when it had none.
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
  std::string name_, old_;
  bool hadOld_ = false;
};
