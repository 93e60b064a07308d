// The page around the module (appended to ifsdrift.js): URL parameters, the
// canvas, the pacing of frames, keys and buttons. The same script runs in a
// dedicated worker, where the program runs inside web_run and hands control
// to the worker's event loop at console polls, so that the page's drawing
// runs beside the program, not in its turns.
(function () {
  "use strict";

  const width = 640, height = 480;
  const plane_bytes = width * height / 8, planes = 4, colour_bytes = 48;
  const screen_bytes = planes * plane_bytes + colour_bytes;

  // Texts go to the module as their UTF-8 bytes on its heap and a length,
  // (pointer, length) for each: a long one would not fit on its stack, and a
  // NUL is a byte like any other. Texts come back the same way.
  function textsOnHeap(texts) {
    const encoder = new TextEncoder();
    return texts.map((text) => {
      const bytes = encoder.encode(text), pointer = _malloc(Math.max(bytes.length, 1));
      HEAPU8.set(bytes, pointer);
      return [pointer, bytes.length];
    });
  }
  function withTexts(texts, call) {
    const pieces = textsOnHeap(texts);
    try {
      return call(...pieces.flat());
    } finally {
      pieces.forEach(([pointer]) => _free(pointer));
    }
  }
  const textAt = (pointer) => new TextDecoder().decode(HEAPU8.subarray(pointer, pointer + Module._web_text_length()));
  // Text from outside as messages show it: controls and direction marks escaped, a long one cut.
  const shown = (text) => textAt(withTexts([text], Module._web_shown_text));

  // The program's side, in a worker ------------------------------------------
  // web_run runs the program to its end. At each console poll it goes on at
  // once (unpaced within its slice, or frames left in this refresh) or
  // suspends until a message lets it: the page's "go" (paced), the worker's
  // own tick (unpaced: at each display refresh, just after the page's
  // "want" is due, so that the page's messages are taken), or "free" after
  // a pause or a hidden tab.
  function programSide() {
    // Each suspension costs the program about half a millisecond, so an
    // unpaced program suspends once a refresh, when the page's next "want"
    // should be waiting, and at least every longest_slice_ms for keys.
    const longest_slice_ms = 50, first_slice_ms = 1000 / 60, want_margin_ms = 1, late_want_retry_ms = 2;
    let unpaced = false, free = false, budget = 0, frame = 0, shownFrame = 0, wanted = false;
    let waiter = null, sliceEnd = 0, nextWant = 0, suspendedMs = 0, traceLines = [];
    // Screen buffers the page has sent back, to fill again.
    const spare = [];
    const tick = new MessageChannel();

    // The end of the next slice: just after the page's next "want" (its
    // time, given in the page's clock, is taken to this one's through the
    // common origin); soon again while a "want" due has not come; or the
    // longest slice.
    function startSlice() {
      const now = performance.now();
      const due = nextWant - performance.timeOrigin + want_margin_ms;
      const want = nextWant === 0 ? now + first_slice_ms : due > now ? due : now + late_want_retry_ms;
      sliceEnd = Math.min(want, now + longest_slice_ms);
    }

    function release() {
      const resume = waiter;
      waiter = null;
      startSlice();
      if (resume) resume();
    }
    tick.port1.onmessage = release;

    function flushTrace() {
      if (traceLines.length) postMessage({ type: "trace", text: traceLines.join("") });
      traceLines = [];
    }

    // The screen as its four planes and, after them, its sixteen colours, in
    // a buffer handed over to the page (not copied again), which sends it
    // back to be used again. The page turns the planes into pixels.
    function screenMessage(type, waiting) {
      flushTrace();
      shownFrame = frame;
      const pixels = spare.pop() ?? new Uint8Array(screen_bytes);
      for (let plane = 0; plane < planes; ++plane) {
        const start = Module._web_screen_plane(plane);
        pixels.set(HEAPU8.subarray(start, start + plane_bytes), plane * plane_bytes);
      }
      const colours = Module._web_screen_colours();
      pixels.set(HEAPU8.subarray(colours, colours + colour_bytes), planes * plane_bytes);
      return [{ type, frame, waiting, pixels, border: Module._web_border(), link: textAt(Module._web_link_keys()) }, [pixels.buffer]];
    }
    const send = ([message, transfer]) => postMessage(message, transfer);

    Module.ifsdrift = {
      mayGoOn(shown) {
        frame = shown;
        if (wanted) { wanted = false; send(screenMessage("screen", false)); }
        if (unpaced) return free && performance.now() < sliceEnd;
        if (budget > 0) { --budget; return true; }
        send(screenMessage("screen", true));
        return false;
      },
      wait() {
        const started = performance.now();
        flushTrace();
        return new Promise((resolve) => {
          waiter = resolve;
          if (unpaced && free) tick.port2.postMessage(0);
        }).then(() => { suspendedMs += performance.now() - started; });
      },
      traceLine(line) { traceLines.push(line); },
    };

    async function run(settings) {
      ({ unpaced, free } = settings);
      budget = frame = shownFrame = suspendedMs = nextWant = 0;
      wanted = false;
      const started = performance.now();
      startSlice();
      const [[keys, keysLength], [replay, replayLength]] = textsOnHeap([settings.keys, settings.replay ?? ""]);
      const result = await ccall("web_run", "number", ["number", "number", "number", "number", "number", "number", "number"],
        [settings.seed, keys, keysLength, settings.frames, settings.trace ? 1 : 0, replay, replayLength], { async: true });
      _free(keys);
      _free(replay);
      const [message, transfer] = screenMessage("end", false);
      Object.assign(message, { result, runMs: performance.now() - started, suspendedMs,
        divergence: textAt(Module._web_run_divergence()) });
      postMessage(message, transfer);
    }

    self.onmessage = ({ data }) => {
      if (data.pixels) spare.push(data.pixels);
      switch (data.type) {
        case "run": run(data).catch(failed); break;
        case "key": Module._web_type_key(data.key); break;
        case "go": if (waiter) { budget = data.frames - 1; release(); } break;
        case "free":
          free = data.free;
          if (free && unpaced && waiter) release();
          break;
        case "want":
          nextWant = data.next;
          // A suspended program answers now with a frame not yet shown, a running one at its next poll.
          if (waiter && frame !== shownFrame) send(screenMessage("screen", false));
          else wanted = true;
          break;
        case "stop":
          Module._web_stop();
          if (waiter) release();
          break;
        default: fileMessage(data);
      }
    };
    Module.onRuntimeInitialized = () => postMessage({ type: "ready" });
    // A run that fails (a module that is not this script's: "... is not a
    // function") is the page's to say; thrown in a promise, it would reach no
    // error handler of the page.
    function failed(error) { postMessage({ type: "failed", message: String((error && error.message) || error) }); }
    self.addEventListener("unhandledrejection", (event) => failed(event.reason));
  }

  // Files, the program's side ------------------------------------------------
  // Print Screen's picture of the screen at this poll, its rows compressed by
  // the browser's deflater (stored as they are where there is none), and the
  // run so far, for its replay file; and, in a worker of its own, the run
  // made again for that file.
  async function deflated(bytes) {
    if (typeof CompressionStream === "undefined") return null;
    const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream("deflate"));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }
  let pictures = Promise.resolve();
  function takePicture() {
    const rows = Module._web_picture_rows();
    if (!rows) return;
    const name = textAt(Module._web_picture_name()), raw = HEAPU8.slice(rows, rows + Module._web_bytes_length());
    pictures = pictures.then(async () => {
      const stream = await deflated(raw).catch(() => null);
      const [[pointer, length]] = stream ? bytesOnHeap([stream]) : [[0, 0]];
      // The pictures taken wait in the module in the order taken, and are finished in it.
      const file = Module._web_picture_file(pointer, length);
      const bytes = HEAPU8.slice(file, file + Module._web_bytes_length());
      if (pointer) _free(pointer);
      postMessage({ type: "picture", name, bytes }, [bytes.buffer]);
    });
  }
  function fileMessage(data) {
    switch (data.type) {
      case "picture":
        // This poll's screen, before the program goes on.
        takePicture();
        break;
      case "so-far":
        postMessage({ type: "so-far", seed: Module._web_seed(), keys: textAt(Module._web_typed_keys()), frames: Module._web_frames() });
        break;
      case "make-replay": {
        const text = withTexts([data.keys], (keys, length) => textAt(Module._web_replay_of_run(data.seed, keys, length, data.frames)));
        postMessage({ type: "made-replay", text, error: textAt(Module._web_replay_error()) });
        break;
      }
    }
  }
  function bytesOnHeap(arrays) {
    return arrays.map((bytes) => {
      const pointer = _malloc(Math.max(bytes.length, 1));
      HEAPU8.set(bytes, pointer);
      return [pointer, bytes.length];
    });
  }

  // The page -------------------------------------------------------------------
  // This instance of the module routes keys and checks the key script (both
  // at once, in the event's own handler) and paints the worker's screens.
  function pageSide() {
    const $ = (id) => document.getElementById(id);
    const canvas = $("canvas"), screen = $("screen"), trace = $("trace");
    const context = canvas.getContext("2d", { alpha: false });
    const scriptUrl = document.currentScript.src;
    const worker = new Worker(scriptUrl);
    // The site's files kept for visits without the network; a page served
    // where service workers are not allowed (plain http, file:) runs without.
    if (navigator.serviceWorker) {
      navigator.serviceWorker.register(new URL("service-worker.js", document.currentScript.src)).catch(() => {});
    }
    // A module that cannot be had, or cannot start here or in the worker, says so.
    Module.cannotStart = (error) => {
      screen.dataset.state = "failed";
      showMessage(`This page cannot start: ${String(error.message || error).replace(/\.$/, "")}.`);
      endFiles();
    };
    Module.compiledWasm.then((module) => worker.postMessage({ type: "module", module }), Module.cannotStart);

    // URL parameters -----------------------------------------------------------
    const known = ["seed", "keys", "fps", "frames", "trace"];

    // The module reads the numbers, with the command lines' limits, and the keys.
    function checked(name, text) {
      const problem = textAt(withTexts([name, text], Module._web_parameter_problem));
      if (problem) throw new Error(`${name}: '${shown(text)}' ${problem}`);
      return text;
    }

    function readParameters(search) {
      const query = new URLSearchParams(search);
      const seen = new Set();
      for (const name of query.keys()) {
        if (!known.includes(name)) throw new Error(`unknown parameter '${shown(name)}' (the page takes ${known.join(", ")})`);
        if (seen.has(name)) throw new Error(`${name} is given twice`);
        seen.add(name);
      }
      const settings = { seed: null, keys: "", fps: null, frames: 0, trace: false };
      if (query.has("seed")) settings.seed = Number(checked("seed", query.get("seed")));
      if (query.has("fps")) settings.fps = Number(checked("fps", query.get("fps")));
      if (query.has("frames")) settings.frames = Number(checked("frames", query.get("frames")));
      if (query.has("trace")) settings.trace = checked("trace", query.get("trace")) === "1";
      if (query.has("keys")) {
        settings.keys = query.get("keys");
        const error = textAt(withTexts([settings.keys], Module._web_keys_problem));
        if (error) throw new Error(`keys: ${error}`);
      }
      return settings;
    }


    // Drawing ------------------------------------------------------------------
    let frame = 0, linkKeys = "";
    // Where a run's time went, for the benchmark: the page's drawing, and the
    // program suspended in the worker; and how many refreshes showed a new frame.
    let drawMs = 0, refreshes = 0, drawnRefreshes = 0, drawnSince = false;

    // The painted RGBA screen seen in place, not copied; seen again when
    // memory grows (the old buffer is then detached).
    let image = null, imagePointer = 0, shownBorder = "";
    function screenImage(pointer) {
      if (!image || pointer !== imagePointer || image.data.buffer !== HEAPU8.buffer) {
        image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, pointer, width * height * 4), width, height);
        imagePointer = pointer;
      }
      return image;
    }

    // The last screen's buffer, to go back to the worker with the next message.
    let returned = null;
    function tell(message) {
      if (returned) {
        message.pixels = returned;
        returned = null;
        worker.postMessage(message, [message.pixels.buffer]);
      } else {
        worker.postMessage(message);
      }
    }

    function show(message) {
      const started = performance.now();
      frame = message.frame;
      const newKeys = message.link !== linkKeys;
      linkKeys = message.link;
      HEAPU8.set(message.pixels, Module._web_paint_input());
      returned = message.pixels;
      drawScreen(screenImage(Module._web_paint()));
      const border = "#" + message.border.toString(16).padStart(6, "0");
      if (border !== shownBorder) screen.style.background = shownBorder = border;
      drawMs += performance.now() - started;
      drawnSince = true;
      if (newKeys) updateLink();
    }

    // Sizing -------------------------------------------------------------------
    // The whole screen in the room there is, with the keys under it or beside
    // it, whichever shows it larger. Where a CSS pixel is at most two device
    // pixels, each of the screen's pixels is a whole number of device pixels,
    // the most that fit, as in the native window; on a phone's denser display
    // the screen fills the room, drawn by nearest pixel. A room too small for
    // one device pixel a pixel gets the screen shrunk to fit.
    const main = document.querySelector("main"), panel = $("panel");
    const page_padding_px = 8, screen_padding_px = 8, gap_px = 10, side_panel_px = 220;
    const whole_pixels_dpr = 2, smallest_css_scale = 0.25;

    // The screen's size in device pixels in a room of CSS pixels.
    function screenSize(roomWidth, roomHeight, dpr) {
      const fits = Math.max(Math.min(roomWidth * dpr / width, roomHeight * dpr / height), smallest_css_scale * dpr);
      const whole = Math.floor(fits + 1e-9);  // 2.9999999 of a float is 3
      const scale = dpr <= whole_pixels_dpr && whole >= 1 ? whole : fits;
      return { width: Math.floor(width * scale), height: Math.floor(height * scale) };
    }

    function fitScreen() {
      const dpr = window.devicePixelRatio || 1;
      watchResolution(dpr);
      const viewWidth = document.documentElement.clientWidth, viewHeight = window.innerHeight;
      let size;
      if (document.fullscreenElement === screen) {
        size = screenSize(viewWidth, viewHeight, dpr);
      } else {
        const edges = 2 * (page_padding_px + screen_padding_px);
        main.classList.remove("beside");
        const below = screenSize(viewWidth - edges, viewHeight - edges - gap_px - panel.offsetHeight, dpr);
        const beside = screenSize(viewWidth - edges - gap_px - side_panel_px, viewHeight - edges, dpr);
        const side = beside.width > below.width;
        main.classList.toggle("beside", side);
        size = side ? beside : below;
      }
      showAt(size, dpr);
    }

    // The canvas holds as many pixels as the device pixels it covers, the
    // screen drawn into it by nearest pixel, and is laid out that many CSS
    // pixels wide, scaled by 1 / dpr: a transform's scale maps it one to one
    // onto device pixels, where a box n * 640 / dpr CSS pixels wide, as
    // layout rounds it, would not (at a ratio of 1.75 a row in two went
    // astray). Negative margins make its room the size it is shown at. The
    // screen itself is kept in `picture`, drawn again when the canvas is
    // resized, which clears it.
    const picture = document.createElement("canvas");
    picture.width = width;
    picture.height = height;
    const pictureContext = picture.getContext("2d", { alpha: false });
    // A canvas of the screen's own size is painted directly, `picture` left
    // to be filled from it when the canvas grows.
    const oneToOne = () => canvas.width === width && canvas.height === height;
    function showAt(size, dpr) {
      const style = canvas.style;
      style.width = `${size.width}px`;
      style.height = `${size.height}px`;
      style.transform = dpr === 1 ? "" : `scale(${1 / dpr})`;
      style.marginRight = `${size.width / dpr - size.width}px`;
      style.marginBottom = `${size.height / dpr - size.height}px`;
      if (canvas.width === size.width && canvas.height === size.height) return;
      if (oneToOne()) pictureContext.drawImage(canvas, 0, 0);
      canvas.width = size.width;
      canvas.height = size.height;
      context.imageSmoothingEnabled = false;
      context.drawImage(picture, 0, 0, canvas.width, canvas.height);
    }
    function drawScreen(image) {
      if (oneToOne()) {
        context.putImageData(image, 0, 0);
        return;
      }
      pictureContext.putImageData(image, 0, 0);
      context.drawImage(picture, 0, 0, canvas.width, canvas.height);
    }

    // Browser zoom and a move to another display change the ratio, not always
    // the size: a query for the ratio fitted to tells when it no longer holds.
    let watched = null;
    function watchResolution(dpr) {
      if (watched && watched.dpr === dpr) return;
      if (watched) watched.query.removeEventListener("change", fitScreen);
      watched = { dpr, query: window.matchMedia(`(resolution: ${dpr}dppx)`) };
      watched.query.addEventListener("change", fitScreen);
    }
    window.addEventListener("resize", fitScreen);
    document.addEventListener("fullscreenchange", fitScreen);
    // The keys' height changes with a message shown and buttons that wrap.
    new ResizeObserver(fitScreen).observe(panel);

    // Pacing -------------------------------------------------------------------
    // fps null: one frame per display refresh; 0: as fast as the machine
    // allows, the page asking for the newest screen at each refresh; N: N a
    // second, never more than a few frames in one refresh to catch up.
    let fps = null, paused = false, running = false;
    let waiting = false, asked = false, owed = 0, lastTick = null, refresh_ms = 1000 / 60;

    function unpaced() { return fps === 0; }
    function free() { return !paused && !document.hidden; }
    function tellFree() { if (running && unpaced()) worker.postMessage({ type: "free", free: free() }); }

    function framesDue(now) {
      if (fps === null) return 1;
      const elapsed = lastTick === null ? 1000 / 60 : Math.min(now - lastTick, 1000 / 30);
      owed += elapsed * fps / 1000;
      const due = Math.floor(owed);
      owed -= due;
      return due;
    }

    // The trace keeps its last trace_window_lines lines (about 2 MB): a run
    // without frames would otherwise keep every line for as long as it runs.
    // Each refresh's lines are one text node, counted, so that the oldest go
    // whole and the window stays exact.
    const trace_window_lines = 10000;
    let traceLines = [], traceChunks = [], traceLineCount = 0;
    // Each run's trace from its first line.
    function startTrace() {
      traceLines = [];
      traceChunks = [];
      traceLineCount = 0;
      trace.textContent = "";
      delete trace.dataset.done;
    }
    function flushTrace() {
      if (!traceLines.length) return;
      const text = traceLines.join(""), node = document.createTextNode(text);
      traceLines = [];
      trace.append(node);
      traceChunks.push({ node, lines: text.split("\n").length - 1 });
      traceLineCount += traceChunks[traceChunks.length - 1].lines;
      while (traceLineCount > trace_window_lines) {
        const oldest = traceChunks[0], excess = traceLineCount - trace_window_lines;
        if (oldest.lines <= excess) {
          oldest.node.remove();
          traceChunks.shift();
          traceLineCount -= oldest.lines;
          continue;
        }
        let cut = 0;
        for (let line = 0; line < excess; ++line) cut = oldest.node.data.indexOf("\n", cut) + 1;
        oldest.node.data = oldest.node.data.slice(cut);
        oldest.lines -= excess;
        traceLineCount -= excess;
      }
    }

    let statusShown = 0;
    function tick(now) {
      requestAnimationFrame(tick);
      if (running) {
        ++refreshes;
        if (drawnSince) ++drawnRefreshes;
      }
      drawnSince = false;
      if (running && unpaced()) {
        // When the next "want" should go: a refresh from now, in the clock common to the page and the worker.
        if (lastTick !== null) refresh_ms = Math.min(Math.max(now - lastTick, 4), 50);
        if (!asked) { asked = true; tell({ type: "want", next: performance.timeOrigin + performance.now() + refresh_ms }); }
      } else if (running && waiting && !paused) {
        const due = framesDue(now);
        if (due > 0) {
          waiting = false;
          tell({ type: "go", frames: due });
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
      tellFree();
    });

    function setPaused(value) {
      paused = value;
      $("play").textContent = paused ? "Play" : "Pause";
      lastTick = null;
      owed = 0;
      tellFree();
    }
    $("play").addEventListener("click", () => setPaused(!paused));

    // Keys and buttons -----------------------------------------------------------
    // The link is this page's own URL with the run's parameters: whole, so
    // that a path such as //index.html stays a path, not another host.
    let shownLink = "";
    function updateLink() {
      const query = new URLSearchParams();
      query.set("seed", String(settings.seed));
      if (linkKeys) query.set("keys", linkKeys);
      if (settings.fps !== null) query.set("fps", String(settings.fps));
      // A replay's run ends at its last frame: so does its link's.
      if (settings.replay) query.set("frames", String(settings.frames));
      const link = new URL(location.href);
      link.search = query.toString();
      link.hash = "";
      if (link.href !== shownLink) showLink(shownLink = link.href);
    }

    // Chromium opens no URL longer than 2 MB: a longer link is refused, not given.
    const longest_link_chars = 2 * 1024 * 1024;
    function showLink(href) {
      const anchor = $("link");
      if (href.length <= longest_link_chars) {
        anchor.href = href;
        anchor.textContent = "Link to this run";
        return;
      }
      anchor.removeAttribute("href");
      anchor.textContent = `No link to this run: it would be ${(href.length / (1024 * 1024)).toFixed(2)} MB, ` +
        "past the 2 MB a browser opens; Save replay keeps the run as a file";
    }

    // The key buttons are live only while a run takes keys.
    function setKeysLive(live) {
      for (const button of $("keys").querySelectorAll("button")) button.disabled = !live;
    }
    // A page that cannot run has no run to save and no program to play a
    // replay file with: its file buttons go dead for good.
    function endFiles() {
      for (const id of ["save-picture", "save-replay", "open-replay"]) $(id).disabled = true;
    }

    // The keystroke goes to the worker; whether the browser keeps the key is
    // decided here, before the handler returns.
    function pressed(code, key, shift, ctrl, alt, meta) {
      const keystroke = withTexts([code, key], (...texts) => Module._web_route_key(...texts, shift, ctrl, alt, meta));
      if (keystroke > 0) worker.postMessage({ type: "key", key: keystroke });
      return keystroke >= 0;
    }

    const controls = new Set(["BUTTON", "A", "INPUT", "SELECT", "TEXTAREA"]);
    document.addEventListener("keydown", (event) => {
      if (event.isComposing || !running) return;
      // Enter and Space on a focused control are the control's (Tab is always the browser's).
      if (controls.has(event.target.tagName) && (event.key === "Enter" || event.key === " ")) return;
      if (pressed(event.code, event.key, event.shiftKey, event.ctrlKey, event.altKey, event.metaKey)) event.preventDefault();
    });

    for (const button of $("keys").querySelectorAll("button")) {
      button.addEventListener("mousedown", (event) => event.preventDefault());  // keep the keyboard's focus
      button.addEventListener("click", () => {
        // The key it stands for, pressed alone, through the same table as the keyboard's.
        if (running) pressed(button.dataset.code, button.dataset.key, 0, 0, 0, 0);
      });
    }

    function toggleFullScreen() {
      if (document.fullscreenElement) document.exitFullscreen();
      else if (screen.requestFullscreen) screen.requestFullscreen().catch(() => {});
    }
    $("fullscreen").addEventListener("click", toggleFullScreen);
    canvas.addEventListener("dblclick", toggleFullScreen);

    // Runs -----------------------------------------------------------------------
    let settings = null, clockSeed = false, pageReady = false, workerReady = false;

    // What went wrong beside a run, which goes on as it was (a file that
    // could not be read or made).
    function showNote(text) {
      $("message").textContent = text;
      $("message").hidden = false;
    }

    // Why the page cannot run; its keys and Pause would do nothing, so they go dead.
    function showMessage(text) {
      setKeysLive(false);
      $("play").disabled = true;
      showNote(text);
      $("status").textContent = "";
    }

    function run() {
      $("overlay").hidden = true;
      $("message").hidden = true;
      $("play").disabled = false;
      if (clockSeed) settings.seed = Module._web_clock_seed();
      running = true;
      setKeysLive(true);
      waiting = asked = false;
      linkKeys = settings.keys;
      updateLink();
      drawMs = refreshes = drawnRefreshes = 0;
      startTrace();
      screen.dataset.state = "running";
      worker.postMessage({ type: "run", seed: settings.seed, keys: settings.keys, frames: settings.frames,
        trace: settings.trace, unpaced: unpaced(), free: free(), replay: settings.replay });
    }
    $("again").addEventListener("click", () => { if (!running) run(); });

    function ended(message) {
      running = false;
      setKeysLive(false);
      show(message);
      flushTrace();
      const result = message.result, frames = Math.abs(result);
      screen.dataset.runMs = String(message.runMs);
      screen.dataset.drawMs = String(drawMs);
      screen.dataset.refreshes = `${drawnRefreshes}/${refreshes}`;
      screen.dataset.suspendedMs = String(message.suspendedMs);
      $("overlay-text").textContent = result >= 0
        ? `The program ended after ${frames} frame${frames === 1 ? "" : "s"}.`
        : `Stopped after ${frames} frame${frames === 1 ? "" : "s"}.`;
      $("overlay").hidden = false;
      $("status").textContent = `seed ${settings.seed}, ${frames} frames: ${result >= 0 ? "ended" : "stopped"}`;
      screen.dataset.state = result >= 0 ? "ended" : "stopped";
      // A playback that came out otherwise than recorded says so as the programs do.
      if (message.divergence) {
        showMessage(message.divergence);
        screen.dataset.state = "diverged";
      }
      if (settings.trace) trace.dataset.done = "1";
      runEnded();
    }

    worker.onmessage = ({ data }) => {
      switch (data.type) {
        case "ready": workerReady = true; start(); break;
        case "trace": traceLines.push(data.text); break;
        case "screen":
          show(data);
          asked = false;
          waiting = data.waiting;
          break;
        case "end": ended(data); break;
        case "failed": worker.terminate(); Module.cannotStart(data); break;
        default: fileReply(data);
      }
    };
    worker.onerror = (event) => {
      running = false;
      screen.dataset.state = "failed";
      showMessage(`The program stopped: ${event.message}.`);
    };

    // Files -----------------------------------------------------------------------
    // "Save picture" and Print Screen save the screen at the program's next
    // poll as the window's Print Screen does; "Save replay" keeps the run so
    // far as a replay file, made again in a worker of its own; a replay file
    // opened or dropped on the page is read as the programs read it and
    // played back in place of the run.
    function download(bytes, name, type) {
      const link = document.createElement("a");
      link.href = URL.createObjectURL(new Blob([bytes], { type }));
      link.download = name;
      document.body.append(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    }
    const fileStatus = (text) => { $("status").textContent = text; };

    function savePicture() { if (workerReady && settings) worker.postMessage({ type: "picture" }); }
    $("save-picture").addEventListener("click", savePicture);
    // The browser passes the key on only where the system has not taken it; some send only its release.
    document.addEventListener("keyup", (event) => { if (event.code === "PrintScreen") savePicture(); });

    function saveReplay() { if (workerReady && settings) worker.postMessage({ type: "so-far" }); }
    $("save-replay").addEventListener("click", saveReplay);
    function makeReplay({ seed, keys, frames }) {
      if (frames < 1) { showNote("The program drew no frame: there is nothing to replay."); return; }
      fileStatus(`keeping ${frames} frames as a replay file...`);
      const maker = new Worker(scriptUrl);
      maker.onmessage = ({ data }) => {
        if (data.type === "ready") maker.postMessage({ type: "make-replay", seed, keys, frames });
        if (data.type !== "made-replay") return;
        maker.terminate();
        if (data.error) showNote(`No replay file: ${data.error}.`);
        else download(new TextEncoder().encode(data.text), `ifsdrift-${seed}-${frames}.replay`, "application/json");
      };
      maker.onerror = (event) => { maker.terminate(); showNote(`No replay file: ${event.message}.`); };
      Module.compiledWasm.then((module) => maker.postMessage({ type: "module", module }));
    }

    function fileReply(data) {
      if (data.type === "picture") download(data.bytes, data.name, "image/png");
      else if (data.type === "so-far") makeReplay(data);
    }

    let playbackWaiting = null;
    async function openReplay(file) {
      if (!pageReady) return;
      const tooLarge = textAt(withTexts([file.name], (name, length) => Module._web_replay_size_problem(name, length, file.size)));
      // The file's bytes as they are, as the programs read them: decoded
      // first, bytes that are not UTF-8 would reach the reader as U+FFFD.
      const bytes = tooLarge ? new Uint8Array(0) : new Uint8Array(await file.arrayBuffer());
      const problem = tooLarge || withTexts([file.name], (name, nameLength) => {
        const pointer = _malloc(Math.max(bytes.length, 1));
        HEAPU8.set(bytes, pointer);
        try {
          return textAt(Module._web_replay_problem(name, nameLength, pointer, bytes.length));
        } finally {
          _free(pointer);
        }
      });
      if (problem) {
        showNote(problem);
        return;
      }
      // Good, and so UTF-8 throughout.
      const text = new TextDecoder().decode(bytes);
      $("message").hidden = true;
      playbackWaiting = { seed: Module._web_opened_seed(), keys: textAt(Module._web_opened_keys()),
        frames: Module._web_opened_frames(), fps: settings.fps, trace: settings.trace, replay: text };
      // A run going on ends first; the playback starts when it has.
      if (running) worker.postMessage({ type: "stop" });
      else runEnded();
    }
    function runEnded() {
      if (!playbackWaiting || running) return;
      settings = playbackWaiting;
      playbackWaiting = null;
      clockSeed = false;
      run();
    }
    $("open-replay").addEventListener("click", () => $("replay-file").click());
    $("replay-file").addEventListener("change", () => {
      const file = $("replay-file").files[0];
      $("replay-file").value = "";
      if (file) openReplay(file);
    });
    document.addEventListener("dragover", (event) => {
      if (event.dataTransfer && event.dataTransfer.types.includes("Files")) event.preventDefault();
    });
    document.addEventListener("drop", (event) => {
      const file = event.dataTransfer && event.dataTransfer.files[0];
      if (!file) return;
      event.preventDefault();
      openReplay(file);
    });

    function start() {
      if (!pageReady || !workerReady || !settings) return;
      requestAnimationFrame(tick);
      run();
    }

    Module.onRuntimeInitialized = () => {
      try {
        fitScreen();
      } catch (error) {
        Module.cannotStart(error);
        return;
      }
      try {
        settings = readParameters(location.search);
      } catch (error) {
        screen.dataset.state = "refused";
        showMessage(`This page cannot start: ${error.message}.`);
        endFiles();
        worker.terminate();
        return;
      }
      clockSeed = settings.seed === null;
      fps = settings.trace ? 0 : settings.fps;
      if (window.matchMedia && window.matchMedia("(prefers-reduced-motion: reduce)").matches) setPaused(true);
      pageReady = true;
      start();
    };
  }

  if (typeof document === "undefined") programSide();
  else pageSide();
})();
