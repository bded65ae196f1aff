// Downloads one large body (200 MB by default) from nginx on loopback into memory, with our client
// and with libcurl used directly:
//   TsHttp:  an asynchronous GET whose callback gets the body in onDone; timed from the call to
//            onFinish;
//   libcurl: curl_easy_perform on the calling thread with a write function appending to a vector
//            (libcurl's own way of fetching into memory);
//   libcurl, reserved: the same with the vector's room reserved from the announced length first,
//            the least a client on libcurl can do.
// Counters besides the rate: peak_MB, the resident memory the transfer added at its peak (sampled
// every millisecond); after_MB, what stays resident once the final report is done.
// Run: bench_http [--benchmark_repetitions=3]; needs nginx; VN_BENCH_HTTP_MB sets the body size.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "support/net/TestNginx.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/http/TsHttp.h"

namespace
{

size_t bodyBytes()
{
  const char *mb = std::getenv("VN_BENCH_HTTP_MB");
  return size_t(mb ? std::max(1, std::atoi(mb)) : 200) << 20;
}

// nginx with the body file, made once for the whole run.
struct Server
{
  TestNginx web;
  bool ready = false;

  Server()
  {
    if (!web.ok()) return;
    std::vector<char> chunk(1 << 20);
    uint64_t x = 88172645463325252ull;
    std::ofstream f(web.root() + "/body.bin", std::ios::binary);
    for (size_t done = 0; done < bodyBytes(); done += chunk.size())
    {
      for (char &c : chunk)
      {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        c = char(x);
      }
      f.write(chunk.data(), std::streamsize(std::min(chunk.size(), bodyBytes() - done)));
    }
    ready = bool(f);
  }
  std::string url() const { return web.url("/body.bin"); }
};

Server &server()
{
  static Server s;
  return s;
}

long residentBytes()
{
  long pages = 0, resident = 0;
  if (FILE *f = std::fopen("/proc/self/statm", "r"))
  {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * sysconf(_SC_PAGESIZE);
}

// Samples the resident memory every millisecond while alive; peak() is the highest value seen.
class PeakSampler
{
public:
  PeakSampler() : peak_(residentBytes()), thread_([this] { loop(); }) {}
  ~PeakSampler()
  {
    stop_ = true;
    thread_.join();
  }
  long peak() const { return peak_.load(); }

private:
  void loop()
  {
    while (!stop_)
    {
      long now = residentBytes();
      if (now > peak_) peak_ = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  std::atomic<long> peak_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class BodyCallback : public IHttpCallback
{
public:
  bool onStart(const std::string &) override { return true; }
  void onDone(const std::string &, const std::vector<uint8_t> &body) override { size = body.size(); }
  void onError(const std::string &, int code) override { error = code; }
  void onProgress(const std::string &, int) override {}
  void onFinish(const std::string &) override
  {
    std::lock_guard<std::mutex> g(m);
    finished = true;
    cv.notify_all();
  }
  void wait()
  {
    std::unique_lock<std::mutex> g(m);
    cv.wait(g, [this] { return finished; });
  }

  size_t size = 0;
  int error = 0;

private:
  std::mutex m;
  std::condition_variable cv;
  bool finished = false;
};

void report(benchmark::State &state, long peak, long after, size_t bytes)
{
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
  state.counters["peak_MB"] = double(peak) / (1 << 20);
  state.counters["after_MB"] = double(after) / (1 << 20);
  state.counters["body_MB"] = double(bytes) / (1 << 20);
}

void BM_TsHttp(benchmark::State &state)
{
  if (!server().ready)
  {
    state.SkipWithError(("nginx did not start: " + server().web.log()).c_str());
    return;
  }
  tsSetLogSink(nullptr); // the per-request log lines are not what is measured
  TsHttp client;
  long peak = 0, after = 0;
  for (auto _ : state)
  {
    const long before = residentBytes();
    PeakSampler sampler;
    BodyCallback cb;
    client.getUrl(server().url(), &cb);
    cb.wait();
    after = std::max(after, residentBytes() - before);
    peak = std::max(peak, sampler.peak() - before);
    if (cb.size != bodyBytes()) state.SkipWithError("wrong body size");
  }
  report(state, peak, after, bodyBytes());
}

struct Sink
{
  std::vector<char> body;
  CURL *handle = nullptr;
  bool reserve = false;
};

size_t appendBody(char *data, size_t size, size_t count, void *user)
{
  auto *sink = static_cast<Sink *>(user);
  if (sink->reserve && sink->body.empty())
  {
    curl_off_t length = -1;
    curl_easy_getinfo(sink->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length > 0) sink->body.reserve(size_t(length));
  }
  sink->body.insert(sink->body.end(), data, data + size * count);
  return size * count;
}

void libcurlDirect(benchmark::State &state, bool reserve)
{
  if (!server().ready)
  {
    state.SkipWithError(("nginx did not start: " + server().web.log()).c_str());
    return;
  }
  curl_global_init(CURL_GLOBAL_ALL);
  long peak = 0, after = 0;
  for (auto _ : state)
  {
    const long before = residentBytes();
    PeakSampler sampler;
    {
      Sink sink;
      sink.reserve = reserve;
      CURL *h = sink.handle = curl_easy_init();
      curl_easy_setopt(h, CURLOPT_URL, server().url().c_str());
      curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, appendBody);
      curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
      curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
      const CURLcode rc = curl_easy_perform(h);
      curl_easy_cleanup(h);
      if (rc != CURLE_OK || sink.body.size() != bodyBytes()) state.SkipWithError("transfer failed");
      peak = std::max(peak, sampler.peak() - before);
    }
    after = std::max(after, residentBytes() - before);
  }
  curl_global_cleanup();
  report(state, peak, after, bodyBytes());
}

void BM_LibcurlDirect(benchmark::State &state)
{
  libcurlDirect(state, false);
}

void BM_LibcurlDirectReserved(benchmark::State &state)
{
  libcurlDirect(state, true);
}

} // namespace

BENCHMARK(BM_LibcurlDirect)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibcurlDirectReserved)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TsHttp)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
