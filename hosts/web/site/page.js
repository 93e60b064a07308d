// The page around the module (appended to ifsdrift.js): URL parameters, the
// canvas, the pacing of frames, keys and buttons. The program runs inside
// web_run and hands control back here at every console poll.
(function () {
  "use strict";

  const $ = (id) => document.getElementById(id);
  const width = 640, height = 480;
  const canvas = $("canvas"), screen = $("screen"), trace = $("trace");
  const context = canvas.getContext("2d", { alpha: false });

  // URL parameters -----------------------------------------------------------
  const known = ["seed", "keys", "fps", "frames", "trace"];

  function whole(name, text, low, high) {
    if (!/^[0-9]+$/.test(text) || !Number.isSafeInteger(Number(text)) || Number(text) < low || Number(text) > high) {
      throw new Error(`${name}: '${text}' is not a whole number from ${low} to ${high}`);
    }
    return Number(text);
  }

  function readParameters(search) {
    const query = new URLSearchParams(search);
    const seen = new Set();
    for (const name of query.keys()) {
      if (!known.includes(name)) throw new Error(`unknown parameter '${name}' (the page takes ${known.join(", ")})`);
      if (seen.has(name)) throw new Error(`${name} is given twice`);
      seen.add(name);
    }
    const settings = { seed: null, keys: "", fps: null, frames: 0, trace: false };
    if (query.has("seed")) settings.seed = whole("seed", query.get("seed"), 0, 65535);
    if (query.has("fps")) settings.fps = whole("fps", query.get("fps"), 0, 1000);
    if (query.has("frames")) settings.frames = whole("frames", query.get("frames"), 1, Number.MAX_SAFE_INTEGER);
    if (query.has("trace")) {
      const value = query.get("trace");
      if (value !== "0" && value !== "1") throw new Error(`trace: '${value}' is not 0 or 1`);
      settings.trace = value === "1";
    }
    if (query.has("keys")) {
      settings.keys = query.get("keys");
      const error = ccall("web_key_script_error", "string", ["string"], [settings.keys]);
      if (error) throw new Error(`keys: ${error}`);
    }
    return settings;
  }

  // Drawing ------------------------------------------------------------------
  let frame = 0, frameUndrawn = false;
  // Where a run's time went, for the benchmark: drawing, and the program
  // suspended (the browser's own work, drawing included).
  let drawMs = 0, suspendedMs = 0;

  // The module's RGBA screen seen in place, not copied; seen again when
  // memory grows (the old buffer is then detached) or the screen moves.
  let image = null, imagePointer = 0, shownBorder = "";
  function screenImage(pointer) {
    if (!image || pointer !== imagePointer || image.data.buffer !== HEAPU8.buffer) {
      image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, pointer, width * height * 4), width, height);
      imagePointer = pointer;
    }
    return image;
  }

  function draw() {
    const started = performance.now();
    frameUndrawn = false;
    const pointer = Module._web_screen();
    if (!pointer) return;
    context.putImageData(screenImage(pointer), 0, 0);
    const border = "#" + Module._web_border().toString(16).padStart(6, "0");
    if (border !== shownBorder) screen.style.background = shownBorder = border;
    drawMs += performance.now() - started;
  }

  // Whole-number scales while the screen fits, so that pixels stay sharp;
  // a narrower window than 640 pixels gets the screen shrunk to its width.
  function layout() {
    const full = document.fullscreenElement === screen;
    const roomWidth = full ? window.innerWidth : Math.min(window.innerWidth - 16, document.documentElement.clientWidth - 16);
    const roomHeight = full ? window.innerHeight : window.innerHeight - 190;
    let scale = Math.floor(Math.min(roomWidth / width, roomHeight / height));
    if (scale < 1) scale = Math.min(1, (roomWidth - (full ? 0 : 16)) / width);
    canvas.style.width = `${Math.floor(width * scale)}px`;
    canvas.style.height = `${Math.floor(height * scale)}px`;
  }
  window.addEventListener("resize", layout);
  document.addEventListener("fullscreenchange", layout);

  // Pacing -------------------------------------------------------------------
  // fps null: one frame per display refresh; 0: as fast as the machine
  // allows, yielding to the browser every few milliseconds; N: N a second,
  // never more than a few frames in one refresh to catch up.
  let fps = null, paused = false, running = false;
  let waiter = null, budget = 0, owed = 0, lastTick = null, sliceStart = 0;
  const slice_ms = 12;
  const channel = new MessageChannel();

  function release() {
    const resume = waiter;
    waiter = null;
    if (resume) resume();
  }

  function unpaced() { return fps === 0; }

  channel.port1.onmessage = () => {
    sliceStart = performance.now();
    release();
  };

  function scheduleUnpaced() {
    if (waiter && unpaced() && !paused && !document.hidden) channel.port2.postMessage(0);
  }

  const pacing = {
    mayGoOn(shown) {
      frame = shown;
      frameUndrawn = true;
      if (paused) { draw(); return false; }
      if (unpaced()) return !document.hidden && performance.now() - sliceStart < slice_ms;
      if (budget > 0) { --budget; return true; }
      draw();
      return false;
    },
    wait() {
      const started = performance.now();
      return new Promise((resolve) => {
        waiter = resolve;
        scheduleUnpaced();
      }).then(() => { suspendedMs += performance.now() - started; });
    },
    traceLine(line) { traceLines.push(line); },
  };
  Module.ifsdrift = pacing;

  function framesDue(now) {
    if (fps === null) return 1;
    const elapsed = lastTick === null ? 1000 / 60 : Math.min(now - lastTick, 1000 / 30);
    owed += elapsed * fps / 1000;
    const due = Math.floor(owed);
    owed -= due;
    return due;
  }

  let traceLines = [];
  function flushTrace() {
    if (traceLines.length) trace.append(traceLines.join(""));
    traceLines = [];
  }

  let statusShown = 0;
  function tick(now) {
    requestAnimationFrame(tick);
    if (unpaced()) {
      if (frameUndrawn) draw();
    } else if (waiter && !paused) {
      const due = framesDue(now);
      if (due > 0) {
        budget = due - 1;
        release();
      }
    }
    lastTick = now;
    flushTrace();
    if (now - statusShown > 250 && running) {
      statusShown = now;
      $("status").textContent = `seed ${settings.seed}, frame ${frame}${paused ? ", paused" : ""}`;
    }
  }

  document.addEventListener("visibilitychange", () => {
    lastTick = null;
    scheduleUnpaced();
  });

  function setPaused(value) {
    paused = value;
    $("play").textContent = paused ? "Play" : "Pause";
    lastTick = null;
    owed = 0;
    scheduleUnpaced();
  }
  $("play").addEventListener("click", () => setPaused(!paused));

  // Keys and buttons -----------------------------------------------------------
  // While the program is suspended at a poll, exports are called directly:
  // ccall would take the suspension for its own and return a promise.
  function withStrings(texts, call) {
    const pointers = texts.map((text) => {
      const size = lengthBytesUTF8(text) + 1, pointer = _malloc(size);
      stringToUTF8(text, pointer, size);
      return pointer;
    });
    try {
      return call(...pointers);
    } finally {
      pointers.forEach((pointer) => _free(pointer));
    }
  }

  function updateLink() {
    const query = new URLSearchParams();
    query.set("seed", String(settings.seed));
    const keys = running ? UTF8ToString(Module._web_link_keys()) : settings.keys;
    if (keys) query.set("keys", keys);
    if (settings.fps !== null) query.set("fps", String(settings.fps));
    $("link").href = `${location.pathname}?${query}`;
  }

  const controls = new Set(["BUTTON", "A", "INPUT", "SELECT", "TEXTAREA"]);
  document.addEventListener("keydown", (event) => {
    if (event.isComposing || !running) return;
    // Enter, Space and Tab on a focused control are the control's.
    if (controls.has(event.target.tagName) && (event.key === "Enter" || event.key === " " || event.key === "Tab")) return;
    const taken = withStrings([event.code, event.key], (code, key) =>
      Module._web_key(code, key, event.shiftKey, event.ctrlKey, event.altKey, event.metaKey));
    if (!taken) return;
    event.preventDefault();
    updateLink();
  });

  for (const button of $("keys").querySelectorAll("button")) {
    button.addEventListener("mousedown", (event) => event.preventDefault());  // keep the keyboard's focus
    button.addEventListener("click", () => {
      if (!running) return;
      // The key it stands for, pressed alone, through the same table as the keyboard's.
      withStrings([button.dataset.code, button.dataset.key], (code, key) => Module._web_key(code, key, 0, 0, 0, 0));
      updateLink();
    });
  }

  function toggleFullScreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (screen.requestFullscreen) screen.requestFullscreen().catch(() => {});
  }
  $("fullscreen").addEventListener("click", toggleFullScreen);
  canvas.addEventListener("dblclick", toggleFullScreen);

  // Runs -----------------------------------------------------------------------
  let settings = null, clockSeed = false;

  function showMessage(text) {
    $("message").textContent = text;
    $("message").hidden = false;
    $("status").textContent = "";
  }

  async function run() {
    $("overlay").hidden = true;
    if (clockSeed) settings.seed = Math.floor(Date.now() / 1000) % 65536;
    running = true;
    updateLink();
    drawMs = suspendedMs = 0;
    const started = performance.now();
    const result = await ccall("web_run", "number", ["number", "string", "number", "number"],
      [settings.seed, settings.keys, settings.frames, settings.trace ? 1 : 0], { async: true });
    running = false;
    screen.dataset.runMs = String(performance.now() - started);
    screen.dataset.drawMs = String(drawMs);
    screen.dataset.suspendedMs = String(suspendedMs);
    draw();
    flushTrace();
    const frames = Math.abs(result);
    $("overlay-text").textContent = result >= 0
      ? `The program ended after ${frames} frame${frames === 1 ? "" : "s"}.`
      : `Stopped after ${frames} frame${frames === 1 ? "" : "s"}.`;
    $("overlay").hidden = false;
    $("status").textContent = `seed ${settings.seed}, ${frames} frames: ${result >= 0 ? "ended" : "stopped"}`;
    screen.dataset.state = result >= 0 ? "ended" : "stopped";
    if (settings.trace) trace.dataset.done = "1";
  }
  $("again").addEventListener("click", run);

  Module.onRuntimeInitialized = () => {
    layout();
    try {
      settings = readParameters(location.search);
    } catch (error) {
      screen.dataset.state = "refused";
      showMessage(`This page cannot start: ${error.message}.`);
      return;
    }
    clockSeed = settings.seed === null;
    fps = settings.trace ? 0 : settings.fps;
    if (window.matchMedia && window.matchMedia("(prefers-reduced-motion: reduce)").matches) setPaused(true);
    screen.dataset.state = "running";
    requestAnimationFrame(tick);
    run();
  };
})();
