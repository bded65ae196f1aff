#include "hovlan/pageHost/webExtension/newWindowGuard.h"

namespace
{
// Capturing listeners on the window, added before any script of the page: they run first for every
// click and form submission of the document. Only the default action is prevented, so the page's own
// handlers still see the event. A target names a new window unless it is empty or one of the
// keywords for this frame and its ancestors; a target that names an existing frame is held back as
// well, as the window never shows a file address in a frame either.
const char *const GUARD_SETUP = R"((function (refused) {
  'use strict';
  const URL_ = URL, Anchor = HTMLAnchorElement, Area = HTMLAreaElement;
  function isFile(address, document) {
    try { return new URL_(address, document.baseURI).protocol === 'file:'; } catch (e) { return false; }
  }
  function opensWindow(target, document) {
    if (!target) {
      const base = document.querySelector('base[target]');
      target = base ? base.target : '';
    }
    const t = target.toLowerCase();
    return t !== '' && t !== '_self' && t !== '_parent' && t !== '_top';
  }
  function holdBack(event, address) {
    event.preventDefault();
    refused(String(address));
  }
  window.addEventListener('click', function (event) {
    for (const node of event.composedPath()) {
      if ((node instanceof Anchor || node instanceof Area) && node.hasAttribute('href')) {
        if (isFile(node.href, node.ownerDocument) && opensWindow(node.target, node.ownerDocument))
          holdBack(event, node.href);
        return;
      }
    }
  }, true);
  window.addEventListener('submit', function (event) {
    const form = event.target, submitter = event.submitter;
    const action = submitter && submitter.hasAttribute('formaction') ? submitter.formAction : form.action;
    const target = submitter && submitter.hasAttribute('formtarget') ? submitter.formTarget : form.target;
    if (isFile(action, form.ownerDocument) && opensWindow(target, form.ownerDocument)) holdBack(event, action);
  }, true);
}))";

void call_refused(const char *address, gpointer refused)
{
  reinterpret_cast<void (*)(const char *)>(refused)(address);
}
} // namespace

void install_new_window_guard(JSCContext *context, void (*refused)(const char *address))
{
  JSCValue *report =
      jsc_value_new_function(context, nullptr, G_CALLBACK(call_refused), reinterpret_cast<gpointer>(refused),
                             nullptr, G_TYPE_NONE, 1, G_TYPE_STRING);
  JSCValue *setup = jsc_context_evaluate(context, GUARD_SETUP, -1);
  JSCValue *done = jsc_value_function_call(setup, JSC_TYPE_VALUE, report, G_TYPE_NONE);
  if (done) g_object_unref(done);
  g_object_unref(setup);
  g_object_unref(report);
}
