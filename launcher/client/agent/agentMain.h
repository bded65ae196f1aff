// The agent's entry and start-up, in order: agentWinMain (command line, fatal box, crash filter),
// agent_start (engine kernel, search paths, working folder, the dated log, each line flushed to its file
// as it is logged) and agentMain (crash reports, the single instance, settings, texts, the agent window
// and the message loop).
#pragma once

#include <stddef.h>

class TsEvent;

// The program's entry: agent_entry_setup, then agent_start. Returns the exit code (0 normal end, 1 texts
// or window not set up, 2 another agent runs); a crash before crash reports are set up ends the process
// with 2.
int agentWinMain(int argc, char **argv);
// The entry's first steps: unbuffered standard streams, the stored command line, fatal_message_box as
// the engine's fatal box, the "quiet" switch, and the crash filter unless "noeh" or "debug" is given.
void agent_entry_setup(int argc, char **argv);
// Engine start-up around agentMain; its code.
int agent_start();
// The agent's run; its code.
int agentMain();

// Set when the agent is asked to end (the exit command): long work in progress stops. Any thread.
TsEvent &agent_stop_event();

// One datagram of the launcher (hovlan/agentSupport/agentMessage.h): a well-formed one is logged as
// "External message 0x%08X received, %u" (the message's number, the command); command 1 posts
// AGENT_MSG_EXIT and 2 AGENT_MSG_RESCAN_TARGETS to the agent window, any other is ignored. A malformed
// datagram is ignored.
void agent_on_external_message(const void *data, size_t size);
