// The web process's guard against new windows of local files: a link or form that would open a
// "file:" address in a new window is held back in the page's process, before WebKit hands the request
// to the launcher's process. That process checks every address a web process names and ends a web
// process that names a local file it was never given (the launcher gives its pages none): without
// the guard, a click on such a link would end the page's process, and with it the page. The window
// opens no file address in any case (new windows go to the browser, web addresses only), so nothing
// is lost by holding them back.
#pragma once

#include <jsc/jsc.h>

// Installs the guard in the frame's script context (before the page's own scripts run, so that it
// sees every click and form submission first); refused receives each address held back, on the web
// process's main thread.
void install_new_window_guard(JSCContext *context, void (*refused)(const char *address));
