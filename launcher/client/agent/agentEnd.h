// How the agent ends when the session ends around it: SIGTERM and SIGHUP (logout, `kill`) end it as the
// tray's Exit does, through its message loop; the loss of the display (the X server gone, which no GTK
// call survives) ends it at once after the same ending work: the log line, the "exit" counter, the
// message socket and lock given up, the log files flushed, exit status 0.
//
//   agent_watch_end_signals();                // early: a logout while the agent starts counts too
//   if (!app->create(nullptr)) return 1;      // the display is open
//   agent_watch_display_loss();
//   agent_run_message_loop(&watch);
//   agent_unwatch_end_signals();
//
// UI thread (the thread that runs GTK and the message loop).
#pragma once

// Watches SIGTERM and SIGHUP on the UI thread's main loop: each is logged "Signal %d (%s) received:
// ending" and answered by AGENT_MSG_EXIT to the agent window, or, before that window exists, by a quit
// that ends the message loop as soon as it runs. A signal that comes before the loop runs waits for it.
void agent_watch_end_signals();
// Stops watching the signals (their default action again).
void agent_unwatch_end_signals();
// Watches the X connection of GTK's display (once GTK has opened it) until the process ends.
void agent_watch_display_loss();
