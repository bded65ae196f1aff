// One agent per user: the lock "VornakTrayUpdateAppMutex" in the user's runtime folder, and under it the
// socket on which the launcher's commands arrive (hovlan/agentSupport/agentMessage.h).
#pragma once

// True when this process holds the lock (taken now or before). Otherwise another agent runs or the
// lock cannot be had: logs "Another instance detected, error code %d" (the errno) and gives false. With
// the lock taken, binds the message socket (close-on-exec, non-blocking), removing a stale socket file
// first; a socket that cannot be made is logged and the agent runs without one.
bool agent_lock_single_instance();

// The message socket's descriptor, -1 when there is none.
int agent_message_socket();

// Closes the message socket (removing its file) and gives the lock up, so that a new agent can start.
// Only system calls: usable on the fatal path and in a signal handler. Any thread.
void agent_release_single_instance();
