// The page in a real headless Chromium, served from 127.0.0.1: its traces
// against ifsdrift-render's, real key events, bad parameters, a screenshot.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { resolve, join, basename, dirname } from "node:path";
import { mkdtempSync, copyFileSync, rmSync, cpSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { crc32, inflateSync } from "node:zlib";
import { createHash } from "node:crypto";
import { serve, launch, decodePng } from "./browser.mjs";

const site = resolve(process.env.IFSDRIFT_SITE);
const render = process.env.IFSDRIFT_RENDER;
let server, browser;

before(async () => {
  server = await serve(site);
  browser = await launch();
});
after(async () => {
  await browser?.close();
  server?.close();
});

function renderTrace(seed, keys, frames) {
  const args = ["--trace", "--seed", String(seed), "--frames", String(frames)];
  if (keys) args.push("--keys", keys);
  return execFileSync(render, args, { maxBuffer: 1 << 28 }).toString();
}

async function open(query, viewport = { width: 900, height: 760 }, path = "") {
  const page = await browser.newPage({ viewport });
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  await page.goto(server.url + path + "?" + query);
  return { page, errors };
}

async function pageTrace(query) {
  const { page, errors } = await open(query);
  await page.waitForSelector('#trace[data-done="1"]', { state: "attached", timeout: 120_000 });
  const text = await page.$eval("#trace", (element) => element.textContent);
  await page.close();
  assert.deepEqual(errors, []);
  return text;
}

const frameOf = (page) => page.$eval("#status", (e) => Number((/frame (\d+)/.exec(e.textContent) ?? [0, -1])[1]));
const stateOf = (page) => page.$eval("#screen", (e) => e.dataset.state);

test("every frame's trace line equals ifsdrift-render --trace", async () => {
  const cases = [
    { seed: 1, keys: "", frames: 60 },
    { seed: 2, keys: "5:e,9:2,12:n,20:3,20:q", frames: 40 },
    { seed: 4242, keys: "3:r,4:t,5:y,6:q,7:w,8:0,9:1,10:N,11:E,12:T", frames: 30 },
    { seed: 0, keys: "2:n,2:n,2:n,2:n,3:1", frames: 25 },
    { seed: 65535, keys: "4:3,10:x", frames: 30 },    // ends at frame 10
    { seed: 31337, keys: "7:f1", frames: 30 },        // a key with no character ends it too
    { seed: 777, keys: "100:3,200:n,300:0", frames: 500 },
  ];
  for (const { seed, keys, frames } of cases) {
    const query = new URLSearchParams({ seed, frames, trace: 1 });
    if (keys) query.set("keys", keys);
    const expected = renderTrace(seed, keys, frames);
    assert.ok(expected.length > 0);
    assert.equal(await pageTrace(query.toString()), expected, `seed ${seed}, keys '${keys}'`);
  }
});

test("real key presses steer the run; a letter that is no command ends it and the link replays it", async () => {
  const { page, errors } = await open("seed=123");
  await page.waitForFunction(() => /frame (\d+)/.test(document.getElementById("status").textContent));
  await page.keyboard.press("e");
  await page.keyboard.press("Shift");     // a modifier alone delivers nothing
  await page.keyboard.press("2");
  const before = await frameOf(page);
  await page.waitForFunction((f) => Number(/frame (\d+)/.exec(document.getElementById("status").textContent)?.[1]) > f + 5, before);
  assert.equal(await stateOf(page), "running");
  await page.keyboard.press("x");
  await page.waitForSelector('#screen[data-state="ended"]');
  const said = await page.$eval("#overlay-text", (e) => e.textContent);
  assert.match(said, /^The program ended after \d+ frames\.$/);
  assert.deepEqual(await page.$$eval("#keys button", (buttons) => buttons.filter((b) => !b.disabled).length), 0);
  assert.ok(await page.isVisible("#again"));
  const ended = Number(/after (\d+) frames/.exec(said)[1]);
  const link = new URL(await page.$eval("#link", (e) => e.href));
  assert.equal(link.searchParams.get("seed"), "123");
  // Each keystroke as the record keeps it: a printable character alone.
  assert.match(link.searchParams.get("keys"), /^\d+:e,\d+:2,\d+:x$/);
  // The link is the same run: the renderer with its keys ends at the same frame.
  const replay = renderTrace(123, link.searchParams.get("keys"), ended + 100).trim().split("\n");
  assert.equal(replay.length, ended);
  link.searchParams.set("trace", "1");
  link.searchParams.set("frames", String(ended + 100));
  assert.equal(await pageTrace(link.searchParams.toString()), replay.join("\n") + "\n");
  // Run again starts the same seed afresh.
  await page.click("#again");
  await page.waitForSelector('#screen[data-state="running"]', { timeout: 5000 }).catch(() => {});
  assert.ok(await page.isHidden("#overlay"));
  await page.close();
  assert.deepEqual(errors, []);
});

test("a long parameter is read on the heap: a long key list runs, a long seed gets the native message", async () => {
  const keys = Array(327_690).fill("2:q").join(",");
  assert.ok(keys.length > 1_300_000);
  const { page, errors } = await open(`seed=6&frames=5&keys=${keys}`);
  await page.waitForFunction(() => ["stopped", "ended", "failed", "refused"].includes(document.getElementById("screen").dataset.state),
    null, { timeout: 60_000 });
  assert.equal(await stateOf(page), "stopped", await page.textContent("#message"));
  await page.close();
  assert.deepEqual(errors, []);
  const seed = "1".repeat(1_300_000);
  const long = await open(`seed=${seed}`);
  await long.page.waitForSelector("#message:not([hidden])");
  // Cut as the native programs cut outside text in a message: its first 64 bytes and its length.
  assert.equal(await long.page.textContent("#message"),
    `This page cannot start: seed: '${"1".repeat(64)}... (1300000 bytes)' is not a whole number from 0 to 65535.`);
  assert.equal(await stateOf(long.page), "refused");
  await long.page.close();
  assert.deepEqual(long.errors, []);
});

// A browser opens no URL past 2 MB: a run whose link would be longer says so
// instead of giving a link that opens nothing. The program takes a key a
// frame, so a run of 200,000 keys is long; here the page's own path (kept in
// the link, as a path of many slashes is) takes the link most of the way.
test("a run whose link would pass 2 MB gets none, and the page says so", { timeout: 120_000 }, async () => {
  const frames = 20_000, keys = Array.from({ length: frames }, (_, i) => `${i + 1}:q`).join(",");
  const path = "/".repeat(1_900_000) + "index.html", query = `seed=6&fps=0&frames=${frames + 1}&keys=${keys}`;
  assert.ok(server.url.length + path.length + query.length < 2 * 1024 * 1024, "the page's own URL opens");
  const { page, errors } = await open(query, undefined, path);
  await page.waitForSelector('#screen[data-state="stopped"]', { timeout: 100_000 });
  assert.equal(await page.$eval("#link", (e) => e.getAttribute("href")), null);
  assert.match(await page.textContent("#link"), /^No link to this run: it would be 2\.0\d MB, past the 2 MB a browser opens; Save replay keeps the run as a file$/);
  await page.close();
  assert.deepEqual(errors, []);
});

test("without frames the trace keeps its last 10,000 lines, each frame once and in order", async () => {
  const window_lines = 10_000;
  const { page, errors } = await open("seed=3&trace=1");
  await page.waitForFunction((n) => Number(/frame (\d+)/.exec(document.getElementById("status").textContent)?.[1]) > n,
    window_lines + 2_000, { timeout: 120_000, polling: 500 });
  const lines = (await page.$eval("#trace", (e) => e.textContent)).split("\n");
  assert.equal(lines.pop(), "", "the trace ends with a whole line");
  assert.equal(lines.length, window_lines);
  const frames = lines.map((line) => JSON.parse(line).frame);
  frames.forEach((f, i) => assert.equal(f, frames[0] + i, `line ${i}`));
  assert.ok(frames[0] > 2_000, `the window has moved on: it starts at frame ${frames[0]}`);
  await page.close();
  assert.deepEqual(errors, []);
});

test("the link is this page's URL with the run's parameters, even on a path that starts with //", async () => {
  const { page, errors } = await open("seed=7&fps=30", undefined, "/index.html");
  await page.waitForFunction(() => /frame (\d+)/.test(document.getElementById("status").textContent));
  const page_url = new URL(page.url()), link = new URL(await page.$eval("#link", (e) => e.href));
  assert.equal(page_url.pathname, "//index.html");
  assert.equal(link.origin, page_url.origin);
  assert.equal(link.pathname, "//index.html");
  assert.deepEqual([...link.searchParams], [["seed", "7"], ["fps", "30"]]);
  await page.close();
  assert.deepEqual(errors, []);
});

test("Tab and Shift+Tab move between the buttons and the run goes on; Enter presses the focused key", async () => {
  const { page, errors } = await open("seed=12");
  await page.waitForFunction(() => /frame (\d+)/.test(document.getElementById("status").textContent));
  const focused = () => page.evaluate(() => document.activeElement.textContent);
  await page.keyboard.press("Tab");
  assert.equal(await focused(), "0");
  await page.keyboard.press("Tab");
  await page.keyboard.press("Tab");
  assert.equal(await focused(), "2");
  await page.keyboard.press("Shift+Tab");
  assert.equal(await focused(), "1");
  const before = await frameOf(page);
  await page.keyboard.press("Enter");
  await page.waitForFunction((f) => Number(/frame (\d+)/.exec(document.getElementById("status").textContent)?.[1]) > f + 5, before);
  assert.equal(await stateOf(page), "running");
  const keys = new URL(await page.$eval("#link", (e) => e.href)).searchParams.get("keys");
  assert.match(keys, /^\d+:1$/);
  await page.close();
  assert.deepEqual(errors, []);
});

test("html-validate finds nothing in the page, and every file it loads is there", async () => {
  const validate = join(process.cwd(), "node_modules", ".bin", "html-validate");
  const result = spawnSync(validate, [join(site, "index.html")], { encoding: "utf8" });
  assert.equal(result.status, 0, result.stdout + result.stderr);
  const { page, errors } = await open("seed=1&frames=3");
  const missing = [];
  page.on("response", (response) => { if (response.status() >= 400) missing.push(`${response.status()} ${response.url()}`); });
  await page.reload();
  await page.waitForSelector('#screen[data-state="stopped"]');
  const icon = await page.$eval("link[rel=icon]", (e) => e.href);
  const response = await page.request.get(icon);
  assert.equal(response.status(), 200);
  assert.equal(response.headers()["content-type"], "image/png");
  assert.deepEqual(missing, []);
  await page.close();
  assert.deepEqual(errors, []);
});

// A site of its own, in a folder of its own, to be changed and cut off.
async function siteCopy() {
  const folder = mkdtempSync(join(tmpdir(), "ifsdrift-site-"));
  cpSync(site, folder, { recursive: true });
  const served = await serve(folder);
  let open = true;
  const close = () => { if (open) served.close(); open = false; };
  return { folder, served: { url: served.url, cutOff: served.cutOff, fail: served.fail },
    remove: () => { close(); rmSync(folder, { recursive: true }); } };
}

// The network gone for the context; the site's server keeps its port but answers nothing.
async function cutOff(context, copy) {
  copy.served.cutOff();
  await context.setOffline(true);
}

const sha = (name, bytes) => createHash(name).update(bytes).digest();

// The files of a folder bound into one build again, as the build binds them:
// the module's SHA-256 in the script, the script's SHA-384 in the page, every
// file's SHA-256 in the worker, and its cache named cache.
function bind(folder, cache, files = {}) {
  const path = (name) => join(folder, name);
  const read = (name) => files[name] ?? readFileSync(path(name));
  const script = read("ifsdrift.js").toString("latin1")
    .replace(/ifsdrift-wasm-sha256:[0-9a-f]{64}/, `ifsdrift-wasm-sha256:${sha("sha256", read("ifsdrift.wasm")).toString("hex")}`);
  const page = read("index.html").toString("utf8")
    .replace(/integrity="[^"]*"/, `integrity="sha384-${sha("sha384", Buffer.from(script, "latin1")).toString("base64")}"`);
  const bound = { ...files, "ifsdrift.js": Buffer.from(script, "latin1"), "index.html": Buffer.from(page) };
  let worker = readFileSync(path("service-worker.js"), "utf8").replace(/ifsdrift-[0-9a-f]{16}/, cache);
  for (const [name, bytes] of Object.entries(bound)) {
    worker = worker.replace(new RegExp(`"${name.replace(".", "\\.")}": "[0-9a-f]{64}"`), `"${name}": "${sha("sha256", bytes).toString("hex")}"`);
  }
  return { ...bound, "service-worker.js": Buffer.from(worker) };
}
const put = (folder, files) => { for (const [name, bytes] of Object.entries(files)) writeFileSync(join(folder, name), bytes); };

// What a new build changes: a file, and so the worker's cache name.
function rebuild(copy) {
  const index = readFileSync(join(copy.folder, "index.html"), "utf8").replace("<title>ifsdrift</title>", "<title>ifsdrift, rebuilt</title>");
  put(copy.folder, bind(copy.folder, "ifsdrift-0123456789abcdef", { "index.html": Buffer.from(index) }));
}

// Another build of the program: its module and script as the build makes
// them, the module's exports named otherwise (the build names them anew each
// time), so that either build's script fails on the other's module ("... is
// not a function"). The export that web_border is, renamed in place.
function otherBuild(folder) {
  const wasm = Buffer.from(readFileSync(join(folder, "ifsdrift.wasm"))), script = readFileSync(join(folder, "ifsdrift.js"), "latin1");
  const name = /Module\["_web_border"\]=Module\["asm"\]\["(\w+)"\]/.exec(script)[1];
  const leb = (at) => { let value = 0, shift = 0, byte; do { byte = wasm[at++]; value |= (byte & 0x7f) << shift; shift += 7; } while (byte & 0x80); return [value, at]; };
  // The export section's names, where they are.
  const exports = [];
  for (let at = 8; at < wasm.length;) {
    const id = wasm[at];
    const [size, body] = leb(at + 1);
    if (id === 7) {
      let [count, entry] = leb(body);
      for (; count > 0; --count) {
        const [length, text] = leb(entry);
        exports.push({ name: wasm.toString("latin1", text, text + length), at: text });
        entry = leb(text + length + 1)[1];
      }
    }
    at = body + size;
  }
  const renamed = [..."ZYXWVUTSRQPONMLKJIHGFEDCBAzyxwvutsrqponmlkjihgfedcba_$"].map((c) => c.repeat(name.length)).find((n) => !exports.some((e) => e.name === n));
  const entry = exports.find((e) => e.name === name);
  assert.ok(entry && renamed, `the export ${name}`);
  wasm.write(renamed, entry.at, "latin1");
  const other = script.replaceAll(`Module["asm"]["${name}"]`, `Module["asm"]["${renamed}"]`);
  return bind(folder, "ifsdrift-0123456789abcdef", { "ifsdrift.wasm": wasm, "ifsdrift.js": Buffer.from(other, "latin1") });
}

// The new build's worker in charge of the page, its cache filled, the old one
// gone. Polled in the page: waitForFunction takes an async function's promise
// as a true answer at once, and so would not wait at all.
async function rebuiltKept(page) {
  await page.evaluate(async () => {
    const done = async () => {
      const registration = await navigator.serviceWorker.getRegistration();
      const names = await caches.keys();
      const kept = names.length === 1 && (await caches.match("index.html", { cacheName: names[0] }));
      return !registration.installing && !registration.waiting && registration.active?.state === "activated" &&
        navigator.serviceWorker.controller === registration.active &&
        names[0] === "ifsdrift-0123456789abcdef" && kept && (await kept.text()).includes("rebuilt");
    };
    while (!(await done())) await new Promise((resolve) => setTimeout(resolve, 100));
  });
}

// After a visit, the service worker has kept the site: its cache full, the
// page in its hands. No reload: the check for a new worker that a reload
// starts could finish after the test has changed the site's files.
async function visitedOffline(page) {
  await page.evaluate(() => navigator.serviceWorker.ready);
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
}

test("after one visit the page runs with the network gone, the same trace", { timeout: 60_000 }, async () => {
  const copy = await siteCopy();
  const context = await browser.newContext();
  try {
    const query = "?seed=11&frames=40&trace=1";
    const expected = renderTrace(11, "", 40);
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (error) => errors.push(String(error)));
    await page.goto(copy.served.url + query);
    await page.waitForSelector('#trace[data-done="1"]', { state: "attached" });
    assert.equal(await page.$eval("#trace", (e) => e.textContent), expected);
    await visitedOffline(page);
    await cutOff(context, copy);
    await page.reload();
    await page.waitForSelector('#trace[data-done="1"]', { state: "attached" });
    assert.equal(await page.$eval("#trace", (e) => e.textContent), expected);
    // Any run's link opens too, not only the URL visited.
    await page.goto(copy.served.url + "?seed=12&frames=5");
    await page.waitForSelector('#screen[data-state="stopped"]');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
    copy.remove();
  }
});

