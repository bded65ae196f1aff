#include "support/net/TestHttpServer.h"

#include <httplib.h>
#include <strings.h>

#include <chrono>

#include "support/net/TestCa.h"

#if defined(VN_TSAN)
// cpp-httplib is Debian's prebuilt library, not built with ThreadSanitizer: the sanitizer cannot
// see how its worker threads hand connections to each other and reports the copies it does see
// there as races. Only reports with a frame in that library are dropped; the double's own code,
// compiled here, stays checked.
extern "C" const char *__tsan_default_suppressions()
{
  return "race:libcpp-httplib.so\n";
}
#endif

TestGate::TestGate() : state_(std::make_shared<State>()) {}

bool TestGate::waitArrived(int ms) const
{
  std::unique_lock<std::mutex> g(state_->mutex);
  return state_->cv.wait_for(g, std::chrono::milliseconds(ms), [this] { return state_->arrived; });
}

void TestGate::release() const
{
  std::lock_guard<std::mutex> g(state_->mutex);
  state_->released = true;
  state_->cv.notify_all();
}

void TestGate::arriveAndWait() const
{
  std::unique_lock<std::mutex> g(state_->mutex);
  state_->arrived = true;
  state_->cv.notify_all();
  state_->cv.wait(g, [this] { return state_->released; });
}

