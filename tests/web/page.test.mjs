// The page in a real headless Chromium, served from 127.0.0.1: its traces
// against ifsdrift-render's, real key events, bad parameters, a screenshot.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { resolve, join } from "node:path";
import { mkdtempSync, copyFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { crc32 } from "node:zlib";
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

async function open(query, viewport = { width: 900, height: 760 }) {
  const page = await browser.newPage({ viewport });
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  await page.goto(server.url + "?" + query);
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
    // The module reads the value whole: a NUL does not end it.
    ["seed=1%00", "seed: '1\u0000' is not a whole number from 0 to 65535"],
    ["fps=-1", "fps: '-1' is not a whole number from 0 to 1000"],
    ["frames=0", "frames: '0' is not a whole number from 1"],
    ["keys=0:x", "keys: frame 0 at '0:x': frames count from 1"],
    ["keys=5:bogus", "keys: unknown key name 'bogus'"],
    ["trace=yes", "trace: 'yes' is not 0 or 1"],
    ["sed=4", "unknown parameter 'sed'"],
    ["seed=1&seed=2", "seed is given twice"],
  ];
  for (const [query, message] of cases) {
    const { page, errors } = await open(query);
    await page.waitForSelector("#message:not([hidden])");
    assert.ok((await page.textContent("#message")).includes(message), `${query}: ${await page.textContent("#message")}`);
    assert.equal(await stateOf(page), "refused");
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
  await page.tap?.("#keys button[data-key='e']").catch(() => page.click("#keys button[data-key='e']"));
  await page.click("#keys button[data-code='Escape']");
  await page.waitForSelector('#screen[data-state="ended"]');
  const keys = new URL(await page.$eval("#link", (e) => e.href)).searchParams.get("keys");
  assert.match(keys, /^\d+:e,\d+:esc$/);
  await page.close();
});
