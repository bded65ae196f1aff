// The engine's main thread and main window.
#pragma once

class DataBlock;

// True when the calling thread is the registered main thread and the main thread is not detached.
// No thread counts as the main thread until one registers itself.
bool is_main_thread();

// Registers the calling thread as the engine's main thread. Call before other threads start.
void register_main_thread();

// Sets the main-thread-detached switch; while it is on, is_main_thread is false on every thread.
void set_main_thread_detached(bool detached);

// The engine's main window, or null (no window is registered in this system).
void *get_main_window_handle();

// Completion of an on-screen text-input request: (caller context, entered text, status).
using ime_completion_handler_t = void (*)(void *context, const char *text, int status);

// Handler of on-screen text-input requests: (request with optPassw, optMultiLine, maxChars, hint;
// completion handler; caller context) -> true when the request was taken.
using ime_request_handler_t = bool (*)(const DataBlock &request, ime_completion_handler_t on_done,
                                       void *context);

// Stores the engine's text-input request handler; null removes it.
void set_ime_request_handler(ime_request_handler_t handler);

// The stored text-input request handler, or null.
ime_request_handler_t get_ime_request_handler();
