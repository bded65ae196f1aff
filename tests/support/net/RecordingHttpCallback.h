// RecordingHttpCallback: an IHttpCallback that records what a request reports, for tests.
//
//   RecordingHttpCallback cb;
//   client.get(url, {}, &cb);
//   ASSERT_TRUE(cb.waitFinished(10000));
//   EXPECT_EQ(cb.events(), (std::vector<std::string>{"start", "headers", "done", "finish"}));
//
// Events are "start", "headers", "done", "error:<code>" and "finish"; progress calls are only
// counted. The answers of onStart and onHeaders are settable; an optional gate holds onStart.
// Thread-safe. Header-only (include it where tessor2_http is linked).
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/testWait.h"
#include "tessor2/http/IHttpCallback.h"

class RecordingHttpCallback : public IHttpCallback
{
public:
  bool startAnswer = true;
  bool headersAnswer = true;

  bool onStart(const std::string &url) override
  {
    std::unique_lock<std::mutex> g(m_);
    events_.push_back("start");
    urls_.push_back(url);
    cv_.notify_all();
    // Held until releaseStart() when holdStart() was called; bounded, so a test that fails before
    // releasing it cannot hang the request's thread.
    cv_.wait_for(g, std::chrono::milliseconds(kTestWaitMs), [this] { return !holdStart_; });
    return startAnswer;
  }
  void onDone(const std::string &url, const std::vector<uint8_t> &body) override
  {
    std::lock_guard<std::mutex> g(m_);
    events_.push_back("done");
    urls_.push_back(url);
    body_.assign(body.begin(), body.end());
  }
  void onError(const std::string &url, int code) override
  {
    std::lock_guard<std::mutex> g(m_);
    events_.push_back("error:" + std::to_string(code));
    urls_.push_back(url);
    errors_.push_back(code);
  }
  void onFinish(const std::string &url) override
  {
    std::lock_guard<std::mutex> g(m_);
    events_.push_back("finish");
    urls_.push_back(url);
    ++finished_;
    cv_.notify_all();
  }
  void onProgress(const std::string &, int percent) override
  {
    std::lock_guard<std::mutex> g(m_);
    ++progressCalls_;
    lastPercent_ = percent;
    cv_.notify_all();
  }
  bool onHeaders(const std::string &url, const std::map<std::string, std::string> &headers) override
  {
    std::lock_guard<std::mutex> g(m_);
    events_.push_back("headers");
    urls_.push_back(url);
    headers_ = headers;
    return headersAnswer;
  }

  // Makes the next onStart calls wait until releaseStart().
  void holdStart()
  {
    std::lock_guard<std::mutex> g(m_);
    holdStart_ = true;
  }
  void releaseStart()
  {
    std::lock_guard<std::mutex> g(m_);
    holdStart_ = false;
    cv_.notify_all();
  }
  // True once onStart has been called (within ms milliseconds).
  bool waitStarted(int ms)
  {
    std::unique_lock<std::mutex> g(m_);
    return cv_.wait_for(g, std::chrono::milliseconds(ms),
                        [this]
                        {
                          for (const std::string &e : events_)
                            if (e == "start") return true;
                          return false;
                        });
  }
  // True once onFinish has come count times (within ms milliseconds).
  bool waitFinished(int ms, int count = 1)
  {
    std::unique_lock<std::mutex> g(m_);
    return cv_.wait_for(g, std::chrono::milliseconds(ms), [&] { return finished_ >= count; });
  }

  std::vector<std::string> events() const
  {
    std::lock_guard<std::mutex> g(m_);
    return events_;
  }
  std::vector<std::string> urls() const
  {
    std::lock_guard<std::mutex> g(m_);
    return urls_;
  }
  std::vector<int> errors() const
  {
    std::lock_guard<std::mutex> g(m_);
    return errors_;
  }
  std::string body() const
  {
    std::lock_guard<std::mutex> g(m_);
    return body_;
  }
  std::map<std::string, std::string> headers() const
  {
    std::lock_guard<std::mutex> g(m_);
    return headers_;
  }
  int progressCalls() const
  {
    std::lock_guard<std::mutex> g(m_);
    return progressCalls_;
  }

private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  bool holdStart_ = false;
  std::vector<std::string> events_, urls_;
  std::vector<int> errors_;
  std::string body_;
  std::map<std::string, std::string> headers_;
  int progressCalls_ = 0;
  int lastPercent_ = -1;
  int finished_ = 0;
};
