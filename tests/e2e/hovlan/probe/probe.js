// A test probe beside the launcher's app page: whenever what the page shows changes, it logs it
// through the launcher's log function as one line, "page shows " and a JSON object, so that a test
// reads what the player sees as text: the versions, the stage line, the error line, the notice line, every statistic
// with the place of its label, the left edges of the speed-limit inputs, the bar's width, the update
// button's text, whether the background-update box is ticked and the note below it, what the page
// said of the last "Save settings", why the download has no source, why it gets no new data, which document
// of the page showed it (a page loaded anew is another one) and the view's number.
//
// The number grows from view to view, also from one document to the next of a launcher (it is at
// least the tenths of a second of the clock), and the probe shows it on the page itself: a block of
// 3 by 3 pixels in the viewport's top left corner, in a colour that encodes it. The block changes in
// the pass that logs the view, after the changes the view reports, so a frame on the screen that
// shows a view's colour shows that view or a later one (pageView.h reads it back; the two encodings
// go together).
'use strict';
(function () {
  const page = Math.random().toString(36).slice(2, 10);
  function shown(element) {
    return !!element && element.offsetParent !== null;
  }
  function text(id) {
    const element = document.getElementById(id);
    return shown(element) ? element.textContent.trim() : "";
  }
  function left(id) {
    const element = document.getElementById(id);
    return shown(element) ? Math.round(element.getBoundingClientRect().left) : -1;
  }
  function facts() {
    const stats = [];
    for (const label of document.querySelectorAll(".stats .label")) {
      const box = label.getBoundingClientRect();
      const value = label.nextElementSibling;
      stats.push({label: label.textContent.trim(), value: value ? value.textContent.trim() : "",
                  x: Math.round(box.left), y: Math.round(box.top)});
    }
    const fill = document.getElementById("bar-fill");
    const bgUpdate = document.getElementById("bg-update");
    return {installed: text("game-version"), fetching: text("fetch-version"), stage: text("stage"),
            error: text("error"), notice: text("notice"), stats: stats, inputs: [left("down-speed"), left("up-speed")],
            bar: fill ? fill.style.width : "", button: text("update"),
            bgUpdate: !!bgUpdate && bgUpdate.checked, bgUpdateNote: text("bg-update-note"), saved: text("saved"),
            noSource: text("no-source"), stall: text("stall"), page: page};
  }
  // Out of the flow and over everything, transparent until the first view.
  const marker = document.createElement("div");
  marker.style.cssText = "position: fixed; left: 0; top: 0; width: 3px; height: 3px; margin: 0; " +
                         "z-index: 2147483647; pointer-events: none";
  document.body.appendChild(marker);
  // The number's low 18 bits, 6 in each channel from 0x40 on: a dark grey of some tint, unlike the
  // page's background behind the block, black and white (a window not painted yet).
  function colour(number) {
    const low = number % 262144;
    return "rgb(" + (64 + (low >> 12)) + ", " + (64 + ((low >> 6) & 63)) + ", " + (64 + (low & 63)) + ")";
  }
  let last = "";
  let number = 0;
  function look() {
    const now = facts();
    const json = JSON.stringify(now);
    if (json === last) return;
    last = json;
    number = Math.max(number + 1, Math.floor(Date.now() / 100));
    now.number = number;
    view.log("page shows " + JSON.stringify(now));
    marker.style.background = colour(number);
  }
  setInterval(look, 100);
})();