// A new build deployed while the page is open: the next visit, online, is the
// new build at once; the one after it, offline, is the new build too. The next
// visit made both ways a visitor makes it: the open page reloaded, a new tab.
for (const [way, visit] of [
  ["the open page reloaded", async (context, page) => { await page.reload(); return page; }],
  ["a new tab", async (context, page, url) => { const tab = await context.newPage(); await tab.goto(url); return tab; }],
]) {
  test(`a new build replaces the old one online and then offline, the next visit ${way}`, { timeout: 90_000 }, async () => {
    const copy = await siteCopy();
    const context = await browser.newContext();
    try {
      const url = copy.served.url + "?seed=1&frames=3";
      const page = await context.newPage();
      const errors = [];
      context.on("weberror", (error) => errors.push(String(error.error())));
      await page.goto(url);
      await visitedOffline(page);
      assert.equal((await page.evaluate(() => caches.keys())).length, 1);
      rebuild(copy);
      const next = await visit(context, page, url);
      assert.equal(await next.title(), "ifsdrift, rebuilt");
      // Only once the new worker has taken over is the new build kept for the visit after.
      await rebuiltKept(next);
      await cutOff(context, copy);
      const offline = await context.newPage();
      await offline.goto(url);
      assert.equal(await offline.title(), "ifsdrift, rebuilt");
      await offline.waitForSelector('#screen[data-state="stopped"]');
      assert.deepEqual(await offline.evaluate(() => caches.keys()), ["ifsdrift-0123456789abcdef"]);
      await page.reload();
      assert.equal(await page.title(), "ifsdrift, rebuilt");
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
      copy.remove();
    }
  });
}

