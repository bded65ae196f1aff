/*
 * Stores the outcome of one request for reading after it ends.
 */
#include "tessor2/http/TsHttpSimpleCb.h"

void TsHttpSimpleCb::onDone(const std::string &, const std::vector<uint8_t> &answer)
{
  body = answer;
  success = true;
}

void TsHttpSimpleCb::onError(const std::string &, int code)
{
  error = code;
}
