// TsHttpSimpleCb: a callback that keeps the answer of one request, for synchronous use.
#pragma once

#include "tessor2/http/IHttpCallback.h"

class TsHttpSimpleCb : public IHttpCallback
{
public:
  // Always true: the request runs.
  bool onStart(const std::string &url) override { return true; }
  // Keeps the body and marks success.
  void onDone(const std::string &url, const std::vector<uint8_t> &body) override;
  // Keeps the code.
  void onError(const std::string &url, int code) override;
  void onFinish(const std::string &url) override {}
  void onProgress(const std::string &url, int percent) override {}

  bool success = false;
  int error = 0;
  std::vector<uint8_t> body;
};
