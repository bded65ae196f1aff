// One agent per user: the lock "VornakTrayUpdateAppMutex" in the user's runtime folder, and under it the
// socket on which the launcher's commands arrive (hovlan/agentSupport/agentMessage.h).
#pragma once

// False when another agent holds the lock: logs "Another instance detected, error code %d" (the errno).
// True when this process holds the lock (taken now or before, or taken over from the launcher that
// started it and handed it down, kAgentLockFdVariable): binds the message socket (close-on-exec,
// non-blocking), removing a stale socket file first; a socket that cannot be made is logged and the
// agent runs without one. Also true, with the reason logged, when the lock cannot be had at all (the
// runtime folder is not a private folder of this user, the lock file cannot be opened): the agent then
// runs without the lock and without a socket.
bool agent_lock_single_instance();

// The message socket's descriptor, -1 when there is none.
int agent_message_socket();

// Closes the message socket (removing its file) and gives the lock up, so that a new agent can start.
// Only system calls: usable on the fatal path and in a signal handler. Any thread.
void agent_release_single_instance();
