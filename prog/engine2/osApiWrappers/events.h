// Engine events: auto-reset events that wake one waiter per set.
//
//   os_event_t ev;
//   os_event_create(&ev, "jobs wake-up");
//   os_event_set(&ev);                                  // any thread
//   if (os_event_wait(&ev, 100) == OS_WAIT_OK) ...      // the set is consumed by this wait
//   os_event_destroy(&ev);
#pragma once

struct os_event_t
{
  int fd = -1; // eventfd; -1 while not created
};

// Results of os_event_wait.
enum
{
  OS_WAIT_OK = 0,
  OS_WAIT_TIMEOUTED = 258,
  OS_WAIT_FAILED = -1,
};
// Wait without a time limit.
inline constexpr int OS_WAIT_INFINITE = -1;

// Creates an auto-reset event, not signalled. A null event is an assertion ("e"); when the system
// cannot create one the fatal error "failed to create os event '%s' with error %d (0x%x)" is raised.
void os_event_create(os_event_t *e, const char *name = nullptr);

// Frees the event; later operations fail. Null or an event never created is accepted.
void os_event_destroy(os_event_t *e);

// Signals the event (a set event stays set until one wait consumes it). 0, or -1 for a null or
// uncreated event.
int os_event_set(os_event_t *e);

// Waits until the event is set and consumes the set: OS_WAIT_OK, OS_WAIT_TIMEOUTED after ms
// milliseconds (OS_WAIT_INFINITE: no limit), OS_WAIT_FAILED for a null or uncreated event.
int os_event_wait(os_event_t *e, int ms);
