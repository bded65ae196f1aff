/*
 * Saves a variable's state on construction and puts it back on destruction.
 */
#include "support/scopedEnv.h"

#include <stdlib.h>

ScopedEnv::ScopedEnv(const char *name, const char *value) : name_(name)
{
  if (const char *old = getenv(name))
  {
    // Keeps a variable that was set but empty apart from an unset one.
    hadOld_ = true;
    old_ = old;
  }
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
  if (hadOld_)
    setenv(name_.c_str(), old_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}
