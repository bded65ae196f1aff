#include "engine2/osApiWrappers/threads.h"

#include "engine2/kernel/debug.h"
#include "engine2/osApiWrappers/threadUtil.h"

#include <alloca.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>

namespace
{
// The object whose body runs on this thread (null on other threads).
thread_local TaThread *current_thread_object = nullptr;

constexpr unsigned STACK_FILL_WORD = 0x7FBFFFFF;
} // namespace

TaThread::TaThread(const char *thread_name, int stack_size, int prio) : stackSize(stack_size), priority(prio)
{
  snprintf(name, sizeof(name), "%s", thread_name ? thread_name : "TaThread");
}

TaThread::~TaThread()
{
  terminate();
}

bool TaThread::start()
{
  if (state.load() > 0) return false;
  static std::atomic<unsigned long long> serials{0};
  runSerial = ++serials;
  push_thread_to_list(this);
  state = 1;
  terminating = 0;

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (stackSize > 0)
    pthread_attr_setstacksize(&attr, size_t(stackSize < MIN_STACK_SIZE ? MIN_STACK_SIZE : stackSize));
  pthread_t id;
  int rc = pthread_create(&id, &attr, &TaThread::threadProc, this);
  pthread_attr_destroy(&attr);
  if (rc != 0)
  {
    state = 0;
    remove_thread_from_list(this);
    return false;
  }
  return true;
}

void TaThread::terminate()
{
  if (state.load() == 0) return;
  terminating = 1;
  if (current_thread_object != this)
  {
    // The body may still use the object: wait for it to return instead of freeing it under its feet.
    for (int waited = 0; state.load() == 1; waited++)
    {
      if (waited > 0 && waited % 1000 == 0) logdbg("Thread \"%s\" is still running", name);
      sleep_msec(1);
    }
  }
  bool listed = remove_thread_from_list(this);
  G_ASSERTF(listed, "remove_thread_from_list(this)");
  state = 0;
}

void *TaThread::threadProc(void *arg)
{
  TaThread *self = static_cast<TaThread *>(arg);
  const unsigned long long run = self->runSerial;
  current_thread_object = self;
  self->setThreadName();
  touch_stack(self->stackSize);
  apply_fp_exceptions_mode();
  run_thread_body(self->name, [](void *t) { static_cast<TaThread *>(t)->execute(); }, self);
  // The body may have deleted the object; markFinished looks it up in the list before touching it.
  current_thread_object = nullptr;
  markFinished(self, run);
  return nullptr;
}

void TaThread::setThreadName()
{
  char sys_name[16];
  snprintf(sys_name, sizeof(sys_name), "%.15s", name); // the system keeps at most 15 bytes
  pthread_setname_np(pthread_self(), sys_name);
  set_thread_log_name(name);
}

void touch_stack(int size)
{
  if (size <= 0) return;
  size_t n = size_t(size) / 2 / sizeof(unsigned);
  volatile unsigned *p = static_cast<volatile unsigned *>(alloca(n * sizeof(unsigned)));
  for (size_t i = 0; i < n; i++) p[i] = STACK_FILL_WORD;
}
