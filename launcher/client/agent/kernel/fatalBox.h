// The agent's fatal-error box: the engine's box hook, which offers to start the agent again.
//
// The box is shown by a child process (the agent's own program started with FATAL_BOX_SWITCH), never by
// the failing process: a fatal error or a crash may come from any thread, or from a signal handler,
// while the UI thread is inside GTK. The child's exit status is the answer.
#pragma once

#include <string>

// The quiet switch: with it set, no fatal box is shown.
void agent_set_quiet(bool quiet);
bool agent_quiet();

// The box text: "<message>\n\nPress Retry to restart", and with an excerpt "\n\n" and the excerpt up to
// its 21st line break or the first line break after 4096 bytes, then "\n..." when the excerpt goes on.
// At most 8191 bytes (cut at a character boundary).
std::string fatal_box_text(const char *message, const char *excerpt);

// The engine's fatal box hook (title, message, excerpt or null). Unless quiet, shows the box (Retry and
// Cancel, error icon) through the child and waits for it. Retry: gives up the agent's lock and message
// socket (so that the new agent is not refused as a second one), then starts the program again with
// the same arguments; the caller then ends the process. A box that cannot be shown (no display, the
// child failing) is logged and answered as Cancel.
void fatal_message_box(const char *title, const char *message, const char *excerpt);

// First argument of the box child: FATAL_BOX_SWITCH, title, text.
inline constexpr const char FATAL_BOX_SWITCH[] = "--vnagent-fatal-box";

// True when the program was started as the box child.
bool is_fatal_box_child(int argc, char **argv);
// The box child's work: shows the box and returns its answer as the exit status (1 Retry, 2 Cancel, 0
// closed without a button, 255 not shown).
int fatal_box_child_main(int argc, char **argv);
