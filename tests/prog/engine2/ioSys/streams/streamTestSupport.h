// Helpers shared by the stream tests.
#pragma once

#include "engine2/ioSys/genIo.h"

#include <gtest/gtest.h>

using LoadErr = IGenLoad::LoadException;
using SaveErr = IGenSave::SaveException;

// Runs f, which must throw an E; returns the exception for the caller to inspect (a placeholder with
// the description "none" and a failed test when nothing was thrown).
template <typename E, typename F> E stream_error(F &&f)
{
  try
  {
    f();
  }
  catch (const E &e)
  {
    return e;
  }
  ADD_FAILURE() << "expected exception not thrown";
  return E("none", -1);
}
