// Starts DOS in js-dos with the Mirelap bundle. Every file comes from this
// page's own folder: pathPrefix points js-dos at the emulator files copied
// beside the page, so nothing is fetched from anywhere else.
"use strict";
(function () {
  const element = document.getElementById("dos");
  const status = document.body.dataset;
  status.dos = "starting";
  const player = Dos(element, {
    url: element.dataset.bundle,
    pathPrefix: "js-dos/emulators/",
    backend: "dosbox",
    backendLocked: true,
    workerThread: true,
    // The 2D canvas shows the emulator's frame pixel for pixel, which is what
    // text mode glyphs want; pixelated scaling keeps them sharp.
    renderBackend: "canvas",
    imageRendering: "pixelated",
    renderAspect: "AsIs",
    autoStart: true,
    kiosk: true,
    autoSave: false,
    mouseCapture: false,
    onEvent: function (event) {
      if (event === "ci-ready") status.dos = "running";
    },
  });
  // The demo never signs in anywhere or saves to a cloud.
  player.setNoCloud(true);
})();
