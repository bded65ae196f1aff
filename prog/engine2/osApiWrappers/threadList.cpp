// The list of running TaThread objects and the end-of-body bookkeeping that depends on it.
#include "engine2/osApiWrappers/threads.h"

#include "engine2/kernel/debug.h"
#include "engine2/osApiWrappers/threadUtil.h"

namespace
{
std::atomic<int> list_lock{0};
TaThread *threads_list_head = nullptr;
TaThread *threads_list_tail = nullptr;
} // namespace

void push_thread_to_list(TaThread *t)
{
  spin_lock_enter(list_lock);
  if (!threads_list_tail)
  {
    G_ASSERTF(!threads_list_head, "!threads_list_head");
    threads_list_head = threads_list_tail = t;
  }
  else
  {
    threads_list_tail->nextThread = t;
    threads_list_tail = t;
  }
  t->nextThread = nullptr;
  spin_lock_leave(list_lock);
}

bool remove_thread_from_list(TaThread *t)
{
  spin_lock_enter(list_lock);
  TaThread *prev = nullptr;
  TaThread *cur = threads_list_head;
  while (cur && cur != t)
  {
    prev = cur;
    cur = cur->nextThread;
  }
  if (cur)
  {
    (prev ? prev->nextThread : threads_list_head) = cur->nextThread;
    if (threads_list_tail == cur) threads_list_tail = prev;
    cur->nextThread = nullptr;
  }
  spin_lock_leave(list_lock);
  return cur != nullptr;
}

bool is_thread_in_list(const TaThread *t)
{
  spin_lock_enter(list_lock);
  const TaThread *cur = threads_list_head;
  while (cur && cur != t) cur = cur->nextThread;
  spin_lock_leave(list_lock);
  return cur != nullptr;
}

void TaThread::markFinished(TaThread *t, unsigned long long run)
{
  set_thread_log_name(nullptr);
  spin_lock_enter(list_lock);
  TaThread *cur = threads_list_head;
  while (cur && cur != t) cur = cur->nextThread;
  // Only objects in the list are alive; the serial tells whether it is still the one of this run.
  if (cur && cur->runSerial == run)
  {
    int running = 1;
    cur->state.compare_exchange_strong(running, 2);
  }
  spin_lock_leave(list_lock);
}