// A fetch the worker cannot answer, as an old worker's can be once a new one
// has deleted its cache, leaves no cache behind.
test("with its cache gone and no network, the worker answers with an error and makes no cache", { timeout: 60_000 }, async () => {
  const copy = await siteCopy();
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    await page.goto(copy.served.url + "?seed=1&frames=3");
    await visitedOffline(page);
    await page.evaluate(async () => { for (const name of await caches.keys()) await caches.delete(name); });
    await cutOff(context, copy);
    const fetched = await page.evaluate(() => fetch("ifsdrift.js").then(() => "answered", () => "failed"));
    assert.equal(fetched, "failed");
    assert.deepEqual(await page.evaluate(() => caches.keys()), []);
  } finally {
    await context.close();
    copy.remove();
  }
});

// Build A's worker in charge and its site kept; build B on the server. A page
// and a module of two builds never run together: a page shows the old build
// whole, or the new one whole, or says why it cannot start; never a black
// screen. Build B's worker keeps only B's whole set.
test("with a fetch of the module failing, the new build's page says so, not a black screen", { timeout: 90_000 }, async () => {
  const copy = await siteCopy();
  const context = await browser.newContext();
  try {
    const errors = [];
    context.on("weberror", (error) => errors.push(String(error.error())));
    const page = await context.newPage();
    await page.goto(copy.served.url + "?seed=1&frames=3");
    await visitedOffline(page);
    put(copy.folder, otherBuild(copy.folder));
    copy.served.fail("/ifsdrift.wasm");
    const next = await context.newPage();
    await next.goto(copy.served.url + "?seed=1&frames=3");
    await next.waitForSelector("#message:not([hidden])", { timeout: 30_000 });
    assert.match(await next.textContent("#message"), /^This page cannot start: ifsdrift\.wasm is not this page's build/);
    assert.equal(await stateOf(next), "failed");
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
    copy.remove();
  }
});

// Where the page cannot check the module's hash (no crypto.subtle, as over
// plain http), a module of another build still ends in a message.
test("another build's module where its hash cannot be checked: the page says it cannot go on", { timeout: 60_000 }, async () => {
  const copy = await siteCopy();
  const context = await browser.newContext();
  try {
    const other = otherBuild(copy.folder);
    delete other["ifsdrift.wasm"];
    put(copy.folder, other);
    await context.addInitScript(() => Object.defineProperty(globalThis.crypto, "subtle", { get: () => undefined }));
    const page = await context.newPage();
    await page.goto(copy.served.url + "?seed=1&frames=3");
    await page.waitForSelector("#message:not([hidden])", { timeout: 30_000 });
    assert.match(await page.textContent("#message"), /^(This page cannot start|The program stopped): ./);
    assert.equal(await stateOf(page), "failed");
  } finally {
    await context.close();
    copy.remove();
  }
});

test("a deploy half done (the new page, the old module) is not kept: offline the old build runs whole", { timeout: 90_000 }, async () => {
  const copy = await siteCopy();
  const context = await browser.newContext();
  try {
    const errors = [];
    context.on("weberror", (error) => errors.push(String(error.error())));
    const page = await context.newPage();
    await page.goto(copy.served.url + "?seed=1&frames=3");
    await visitedOffline(page);
    const [old] = await page.evaluate(() => caches.keys());
    // Build B's page, script and worker on the server, build A's module still.
    const other = otherBuild(copy.folder);
    delete other["ifsdrift.wasm"];
    put(copy.folder, other);
    const mixed = await context.newPage();
    await mixed.goto(copy.served.url + "?seed=1&frames=3");
    await mixed.waitForSelector("#message:not([hidden])", { timeout: 30_000 });
    assert.match(await mixed.textContent("#message"), /^This page cannot start: ifsdrift\.wasm is not this page's build/);
    // Build B's worker finds the set mixed and keeps none of it; A's stays in charge.
    await mixed.evaluate(async () => {
      const registration = await navigator.serviceWorker.getRegistration();
      while (registration.installing) await new Promise((resolve) => setTimeout(resolve, 100));
    });
    assert.deepEqual(await mixed.evaluate(() => caches.keys()), [old]);
    await cutOff(context, copy);
    const offline = await context.newPage();
    await offline.goto(copy.served.url + "?seed=1&frames=3");
    await offline.waitForSelector('#screen[data-state="stopped"]');
    assert.equal(await offline.isHidden("#message"), true);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
    copy.remove();
  }
});

test("Chromium reads the manifest without errors: a full-screen app with its icons", { timeout: 60_000 }, async () => {
  const { page, errors } = await open("seed=1&frames=3");
  await page.waitForSelector('#screen[data-state="stopped"]');
  await page.evaluate(() => navigator.serviceWorker.ready);
  const cdp = await page.context().newCDPSession(page);
  const manifest = await cdp.send("Page.getAppManifest");
  assert.deepEqual(manifest.errors, []);
  assert.ok(manifest.url.endsWith("/manifest.webmanifest"), manifest.url);
  const data = JSON.parse(manifest.data);
  assert.equal(data.name, "ifsdrift");
  assert.equal(data.display, "fullscreen");
  assert.ok(data.theme_color);
  for (const icon of data.icons) {
    const response = await page.request.get(new URL(icon.src, manifest.url).href);
    assert.equal(response.status(), 200, icon.src);
    const png = await response.body();  // its header's width and height
    assert.equal(`${png.readUInt32BE(16)}x${png.readUInt32BE(20)}`, icon.sizes, icon.src);
  }
  // Installable but for the tests' profile, which is incognito.
  const installability = await cdp.send("Page.getInstallabilityErrors");
  assert.deepEqual(installability.installabilityErrors.filter(({ errorId }) => errorId !== "in-incognito"), []);
  await page.close();
  assert.deepEqual(errors, []);
});

test("the browser's own keys stay the browser's", async () => {
  const { page } = await open("seed=9");
  await page.waitForFunction(() => /frame (\d+)/.test(document.getElementById("status").textContent));
  const taken = await page.evaluate(() => ["F5", "F12", "Control+KeyL", "Meta+KeyR", "Control+PageUp", "Alt+ArrowLeft", "Control+ArrowUp", "KeyE", "F1"].map((spec) => {
    const parts = spec.split("+"), code = parts.pop();
    const key = code.startsWith("Key") ? code.slice(3).toLowerCase() : code;
    const event = new KeyboardEvent("keydown", { code, key, ctrlKey: parts.includes("Control"), metaKey: parts.includes("Meta"),
      altKey: parts.includes("Alt"), bubbles: true, cancelable: true });
    document.body.dispatchEvent(event);
    return event.defaultPrevented;
  }));
  assert.deepEqual(taken, [false, false, false, false, false, true, true, true, true]);
  await page.close();
});

test("a bad parameter shows why on the page", async () => {
  const cases = [
    ["seed=65536", "seed: '65536' is not a whole number from 0 to 65535"],
    ["seed=abc", "seed: 'abc' is not a whole number"],
    // The module reads the value whole: a NUL does not end it, and is shown escaped.
    ["seed=1%00", "seed: '1\\x00' is not a whole number from 0 to 65535"],
    // CSI 2J as a C1 control, a bidirectional override: shown escaped too.
    ["seed=%C2%9B2J", "seed: '\\u009B2J' is not a whole number"],
    ["s%E2%80%AEed=1", "unknown parameter 's\\u202Eed'"],
    ["fps=-1", "fps: '-1' is not a whole number from 0 to 1000"],
    ["frames=0", "frames: '0' is not a whole number from 1"],
    ["keys=0:x", "keys: frame 0 at '0:x': frames count from 1"],
    ["keys=5:bogus", "keys: unknown key name 'bogus'"],
    // A NUL is a byte of the keys, as of the numbers, not their end, and
    // shown escaped, as the native messages show the text of a token.
    ["keys=5:e%00,9:x", "keys: unknown key name 'e\\x00'"],
    ["keys=5:e,6:%00", "keys: key at '6:\\x00' is not a printable ASCII character"],
    ["trace=yes", "trace: 'yes' is not 0 or 1"],
    ["sed=4", "unknown parameter 'sed'"],
    ["seed=1&seed=2", "seed is given twice"],
  ];
  for (const [query, message] of cases) {
    const { page, errors } = await open(query);
    await page.waitForSelector("#message:not([hidden])");
    assert.ok((await page.textContent("#message")).includes(message), `${query}: ${await page.textContent("#message")}`);
    assert.equal(await stateOf(page), "refused");
    // Nothing to press that would do nothing: there is no run to steer or
    // save, nor a program to play a replay file with.
    assert.deepEqual(await page.$$eval("#keys button, .controls button", (buttons) => buttons.filter((b) => !b.disabled).map((b) => b.textContent)),
      ["Full screen"], query);
    assert.deepEqual(errors, []);
    await page.close();
  }
});

test("a site without its module says so on the page", async () => {
  const folder = mkdtempSync(join(tmpdir(), "ifsdrift-site-"));
  for (const name of ["index.html", "ifsdrift.js"]) copyFileSync(join(site, name), join(folder, name));
  const partial = await serve(folder);
  const page = await browser.newPage();
  try {
    const errors = [];
    page.on("pageerror", (error) => errors.push(String(error)));
    await page.goto(partial.url + "?seed=3");
    await page.waitForSelector("#message:not([hidden])");
    assert.match(await page.textContent("#message"), /^This page cannot start: /);
    assert.equal(await stateOf(page), "failed");
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
    partial.close();
    rmSync(folder, { recursive: true });
  }
});

// The eight shades as scan-out gives them: round(v * 255 / 63) of each 6-bit intensity.
const shades = [[0, 0, 0], [0, 170, 0], [170, 255, 0], [255, 255, 0], [255, 85, 0], [85, 170, 255], [170, 170, 255], [255, 255, 255]];

test("a screenshot of the page is the frame of that seed, in the eight shades", async () => {
  const seed = 4096, frames = 12;
  const expected = renderTrace(seed, "", frames).trim().split("\n").map((line) => JSON.parse(line).crc32);
  const { page } = await open(`seed=${seed}&frames=${frames}`);
  await page.waitForSelector('#screen[data-state="stopped"]');
  await page.$eval("#overlay", (e) => { e.hidden = true; });
  const shot = decodePng(await page.locator("#canvas").screenshot());
  assert.equal(shot.width, 640);
  assert.equal(shot.height, 480);
  const indices = Buffer.alloc(640 * 480);
  const seen = new Set();
  for (let i = 0; i < indices.length; ++i) {
    const [r, g, b] = shot.pixels.subarray(i * 4, i * 4 + 3);
    const index = shades.findIndex(([sr, sg, sb]) => sr === r && sg === g && sb === b);
    assert.ok(index >= 0, `pixel ${i % 640},${Math.floor(i / 640)} is ${r},${g},${b}, not one of the eight shades`);
    indices[i] = index;
    seen.add(index);
  }
  assert.ok(seen.size >= 4, "the frame shows the attractor, not a blank screen");
  assert.equal((crc32(indices) >>> 0).toString(16).padStart(8, "0"), expected[frames - 1]);
  await page.close();
});

test("reduced motion starts still, and Play starts it", async () => {
  const page = await browser.newPage({ viewport: { width: 900, height: 760 }, reducedMotion: "reduce" });
  await page.goto(server.url + "?seed=5");
  await page.waitForFunction(() => /frame 1, paused/.test(document.getElementById("status").textContent));
  await page.waitForTimeout(300);
  assert.equal(await frameOf(page), 1);
  assert.equal(await page.textContent("#play"), "Play");
  await page.click("#play");
  await page.waitForFunction(() => Number(/frame (\d+)/.exec(document.getElementById("status").textContent)?.[1]) > 3);
  await page.close();
});

// The worker runs an unpaced program on its own; a tab that is hidden must stop it there.
test("unpaced, a hidden tab stops the program and showing it again goes on", async () => {
  const { page, errors } = await open("seed=21&fps=0");
  const framePast = (f) => page.waitForFunction((f) => Number(/frame (\d+)/.exec(document.getElementById("status").textContent)?.[1]) > f, f);
  await framePast(20);
  const setHidden = (hidden) => page.evaluate((hidden) => {
    Object.defineProperty(document, "hidden", { configurable: true, get: () => hidden });
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => (hidden ? "hidden" : "visible") });
    document.dispatchEvent(new Event("visibilitychange"));
  }, hidden);
  await setHidden(true);
  await page.waitForTimeout(400);
  const stopped = await frameOf(page);
  await page.waitForTimeout(600);
  assert.equal(await frameOf(page), stopped);
  assert.equal(await stateOf(page), "running");
  await setHidden(false);
  await framePast(stopped + 20);
  await page.close();
  assert.deepEqual(errors, []);
});