std::string TestHttpRequest::header(const std::string &name) const
{
  for (const auto &[k, v] : headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  return std::string();
}

bool TestHttpRequest::hasHeader(const std::string &name) const
{
  for (const auto &[k, v] : headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return true;
  return false;
}

std::string TestHttpRequest::param(const std::string &name) const
{
  auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

namespace
{
// What the server saw of a request before its body is read (a body read by httplib included).
TestHttpRequest recordOf(const httplib::Request &req)
{
  TestHttpRequest rec;
  rec.method = req.method;
  rec.path = req.path;
  rec.target = req.target;
  rec.body = req.body;
  for (const auto &[k, v] : req.headers) rec.headers.emplace(k, v);
  for (const auto &[k, v] : req.params) rec.params.emplace(k, v);
  for (const auto &[k, f] : req.files)
    rec.parts.emplace(k, TestHttpRequest::Part{f.filename, f.content_type, f.content});
  return rec;
}
} // namespace

TestHttpServer::TestHttpServer() : server_(std::make_unique<httplib::Server>())
{
  start();
}

TestHttpServer::TestHttpServer(const TestCa &ca)
    : server_(std::make_unique<httplib::SSLServer>(ca.serverCert().c_str(), ca.serverKey().c_str())),
      tls_(true)
{
  start();
}

void TestHttpServer::start()
{
  if (!server_->is_valid()) return;
  // One request per connection: no keep-alive wait holds the server's threads at the end.
  server_->set_keep_alive_max_count(1);
  auto h = [this](const httplib::Request &req, httplib::Response &res) { serve(recordOf(req), &res); };
  server_->Get(".*", h);
  // Every POST, with a body or without, reads it here: a multipart body part by part, so the order
  // of the parts on the wire is kept (httplib's own map of parts is keyed by name). httplib refuses
  // url-encoded forms above 8 KiB on its own read path; this one records them like any other form.
  server_->Post(
      ".*",
      [this](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader)
      {
        TestHttpRequest rec = recordOf(req);
        bool read;
        if (req.is_multipart_form_data())
          read = reader(
              [&](const httplib::MultipartFormData &f)
              {
                rec.partSequence.emplace_back(f.name, TestHttpRequest::Part{f.filename, f.content_type, ""});
                return true;
              },
              [&](const char *data, size_t n)
              {
                rec.partSequence.back().second.content.append(data, n);
                return true;
              });
        else
        {
          read = reader(
              [&](const char *data, size_t n)
              {
                rec.body.append(data, n);
                return true;
              });
          if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
          {
            httplib::Params form;
            httplib::detail::parse_query_text(rec.body, form);
            for (const auto &[k, v] : form) rec.params.emplace(k, v);
          }
        }
        if (!read)
        {
          res.status = 400;
          return;
        }
        for (const auto &[name, part] : rec.partSequence) rec.parts.emplace(name, part);
        serve(std::move(rec), &res);
      });
  server_->Put(".*", h);
  server_->Delete(".*", h);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0)
  {
    port_ = 0;
    return;
  }
  // Bound and listening already: connections queue until the accept loop runs.
  thread_ = std::thread(
      [this]
      {
        server_->listen_after_bind();
        listenEnded_ = true;
      });
}

TestHttpServer::~TestHttpServer()
{
  std::vector<TestGate> gates;
  {
    std::lock_guard<std::mutex> g(mutex_);
    stopping_ = true;
    gates = gates_;
  }
  stopCv_.notify_all();
  for (const TestGate &gate : gates) gate.release();
  // stop() acts only on a running accept loop: one about to start would never end.
  while (thread_.joinable() && !server_->is_running() && !listenEnded_)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string TestHttpServer::url(const std::string &path) const
{
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

void TestHttpServer::reply(const std::string &path, TestHttpReply r)
{
  handle(path, [r](const TestHttpRequest &) { return r; });
}

void TestHttpServer::sequence(const std::string &path, std::vector<TestHttpReply> replies)
{
  auto list = std::make_shared<std::vector<TestHttpReply>>(std::move(replies));
  auto next = std::make_shared<size_t>(0);
  auto m = std::make_shared<std::mutex>();
  handle(path,
         [list, next, m](const TestHttpRequest &)
         {
           std::lock_guard<std::mutex> g(*m);
           size_t i = std::min(*next, list->size() - 1);
           ++*next;
           return (*list)[i];
         });
}

void TestHttpServer::handle(const std::string &path, Handler h)
{
  std::lock_guard<std::mutex> g(mutex_);
  handlers_[path] = std::move(h);
}

std::vector<TestHttpRequest> TestHttpServer::requests() const
{
  std::lock_guard<std::mutex> g(mutex_);
  return requests_;
}

std::vector<TestHttpRequest> TestHttpServer::requests(const std::string &path) const
{
  std::vector<TestHttpRequest> out;
  for (const TestHttpRequest &r : requests())
    if (r.path == path) out.push_back(r);
  return out;
}

void TestHttpServer::pause(int ms)
{
  std::unique_lock<std::mutex> g(mutex_);
  stopCv_.wait_for(g, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

void TestHttpServer::serve(TestHttpRequest rec, void *resPtr)
{
  auto &res = *static_cast<httplib::Response *>(resPtr);

  Handler handler;
  {
    std::lock_guard<std::mutex> g(mutex_);
    requests_.push_back(rec);
    auto it = handlers_.find(rec.path);
    if (it != handlers_.end()) handler = it->second;
  }
  if (!handler)
  {
    res.status = 404;
    res.set_content("not found", "text/plain");
    return;
  }
  TestHttpReply r = handler(rec);
  if (r.gate)
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (stopping_) r.gate->release();
    gates_.push_back(*r.gate);
  }
  if (r.delayMs > 0) pause(r.delayMs);
  if (r.gate && r.stallAfter == size_t(-1)) r.gate->arriveAndWait();

  res.status = r.status;
  for (const auto &[k, v] : r.headers) res.set_header(k.c_str(), v);
  if (r.close)
  {
    // Announces a body, then fails to give it: the connection ends after the headers.
    res.set_content_provider(r.body.size() + 1, r.contentType.c_str(),
                             [](size_t, size_t, httplib::DataSink &) { return false; });
    return;
  }
  if (r.stallAfter != size_t(-1))
  {
    auto body = std::make_shared<std::string>(r.body);
    size_t first = std::min(r.stallAfter, r.body.size());
    auto gate = r.gate ? std::make_shared<TestGate>(*r.gate) : nullptr;
    res.set_content_provider(body->size(), r.contentType.c_str(),
                             [this, body, first, gate](size_t offset, size_t, httplib::DataSink &sink)
                             {
                               if (offset < first) return sink.write(body->data() + offset, first - offset);
                               // The first bytes are out: stall until the test releases the gate or the
                               // server ends.
                               if (gate)
                                 gate->arriveAndWait();
                               else
                               {
                                 std::unique_lock<std::mutex> g(mutex_);
                                 stopCv_.wait(g, [this] { return stopping_; });
                               }
                               bool stop;
                               {
                                 std::lock_guard<std::mutex> g(mutex_);
                                 stop = stopping_;
                               }
                               if (stop) return false;
                               return sink.write(body->data() + offset, body->size() - offset);
                             });
    return;
  }
  res.set_content(r.body, r.contentType.c_str());
}
