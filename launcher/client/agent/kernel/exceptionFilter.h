// The agent's own crash filter, in force from the program's first steps until the crash-report binder
// takes the crash signals over: a report in the log, a minidump beside the log, the fatal box, and the
// end with exit code 2.
//
// Crash signals are told by the exception codes of the report: SIGSEGV is an access violation
// (0xC0000005; a read or a write by the fault's error code) or, at the stack's guard, a stack overflow
// (0xC00000FD); SIGBUS a misaligned access (0x80000002); SIGILL an illegal (0xC000001D) or privileged
// (0xC0000096) instruction; SIGFPE by its kind (integer /0 0xC0000094, ...); SIGTRAP a breakpoint
// (0x80000003) or single step (0x80000004).
#pragma once

#include <signal.h>
#include <stdint.h>
#include <ucontext.h>

// What the report says of one crash.
struct AgentException
{
  uint32_t code = 0;
  uint64_t address = 0;                // the faulting instruction
  bool accessKnown = false;            // an access violation with its two parameters:
  bool write = false;                  //   a write (else a read)
  uint64_t accessAddress = 0;          //   the address accessed
  const ucontext_t *context = nullptr; // the registers, or null
};

// The name of an exception code ("access violation", ...; "*unknown type*" for codes without one).
const char *exception_code_name(uint32_t code);

// False for the codes a crash filter leaves alone: a guard page (0x80000001), an inexact float result
// (0xC000008F), and breakpoints and single steps while a debugger is attached.
bool should_handle_exception(uint32_t code);

// The exception of a crash signal as its handler received it.
AgentException exception_from_signal(int signo, const siginfo_t *info, const ucontext_t *context);

// Writes the report text into buf (never beyond size; terminated): "<title>\n\nException details: <code>
// at <address>: <name>\n", for an access violation "  attempt to <read|write to> memory at <address>\n",
// then three lines of registers. Returns its length.
int format_exception_text(const AgentException &e, const char *title, char *buf, int size);

// format_exception_text, the whole text logged as one fatal-level line and the log flushed; buf is then
// left holding the title alone.
void format_exception_report(const AgentException &e, const char *title, char *buf, int size);

// The path of this crash's dump: "crashDump-HH.MM.SS.dmp" (local time) in the log folder (the current
// folder before the log opens); logs "setupCrashDumpFileName dbgCrashDumpPath = '%s'". Empty after a
// dump has been written: one dump per process.
const char *setupCrashDumpFileName();

// The filter's work for a crash signal. Returns when the exception is not one to handle; otherwise logs
// the report, writes the dump, shows the fatal box ("Exception") and ends the process with exit code 2.
void unhandled_exception_report(int signo, const siginfo_t *info, const ucontext_t *context, char *buf,
                                int size);

// Installs the filter for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGTRAP on an alternate signal stack of
// the calling thread. A crash inside the filter, or one it does not handle, ends the process by the
// signal's default action.
void install_exception_filter();