test("a phone-size screen: the screen fits, the command keys and Quit are there", async () => {
  const { page } = await open("seed=8", { width: 390, height: 844 });
  await page.waitForFunction(() => /frame (\d+)/.test(document.getElementById("status").textContent));
  const fit = await page.evaluate(() => ({
    canvas: document.getElementById("canvas").getBoundingClientRect().width,
    scroll: document.documentElement.scrollWidth,
    inner: window.innerWidth,
  }));
  assert.ok(fit.canvas <= fit.inner && fit.scroll <= fit.inner, JSON.stringify(fit));
  const labels = await page.$$eval("#keys button", (buttons) => buttons.map((b) => b.textContent));
  assert.deepEqual(labels, ["0", "1", "2", "3", "E", "Q", "R", "T", "W", "Y", "N", "Quit"]);
  // A finger's target: 44 CSS pixels at least.
  const heights = await page.$$eval("#keys button, .controls button", (buttons) => buttons.map((b) => b.getBoundingClientRect().height));
  assert.ok(heights.every((h) => h >= 44), JSON.stringify(heights));
  await page.tap?.("#keys button[data-key='e']").catch(() => page.click("#keys button[data-key='e']"));
  await page.click("#keys button[data-code='Escape']");
  await page.waitForSelector('#screen[data-state="ended"]');
  const keys = new URL(await page.$eval("#link", (e) => e.href)).searchParams.get("keys");
  assert.match(keys, /^\d+:e,\d+:esc$/);
  await page.close();
});

