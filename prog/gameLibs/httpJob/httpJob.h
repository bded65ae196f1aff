// Fire-and-forget HTTP POST: one job posts one body to one URL on a sender thread of its own and only
// logs the outcome; a caller that is about to end may wait, bounded, until the posts have ended.
//
//   http_job::init();                                     // once per user of the module
//   http_job::send_async("https://host:7800/obj", data, size, "Pravel", 5, "EventLog");
//   ...
//   http_job::shutdown();
//
// libcurl stays initialised while the module is set up or a job is still sending, so a shutdown while
// a sender thread runs never pulls libcurl from under it. Log lines go to the engine log (channel
// "HTJB" for the progress lines, errors at error level).
#pragma once

#include "engine2/osApiWrappers/cpuJobs.h"
#include "engine2/osApiWrappers/threads.h"

#include <stddef.h>
#include <stdint.h>
#include <string>
#include <vector>

namespace http_job
{
// The body of a job and how far libcurl has read it.
struct Packet
{
  // A copy of the data (a null pointer is an assertion and gives an empty packet).
  Packet(const void *data, int size);

  std::vector<char> data;
  int64_t readPos = 0;

  int size() const { return int(data.size()); }
};

// Longest part of an answer that is kept (and logged); the rest is read and dropped, so a server
// cannot fill the memory or the log.
inline constexpr size_t MAX_ANSWER_KEPT = 4096;

// One POST of a packet. Made by make_job; its owner (normally a SenderThread) runs doJob once.
class HttpJob final : public cpujobs::IJob
{
public:
  HttpJob(const char *url, const void *data, int size, const char *user_agent, int64_t timeout_sec);

  // Posts the packet with the time-out as both the connection and the whole-request limit, logs a
  // failure ("Could not sent %d bytes to %s: %s") or the answer ("%s responded with %ld: \"%s\"").
  // TLS peers and host names are verified; redirects are not followed.
  void doJob() override;
  // Deletes the job.
  void releaseJob() override { delete this; }

  const std::string &url() const { return url_; }
  const std::string &userAgent() const { return userAgent_; }
  const std::string &answer() const { return answer_; }
  int64_t timeoutSec() const { return timeoutSec_; }
  const Packet &packet() const { return packet_; }

private:
  std::string url_;
  std::string userAgent_;
  std::string answer_;
  int64_t timeoutSec_;
  Packet packet_;
};

// A detached thread (64 KiB stack requested) that runs one job, then deletes itself and the job.
class SenderThread final : public TaThread
{
public:
  // Takes the job (not null) and a reference on the module's libcurl set-up, given back when the
  // thread ends.
  SenderThread(cpujobs::IJob *job, const char *thread_name);

  // Deletes the job and gives the libcurl reference back.
  ~SenderThread() override;

  // Logs "%s: sending data", runs the job, logs "%s: done", then deletes itself.
  void execute() override;

private:
  cpujobs::IJob *job_;
};

// Counts one user of the module; the first initialises libcurl (failure logged as "Could not
// initialize libCurl. HttpJob will be disabled.", after which no job can be made).
void init();
// Gives back one user; libcurl is released when no user and no sending thread is left. Nothing when
// the module is not set up.
void shutdown();

// A job posting a copy of the data, or null when the module is not set up (or libcurl could not be
// initialised). An empty URL or user agent, or null data, are assertions.
cpujobs::IJob *make_job(const char *url, const void *data, int size, const char *user_agent,
                        int64_t timeout_sec);

// make_job, then a new SenderThread named thread_name ("HttpJob" when null) started with it. False when
// no job could be made or the thread could not start (the job is then freed).
bool send_async(const char *url, const void *data, int size, const char *user_agent, int64_t timeout_sec,
                const char *thread_name = nullptr);

// Waits until no sender thread is left running (every post made so far has been answered or has
// failed), at most timeout_ms. True when none is left; false when the time ran out first. Any thread
// but a sender's.
bool wait_senders(int timeout_ms);

// libcurl callbacks of a job, public for their tests.
namespace curl
{
// Copies the next bytes of the packet into buffer; 0 at the end.
size_t read(char *buffer, size_t size, size_t count, void *packet);
// Moves the read position (origin 0 set, 1 current, 2 end); 0 when done. Another origin is an
// assertion; a position outside the packet is refused (libcurl's "cannot seek", 2).
int seek(void *packet, int64_t offset, int origin);
// Appends the bytes to the answer (the part beyond MAX_ANSWER_KEPT is dropped); returns the number
// given.
size_t write(const char *data, size_t size, size_t count, void *answer);
} // namespace curl
} // namespace http_job
