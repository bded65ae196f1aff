// A probe the tests add to the app page: it writes what the page shows to the launcher's log (through
// view.log) whenever that changes, each line naming the document it comes from.
'use strict';
(function () {
  const page = Math.random().toString(36).slice(2, 10);
  let shown = "";
  function text(id) {
    const element = document.getElementById(id);
    return element ? element.textContent : "";
  }
  function look() {
    const fill = document.getElementById("bar-fill");
    const now = "stage=" + text("stage") + "; bar=" + (fill ? fill.style.width : "") + "; speed=" +
                text("speed-total") + "; left=" + text("rest-size") + "; button=" + text("update");
    if (now === shown) return;
    shown = now;
    view.log("probe " + page + ": " + now);
  }
  look();
  setInterval(look, 100);
})();