// Phones both ways round and laptops with scaled displays, as Chromium emulates
// them. scale: the device pixels a screen pixel takes where a CSS pixel is at
// most two device pixels (the most that fit); fills: the side of the viewport
// a phone's picture spans.
const viewports = [
  { name: "a phone held sideways", width: 844, height: 390, dpr: 3, mobile: true, fills: "height" },
  { name: "a phone held upright", width: 390, height: 844, dpr: 3, mobile: true, fills: "width" },
  { name: "a laptop at 125 %", width: 1536, height: 864, dpr: 1.25, scale: 2 },
  { name: "a laptop at 150 %", width: 1280, height: 720, dpr: 1.5, scale: 2 },
  { name: "a small laptop", width: 1024, height: 600, dpr: 1, scale: 1 },
  // A ratio at which no box laid out in CSS pixels is 1280 device pixels wide.
  { name: "a laptop at 175 %", width: 1000, height: 1004, dpr: 1.75, scale: 2 },
];

async function emulated({ width, height, dpr, mobile = false }) {
  const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor: dpr, isMobile: mobile, hasTouch: mobile });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  return { context, page, errors };
}

// Where the canvas and the buttons are, in CSS pixels.
const geometry = (page) => page.evaluate(() => {
  const box = (element) => { const r = element.getBoundingClientRect(); return { x: r.x, y: r.y, right: r.right, bottom: r.bottom }; };
  return {
    view: { width: window.innerWidth, height: window.innerHeight, dpr: window.devicePixelRatio },
    scroll: { width: document.documentElement.scrollWidth, height: document.documentElement.scrollHeight },
    canvas: box(document.getElementById("canvas")),
    buttons: [...document.querySelectorAll("#keys button, .controls button, .controls a")]
      .map((e) => ({ label: e.textContent, button: e.tagName === "BUTTON", ...box(e) })),
    full: document.fullscreenElement !== null,
  };
});

const inside = (box, view) => box.x >= 0 && box.y >= 0 && box.right <= view.width + 0.01 && box.bottom <= view.height + 0.01;

