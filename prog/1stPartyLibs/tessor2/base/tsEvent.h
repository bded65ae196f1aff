// TsEvent: a manual-reset event. Set, it stays set (releasing every waiter) until reset.
//
//   TsEvent stop;
//   while (!stop.wait(100)) { ...poll work... }   // another thread calls stop.set()
#pragma once

#include "vnfs/uniqueFd.h"

#include <mutex>

class TsEvent
{
public:
  // Created not set. Logs nothing; a creation failure leaves an event whose operations fail.
  TsEvent();
  // Closes the event as close() does.
  ~TsEvent();
  TsEvent(const TsEvent &) = delete;
  TsEvent &operator=(const TsEvent &) = delete;

  // Sets / resets the event; false when the event is closed. Any thread.
  bool set();
  bool reset();

  // True when the event is set at this moment.
  bool isSet();

  // True when the event is (or becomes) set within ms milliseconds; -1 waits without limit.
  bool wait(int ms);

  // Waits until any of the events is set and returns its index (the lowest when several are set);
  // -1 for no array, a count below 1, a null or closed event, a time-out or a failure. ms as in
  // wait().
  static int waitAny(TsEvent *const *events, int count, int ms);

  // Releases the event; later operations fail. Safe to call twice.
  void close();

private:
  bool isSetLocked() const;

  std::mutex mutex_; // orders set/reset against waiters' reads of signalled_
  bool signalled_ = false;
  vnfs::UniqueFd fd_; // eventfd, readable exactly while signalled_ is true
};
