/*
 * Sends a block of bytes as an HTTP POST, either as a job the caller runs or on a thread of its
 * own. init() must come before jobs are made. A job copies its body and texts, so the caller's
 * buffers may go once it exists; libcurl then pulls the body and delivers the answer through the
 * callbacks at the end. A thread owns its job and deletes itself when done. The counters under
 * module_lock keep libcurl initialised until the last user has shut down and the last thread has
 * ended.
 */
#include "gameLibs/httpJob/httpJob.h"

#include "engine2/kernel/debug.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string.h>

namespace http_job
{
namespace
{
const int LOG_CHANNEL = _MAKE4C('H', 'T', 'J', 'B');
constexpr int SENDER_STACK_SIZE = 64 << 10;

// Users of the module (init calls not yet matched by shutdown) and sender threads still running; libcurl
// is initialised while either is above zero. Sender threads end on their own threads, hence the lock.
std::mutex module_lock;
// Signalled whenever a sender thread ends.
std::condition_variable sender_ended;
int init_counter = 0;
int running_senders = 0;
bool curl_ready = false;

// Must be called with module_lock held. Both places that lower a counter call it, so whichever
// reaches zero last does the cleanup.
void release_curl_if_unused()
{
  if (init_counter <= 0 && running_senders == 0 && curl_ready)
  {
    curl_global_cleanup();
    curl_ready = false;
  }
}
} // namespace

// A null pointer or a size of zero or less leaves the body empty.
Packet::Packet(const void *bytes, int size)
{
  G_ASSERTF(bytes, "data");
  if (bytes && size > 0)
    data.assign(static_cast<const char *>(bytes), static_cast<const char *>(bytes) + size);
}

HttpJob::HttpJob(const char *url, const void *data, int size, const char *user_agent, int64_t timeout_sec)
    : url_(url ? url : ""), userAgent_(user_agent ? user_agent : ""), timeoutSec_(timeout_sec),
      packet_(data, size)
{
}

// Blocks the calling thread until the transfer ends or times out. A failure is only logged, as the
// job has no result to return.
void HttpJob::doJob()
{
  CURL *h = curl_easy_init();
  if (!h)
  {
    logerr("Could not init Curl for %s", url_.c_str());
    return;
  }
  // Running the same job again sends the body from its start and drops the former answer.
  packet_.readPos = 0;
  answer_.clear();
  char errorText[CURL_ERROR_SIZE] = {};
  // Every option matters (time-outs, the body): a transfer missing one is not sent.
  CURLcode rc = CURLE_OK;
  // Keeps the first error and skips the options after it, so one check before the transfer covers
  // them all.
  auto set = [&](CURLoption option, auto value)
  {
    if (rc == CURLE_OK) rc = curl_easy_setopt(h, option, value);
  };
  set(CURLOPT_ERRORBUFFER, errorText);
  set(CURLOPT_POST, 1L);
  set(CURLOPT_CONNECTTIMEOUT, long(timeoutSec_));
  set(CURLOPT_TIMEOUT, long(timeoutSec_));
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_TCP_NODELAY, 1L);
  set(CURLOPT_USERAGENT, userAgent_.c_str());
  set(CURLOPT_URL, url_.c_str());
  set(CURLOPT_READFUNCTION, &curl::read);
  set(CURLOPT_READDATA, &packet_);
  set(
      CURLOPT_SEEKFUNCTION,
      +[](void *p, curl_off_t offset, int origin) { return curl::seek(p, offset, origin); });
  set(CURLOPT_SEEKDATA, &packet_);
  set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(packet_.size()));
  set(CURLOPT_WRITEFUNCTION, &curl::write);
  set(CURLOPT_WRITEDATA, &answer_);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (rc == CURLE_OK) rc = curl_easy_perform(h);
  if (rc != CURLE_OK)
    logerr("Could not sent %d bytes to %s: %s", packet_.size(), url_.c_str(),
           errorText[0] ? errorText : curl_easy_strerror(rc));

  long code = -1;
  // After a failed transfer the code is still logged: 0 when no response came, -1 when it could
  // not be queried.
  if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK) code = -1;
  curl_easy_cleanup(h);
  logmessage(LOG_CHANNEL, "%s responded with %ld: \"%s\"", url_.c_str(), code, answer_.c_str());
}

SenderThread::SenderThread(cpujobs::IJob *job, const char *thread_name)
    : TaThread(thread_name && *thread_name ? thread_name : "HttpJob", SENDER_STACK_SIZE), job_(job)
{
  // Counted from construction rather than from the start of the thread, so a shutdown() in between
  // cannot release libcurl.
  std::lock_guard<std::mutex> lock(module_lock);
  running_senders++;
}

