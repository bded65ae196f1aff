// A test probe beside the launcher's app page: whenever what the page shows changes, it logs it
// through the launcher's log function as one line, "page shows " and a JSON object, so that a test
// reads what the player sees as text: the versions, the stage line, the error line, the notice line, every statistic
// with the place of its label, the left edges of the speed-limit inputs, the bar's width, the update
// button's text, whether the background-update box is ticked and the note below it, and which document
// of the page showed it (a page loaded anew is another one).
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
            bgUpdate: !!bgUpdate && bgUpdate.checked, bgUpdateNote: text("bg-update-note"), page: page};
  }
  let last = "";
  function look() {
    const now = JSON.stringify(facts());
    if (now === last) return;
    last = now;
    view.log("page shows " + now);
  }
  setInterval(look, 100);
})();