// The canvas whole in the viewport and, out of full screen, every button too,
// without scrolling, and 44 CSS pixels tall at least (a finger's target); the
// canvas in device pixels, as the screenshot has it.
function checkFit(where, g) {
  assert.ok(inside(g.canvas, g.view), `${where}: the canvas ${JSON.stringify(g.canvas)} in ${JSON.stringify(g.view)}`);
  if (!g.full) {
    assert.ok(g.scroll.width <= g.view.width && g.scroll.height <= g.view.height, `${where}: scrolls ${JSON.stringify(g.scroll)}`);
    for (const button of g.buttons) {
      assert.ok(inside(button, g.view), `${where}: '${button.label}' at ${JSON.stringify(button)}`);
      assert.ok(!button.button || button.bottom - button.y >= 44, `${where}: '${button.label}' at ${JSON.stringify(button)}`);
    }
  }
  const device = (v) => Math.round(v * g.view.dpr);
  return { x: device(g.canvas.x), y: device(g.canvas.y), width: device(g.canvas.right) - device(g.canvas.x),
    height: device(g.canvas.bottom) - device(g.canvas.y) };
}

// The canvas's device pixels in a screenshot against the renderer's frame:
// at a whole scale, exactly its --frame-png --scale N. At a phone's scale
// each device pixel is one of the frame's pixels: the one nearest to it, or
// (where the sampling rounds the other way near an edge, as it does for a
// few in a hundred) its neighbour; nothing smoothed, nothing moved. Where
// the canvas starts is known to a device pixel either way (its box is laid
// out in fractions of a CSS pixel), so the best of those places is taken.
// shoot: how the screenshot is taken (playwright's own sets its viewport again).
async function checkPicture(where, page, area, seed, frames, scale, shoot = () => page.screenshot()) {
  const folder = mkdtempSync(join(tmpdir(), "ifsdrift-frame-")), file = join(folder, "frame.png");
  execFileSync(render, ["--seed", String(seed), "--frames", String(frames), "--frame-png", file, "--scale", String(scale ?? 1)]);
  const expected = decodePng(readFileSync(file));
  rmSync(folder, { recursive: true });
  const shot = decodePng(await shoot());
  const at = (picture, x, y) => picture.pixels.readUInt32BE((y * picture.width + x) * 4);
  if (scale) assert.deepEqual([area.width, area.height], [640 * scale, 480 * scale], `${where}: the canvas's size in device pixels`);
  const nearest = (device, size, pixels) => Math.min(pixels - 1, Math.floor((device + 0.5) * pixels / size));
  // At one place: the device pixels that are no pixel of the frame near them, and those not the nearest one.
  const compare = (left, top) => {
    let wrong = 0, off = 0, first = "";
    for (let y = 0; y < area.height; ++y) {
      const sy = nearest(y, area.height, 480);
      for (let x = 0; x < area.width; ++x) {
        const inShot = left + x >= 0 && left + x < shot.width && top + y >= 0 && top + y < shot.height;
        const got = inShot ? at(shot, left + x, top + y) : -1;
        if (scale ? got === at(expected, x, y) : got === at(expected, nearest(x, area.width, 640), sy)) continue;
        ++off;
        let near = false;
        if (!scale) {
          const sx = nearest(x, area.width, 640);
          for (const ny of [sy - 1, sy, sy + 1]) {
            for (const nx of [sx - 1, sx, sx + 1]) near ||= nx >= 0 && nx < 640 && ny >= 0 && ny < 480 && got === at(expected, nx, ny);
          }
        }
        if (!near && !wrong++) first = `device pixel ${x},${y} is ${got.toString(16).padStart(8, "0")}`;
      }
    }
    return { wrong, off, first };
  };
  let best = null;
  for (const dy of [0, -1, 1]) {
    for (const dx of [0, -1, 1]) {
      const result = compare(area.x + dx, area.y + dy);
      if (!best || result.wrong + result.off < best.wrong + best.off) best = result;
    }
  }
  assert.equal(best.wrong, 0, `${where}: ${best.wrong} device pixels are none of the frame's pixels ${scale ? "at" : "near"} them, the first: ${best.first}`);
  assert.ok(best.off <= area.width * area.height / 100, `${where}: ${best.off} device pixels are not the frame's pixel nearest to them`);
}

for (const viewport of viewports) {
  test(`${viewport.name} (${viewport.width} x ${viewport.height} at ${viewport.dpr}): the whole picture, sharp, the keys in reach`,
    { timeout: 120_000 }, async () => {
      const seed = 8, frames = 30;
      const { context, page, errors } = await emulated(viewport);
      try {
        await page.goto(`${server.url}?seed=${seed}&frames=${frames}`);
        await page.waitForSelector('#screen[data-state="stopped"]');
        await page.$eval("#overlay", (e) => { e.hidden = true; });
        const g = await geometry(page);
        const area = checkFit("in the page", g);
        if (viewport.fills === "height") assert.ok(area.height >= (g.view.height - 40) * g.view.dpr, `fills the height: ${area.height}`);
        if (viewport.fills === "width") assert.ok(area.width >= (g.view.width - 40) * g.view.dpr, `fills the width: ${area.width}`);
        await checkPicture("in the page", page, area, seed, frames, viewport.scale);
        // Full screen, as far as headless Chromium gives it: the screen element the viewport's size.
        await page.click("#fullscreen");
        await page.waitForFunction(() => document.fullscreenElement !== null);
        await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
        const full = await geometry(page);
        const fullArea = checkFit("in full screen", full);
        if (viewport.scale) assert.ok(fullArea.width % 640 === 0 && fullArea.width / 640 >= viewport.scale, `in full screen ${fullArea.width}`);
        await checkPicture("in full screen", page, fullArea, seed, frames, viewport.scale && fullArea.width / 640);
        assert.deepEqual(errors, []);
      } finally {
        await context.close();
      }
    });
}