SenderThread::~SenderThread()
{
  // The job goes before the count drops, so libcurl is not released while the job still exists.
  delete job_;
  std::lock_guard<std::mutex> lock(module_lock);
  running_senders--;
  release_curl_if_unused();
  sender_ended.notify_all();
}

void SenderThread::execute()
{
  G_ASSERTF(job_, "job");
  logmessage(LOG_CHANNEL, "%s: sending data", "http_job::SenderThread::execute");
  if (job_) job_->doJob();
  logmessage(LOG_CHANNEL, "%s: done", "http_job::SenderThread::execute");
  // The object ends here, so no member may be used after this line.
  delete this;
}

void init()
{
  std::lock_guard<std::mutex> lock(module_lock);
  // The counter rises even when libcurl fails to initialise, so each init() still needs its
  // shutdown(). Later calls do not try again until the counter has returned to zero.
  if (init_counter++ > 0 || curl_ready) return;
  if (curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK)
    curl_ready = true;
  else
    logerr("Could not initialize libCurl. HttpJob will be disabled.");
}

void shutdown()
{
  std::lock_guard<std::mutex> lock(module_lock);
  if (init_counter <= 0) return;
  --init_counter;
  // Does nothing while other users or running threads remain; the last thread's destructor then
  // does the cleanup.
  release_curl_if_unused();
}

cpujobs::IJob *make_job(const char *url, const void *data, int size, const char *user_agent,
                        int64_t timeout_sec)
{
  G_ASSERTF(url && *url, "url && *url");
  G_ASSERTF(user_agent && *user_agent, "agent && *agent");
  G_ASSERTF(data, "data");
  bool inited, usable;
  {
    std::lock_guard<std::mutex> lock(module_lock);
    inited = init_counter > 0;
    // Null is returned both before init() and when libcurl could not be initialised; only the
    // first case trips the assertion below.
    usable = inited && curl_ready;
  }
  G_ASSERTF(inited, "init_counter > 0");
  if (!usable) return nullptr;
  return new HttpJob(url, data, size, user_agent, timeout_sec);
}

bool send_async(const char *url, const void *data, int size, const char *user_agent, int64_t timeout_sec,
                const char *thread_name)
{
  cpujobs::IJob *job = make_job(url, data, size, user_agent, timeout_sec);
  if (!job) return false;
  SenderThread *thread = new SenderThread(job, thread_name);
  // Once started, the thread may already have deleted itself, so the pointer must not be touched
  // after a success.
  if (thread->start()) return true;
  logerr("Could not start thread %s", thread->getName());
  // Deletes the job as well and takes the thread out of the count.
  delete thread;
  return false;
}

bool wait_senders(int timeout_ms)
{
  std::unique_lock<std::mutex> lock(module_lock);
  // The wait gives up the lock, which lets the destructors lower the count. A negative time-out is
  // taken as 0 and just tests the current state.
  return sender_ended.wait_for(lock, std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms),
                               [] { return running_senders == 0; });
}

namespace curl
{
size_t read(char *buffer, size_t size, size_t count, void *user)
{
  auto *packet = static_cast<Packet *>(user);
  const int64_t total = packet->size();
  // Returning 0 tells libcurl that the body has ended.
  if (packet->readPos < 0 || packet->readPos >= total) return 0;
  size_t n = size * count;
  // With 10 bytes in the body, readPos 8 and room for 16, only 2 are copied.
  if (int64_t(n) > total - packet->readPos) n = size_t(total - packet->readPos);
  memcpy(buffer, packet->data.data() + packet->readPos, n);
  packet->readPos += int64_t(n);
  return n;
}

// libcurl calls this to rewind the body when it has to send it again, for example after a redirect
// or an authentication round.
int seek(void *user, int64_t offset, int origin)
{
  auto *packet = static_cast<Packet *>(user);
  int64_t pos;
  switch (origin)
  {
  case SEEK_SET:
    pos = offset;
    break;
  case SEEK_CUR:
    pos = packet->readPos + offset;
    break;
  case SEEK_END:
    pos = packet->size() + offset;
    break;
  default:
    G_ASSERTF(0, "http_job::curl::seek");
    return CURL_SEEKFUNC_FAIL;
  }
  // A position outside the body would make the next read copy from outside it.
  if (pos < 0 || pos > packet->size()) return CURL_SEEKFUNC_CANTSEEK;
  packet->readPos = pos;
  return CURL_SEEKFUNC_OK;
}

size_t write(const char *data, size_t size, size_t count, void *user)
{
  auto *answer = static_cast<std::string *>(user);
  const size_t n = size * count;
  if (answer->size() < MAX_ANSWER_KEPT) answer->append(data, std::min(n, MAX_ANSWER_KEPT - answer->size()));
  // The full count is returned even when part of the answer was dropped, since libcurl treats a
  // smaller number as a write error and aborts the transfer.
  return n;
}
} // namespace curl
} // namespace http_job