// A running page turned round, its window resized and zoomed: each time the
// whole picture and every button in reach, and, where a CSS pixel is at most
// two device pixels, a whole number of device pixels a screen pixel. Paused
// before the zoom, the screen grown by it is the paused frame's. (A move to a
// display of another ratio alone, the CSS size kept, cannot be tried:
// Chromium's emulation tells no media query of it.)
test("turned round, resized and zoomed, the page fits itself again", { timeout: 120_000 }, async () => {
  const { context, page, errors } = await emulated({ width: 844, height: 390, dpr: 3, mobile: true });
  try {
    await page.goto(`${server.url}?seed=8`);
    await page.waitForFunction(() => /frame (\d+)/.test(document.getElementById("status").textContent));
    const cdp = await context.newCDPSession(page);
    const steps = [
      { name: "turned upright", width: 390, height: 844, dpr: 3, mobile: true },
      { name: "turned back", width: 844, height: 390, dpr: 3, mobile: true },
      { name: "a laptop window", width: 1280, height: 720, dpr: 1, mobile: false, scale: 1, pause: true },
      { name: "zoomed to 125 %", width: 1024, height: 576, dpr: 1.875, mobile: false, scale: 2, paused: true },
      { name: "made small", width: 500, height: 400, dpr: 1, mobile: false },
    ];
    for (const step of steps) {
      await cdp.send("Emulation.setDeviceMetricsOverride",
        { width: step.width, height: step.height, deviceScaleFactor: step.dpr, mobile: step.mobile });
      await page.waitForFunction(([w, h, dpr]) => innerWidth === w && innerHeight === h && devicePixelRatio === dpr,
        [step.width, step.height, step.dpr]);
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      const area = checkFit(step.name, await geometry(page));
      if (step.scale) assert.deepEqual([area.width, area.height], [640 * step.scale, 480 * step.scale], step.name);
      if (step.paused) {
        const shoot = async () => Buffer.from((await cdp.send("Page.captureScreenshot", { format: "png" })).data, "base64");
        await checkPicture(step.name, page, area, 8, await frameOf(page), step.scale, shoot);
      }
      if (step.pause) {
        await page.click("#play");
        await page.waitForFunction(() => /paused/.test(document.getElementById("status").textContent));
        await page.waitForTimeout(600);  // a screen on its way when paused, shown and in the status
      }
    }
    assert.equal(await stateOf(page), "running");
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

// Files ------------------------------------------------------------------------

// A PNG's chunks, its text and, for an indexed picture of four bits a pixel
// without filters (what Print Screen writes), its colour indices.
function readPng(buffer) {
  const chunks = [];
  for (let at = 8; at < buffer.length;) {
    const length = buffer.readUInt32BE(at), name = buffer.toString("latin1", at + 4, at + 8);
    const body = buffer.subarray(at + 8, at + 8 + length);
    assert.equal(buffer.readUInt32BE(at + 8 + length), crc32(buffer.subarray(at + 4, at + 8 + length)) >>> 0, `${name}'s CRC`);
    chunks.push({ name, body });
    at += 12 + length;
  }
  const text = Object.fromEntries(chunks.filter((c) => c.name === "tEXt").map(({ body }) => {
    const nul = body.indexOf(0);
    return [body.toString("latin1", 0, nul), body.toString("latin1", nul + 1)];
  }));
  const header = chunks[0].body;
  const width = header.readUInt32BE(0), height = header.readUInt32BE(4);
  assert.deepEqual([chunks[0].name, header[8], header[9], header[12]], ["IHDR", 4, 3, 0]);
  const raw = inflateSync(Buffer.concat(chunks.filter((c) => c.name === "IDAT").map((c) => c.body)));
  const stride = width / 2 + 1, indices = Buffer.alloc(width * height);
  for (let y = 0; y < height; ++y) {
    assert.equal(raw[y * stride], 0, `row ${y}'s filter`);
    for (let x = 0; x < width; ++x) indices[y * width + x] = (raw[y * stride + 1 + (x >> 1)] >> (x & 1 ? 0 : 4)) & 15;
  }
  return { chunks, text, width, height, indices, palette: chunks.find((c) => c.name === "PLTE").body };
}

async function downloaded(page, click) {
  const [download] = await Promise.all([page.waitForEvent("download", { timeout: 60_000 }), click()]);
  const folder = mkdtempSync(join(tmpdir(), "ifsdrift-download-"));
  const path = join(folder, download.suggestedFilename());
  await download.saveAs(path);
  return { name: download.suggestedFilename(), path, folder, bytes: readFileSync(path) };
}

const version = execFileSync(render, ["--version"]).toString().trim().split(" ")[1];

test("Save picture and Print Screen save the frame as the renderer's --frame-png of it, named and labelled as the window's", async () => {
  const seed = 321, keys = "4:e,9:2", frames = 25;
  const { page, errors } = await open(`seed=${seed}&keys=${keys}&frames=${frames}`);
  await page.waitForSelector('#screen[data-state="stopped"]');
  const work = mkdtempSync(join(tmpdir(), "ifsdrift-frame-"));
  const expectedPath = join(work, "expected.png");
  execFileSync(render, ["--seed", String(seed), "--keys", keys, "--at", String(frames), "--frame-png", expectedPath]);
  const expected = readPng(readFileSync(expectedPath));
  for (const [way, click] of [
    ["the button", () => page.click("#save-picture")],
    ["Print Screen", () => page.keyboard.press("PrintScreen")],
  ]) {
    const saved = await downloaded(page, click);
    assert.equal(saved.name, `ifsdrift-${seed}-${frames}.png`, way);
    const picture = readPng(saved.bytes);
    // The same chunks in the same order as the window's writer makes; every one
    // but the image data (its compression is the browser's) and the writer's
    // name alike byte for byte.
    assert.deepEqual(picture.chunks.map((c) => c.name), expected.chunks.map((c) => c.name).slice(0, picture.chunks.length), way);
    assert.deepEqual(picture.text, { ...expected.text, Software: `ifsdrift ${version}` }, way);
    assert.equal(expected.text.Keys, keys);
    assert.deepEqual(picture.palette, expected.palette, way);
    assert.equal([picture.width, picture.height].join("x"), "640x480");
    assert.ok(picture.indices.equals(expected.indices), `${way}: the pixels are the renderer's`);
    rmSync(saved.folder, { recursive: true });
  }
  rmSync(work, { recursive: true });
  await page.close();
  assert.deepEqual(errors, []);
});

// A replay file as the programs write it, made from the renderer's trace: the
// CRC of the last screen and the CRC of every frame's CRC.
function replayOf(seed, keys, frames) {
  const crcs = renderTrace(seed, keys, frames).trim().split("\n").map((line) => JSON.parse(line).crc32);
  const chain = Buffer.alloc(4 * crcs.length);
  crcs.forEach((crc, i) => chain.writeUInt32BE(parseInt(crc, 16), 4 * i));
  const hex = (n) => (n >>> 0).toString(16).padStart(8, "0");
  return { format: "ifsdrift-replay", version: 1, seed, frames, keys, crc32: crcs[crcs.length - 1], frames_crc32: hex(crc32(chain)),
    program: "a test" };
}

// ifsdrift itself plays the file back in a terminal (a pty of Python's),
// unpaced; nothing is typed into it (a key would end the playback, status 0).
const ifsdrift = join(dirname(render), "..", "ifsdrift", "ifsdrift");
const in_a_pty = `
import os, pty, sys
pid, master = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], sys.argv[1:])
while True:
    try:
        if not os.read(master, 65536): break
    except OSError:
        break
sys.exit(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))
`;
function programReplay(path) {
  return spawnSync("python3", ["-c", in_a_pty, ifsdrift, "--terminal", "--graphics", "cells", "--fps", "0", "--replay", path],
    { encoding: "utf8", env: { ...process.env, TERM: "xterm" }, timeout: 120_000 });
}

function renderReplay(path, ...more) {
  // From its folder, so that the messages name the file as the page knows it.
  return spawnSync(render, ["--replay", basename(path), ...more], { encoding: "utf8", maxBuffer: 1 << 28, cwd: dirname(path) });
}

test("Save replay keeps the run so far: the renderer plays it with status 0 to the same last screen", { timeout: 120_000 }, async () => {
  const cases = [
    { query: "seed=5&keys=3:e,8:n,12:2&frames=30", seed: 5, keys: "3:e,8:n,12:2", frames: 30 },  // stopped by its frames
    { query: "seed=77&keys=6:q,10:x", seed: 77, keys: "6:q,10:x", frames: 10 },                // ended by its program
  ];
  for (const { query, seed, keys, frames } of cases) {
    const { page, errors } = await open(query);
    await page.waitForSelector('#screen[data-state="stopped"], #screen[data-state="ended"]');
    const saved = await downloaded(page, () => page.click("#save-replay"));
    assert.equal(saved.name, `ifsdrift-${seed}-${frames}.replay`);
    const file = JSON.parse(saved.bytes.toString());
    assert.deepEqual({ ...file, program: undefined }, { ...replayOf(seed, keys, frames), program: undefined }, query);
    assert.equal(file.program, `ifsdrift ${version}`);
    const played = renderReplay(saved.path, "--trace");
    assert.equal(played.status, 0, played.stderr);
    assert.equal(JSON.parse(played.stdout.trim().split("\n").pop()).crc32, file.crc32);
    const watched = programReplay(saved.path);
    assert.equal(watched.status, 0, watched.stdout + watched.stderr);
    rmSync(saved.folder, { recursive: true });
    await page.close();
    assert.deepEqual(errors, []);
  }
  // In the middle of a run, with keys typed by a person.
  const { page, errors } = await open("seed=99");
  await page.waitForFunction(() => /frame (\d+)/.test(document.getElementById("status").textContent));
  await page.keyboard.press("e");
  await page.keyboard.press("3");
  await page.waitForFunction(() => Number(/frame (\d+)/.exec(document.getElementById("status").textContent)?.[1]) > 20);
  const saved = await downloaded(page, () => page.click("#save-replay"));
  const file = JSON.parse(saved.bytes.toString());
  assert.match(file.keys, /^\d+:e,\d+:3$/);
  assert.ok(file.frames > 20);
  const played = renderReplay(saved.path);
  assert.equal(played.status, 0, played.stderr);
  rmSync(saved.folder, { recursive: true });
  await page.close();
  assert.deepEqual(errors, []);
});

async function openReplayFile(page, path, way) {
  if (way === "chooser") {
    await page.setInputFiles("#replay-file", path);
    return;
  }
  // Dropped on the page, as a file from the desktop.
  const bytes = readFileSync(path).toString("base64"), name = basename(path);
  await page.evaluate(([bytes, name]) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0))], name));
    document.getElementById("screen").dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, [bytes, name]);
}

test("a replay file opened or dropped plays the renderer's trace of it, and its link plays the same run", { timeout: 120_000 }, async () => {
  const work = mkdtempSync(join(tmpdir(), "ifsdrift-replay-"));
  const path = join(work, "run.replay");
  writeFileSync(path, JSON.stringify(replayOf(4321, "5:r,11:n,17:1,30:t", 45)) + "\n");
  const expected = renderReplay(path, "--trace");
  assert.equal(expected.status, 0, expected.stderr);
  for (const way of ["chooser", "drop"]) {
    // A run going on is ended for it.
    const { page, errors } = await open("seed=1&trace=1");
    await page.waitForFunction(() => /frame (\d+)/.test(document.getElementById("status").textContent));
    await openReplayFile(page, path, way);
    await page.waitForSelector('#trace[data-done="1"]', { state: "attached", timeout: 60_000 });
    assert.equal(await page.$eval("#trace", (e) => e.textContent), expected.stdout, way);
    assert.equal(await stateOf(page), "stopped");
    assert.ok(await page.isHidden("#message"));
    const link = new URL(await page.$eval("#link", (e) => e.href));
    assert.deepEqual([...link.searchParams], [["seed", "4321"], ["keys", "5:r,11:n,17:1,30:t"], ["frames", "45"]]);
    link.searchParams.set("trace", "1");
    assert.equal(await pageTrace(link.searchParams.toString()), expected.stdout, `${way}: the link`);
    await page.close();
    assert.deepEqual(errors, []);
  }
  rmSync(work, { recursive: true });
});

// A bad file opened while a run goes on is said, and the run goes on as it
// was: its keys and Pause still live.
test("a bad replay file opened during a run leaves the run and its keys as they were", { timeout: 60_000 }, async () => {
  const work = mkdtempSync(join(tmpdir(), "ifsdrift-replay-"));
  const path = join(work, "cut.replay");
  writeFileSync(path, JSON.stringify(replayOf(808, "4:e", 30)).slice(0, 40));
  const { page, errors } = await open("seed=2");
  await page.waitForSelector('#screen[data-state="running"]');
  await openReplayFile(page, path, "chooser");
  await page.waitForSelector("#message:not([hidden])", { timeout: 30_000 });
  assert.equal(await stateOf(page), "running");
  const dead = await page.$$eval("#keys button, #play", (buttons) => buttons.filter((b) => b.disabled).map((b) => b.textContent));
  assert.deepEqual(dead, []);
  await page.close();
  assert.deepEqual(errors, []);
  rmSync(work, { recursive: true });
});

test("a tampered or bad replay file gets the programs' own message", { timeout: 120_000 }, async () => {
  const work = mkdtempSync(join(tmpdir(), "ifsdrift-replay-"));
  const good = replayOf(808, "4:e,9:w,15:n", 30);
  const cases = [
    ["frames.replay", JSON.stringify({ ...good, frames_crc32: "00000000" }), "diverged"],
    ["last.replay", JSON.stringify({ ...good, crc32: "12345678" }), "diverged"],
    ["keys.replay", JSON.stringify({ ...good, keys: "4:e,16:w,15:n" }), "refused"],
    ["version.replay", JSON.stringify({ ...good, version: 2 }), "refused"],
    ["cut.replay", JSON.stringify(good).slice(0, 40), "refused"],
    ["twice.replay", JSON.stringify(good).replace("{", '{"seed":1,'), "refused"],
    // A byte that is not UTF-8 (an é in Latin-1) reaches the reader as it is.
    ["latin1.replay", Buffer.from(JSON.stringify(good).replace("a test", "caf\u00e9"), "latin1"), "refused"],
  ];
  for (const [name, text, kind] of cases) {
    const path = join(work, name);
    writeFileSync(path, text);
    const played = renderReplay(path);
    assert.equal(played.status, kind === "diverged" ? 1 : 2, `${name}: ${played.stderr}`);
    const said = played.stderr.split("\n")[0].replace(/^ifsdrift-render: /, "");
    if (kind === "diverged") assert.equal(programReplay(path).status, 1, `${name}: ifsdrift --replay`);
    const { page, errors } = await open("seed=2&frames=2");
    await page.waitForSelector('#screen[data-state="stopped"]');
    await openReplayFile(page, path, "chooser");
    await page.waitForSelector("#message:not([hidden])", { timeout: 60_000 });
    assert.equal(await page.textContent("#message"), said, name);
    if (kind === "diverged") assert.equal(await stateOf(page), "diverged");
    await page.close();
    assert.deepEqual(errors, []);
  }
  rmSync(work, { recursive: true });
});
