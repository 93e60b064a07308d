// The page's module run by node as the worker runs it, for counting its
// instructions: node web_node_run.mjs SITE frames N, the program's side (the
// worker's half of ifsdrift.js) for N frames; node web_node_run.mjs SITE
// paints N, one frame run, then the page's paint (web_paint: four planes to
// colour indices to RGBA, the page thread's part of a refresh) N times on
// random planes. Unpaced, with a clock that moves 0.2 ms at each reading, so
// that the program suspends at the same frames in every run however slowly
// it runs (under callgrind).
import { readFileSync } from "node:fs";
import vm from "node:vm";

const [site, what, countText] = process.argv.slice(2);
const count = Number(countText);
if (!site || !["frames", "paints"].includes(what) || !(count > 0)) {
  throw new Error("usage: node web_node_run.mjs SITE frames|paints N");
}
const frames = what === "frames" ? count : 1;

let now = 0;
performance.now = () => (now += 0.2);
// What the worker's script finds in a dedicated worker.
// Only the "message" listeners get messages (the script listens for
// unhandled rejections too).
const listeners = new Set();
globalThis.self = globalThis;
globalThis.importScripts = () => {};
globalThis.location = { href: new URL("ifsdrift.js", `file://${site}/`).href };
globalThis.addEventListener = (type, listener) => { if (type === "message") listeners.add(listener); };
globalThis.removeEventListener = (type, listener) => listeners.delete(listener);
function deliver(data) {
  for (const listener of [...listeners]) listener({ data });
  self.onmessage?.({ data });
}
const ended = new Promise((resolve) => {
  globalThis.postMessage = (message) => {
    if (message.type === "ready") deliver({ type: "run", seed: 1234, keys: "", frames, trace: false, unpaced: true, free: true });
    if (message.type === "end") resolve(message);
  };
});
vm.runInThisContext(readFileSync(`${site}/ifsdrift.js`, "utf8"), { filename: "ifsdrift.js" });
deliver({ type: "module", module: await WebAssembly.compile(readFileSync(`${site}/ifsdrift.wasm`)) });
const end = await ended;
if (-end.result !== frames) throw new Error(`the run ended after ${end.result} frames, not ${frames}`);

if (what === "paints") {
  const input = Module._web_paint_input();
  let state = 12345;
  for (let i = 0; i < 4 * 38400; ++i) {
    state = (state * 1103515245 + 12345) >>> 0;
    Module.HEAPU8[input + i] = state >>> 24;
  }
  let sum = 0;
  for (let i = 0; i < count; ++i) sum += Module.HEAPU8[Module._web_paint() + (i % 1000)];
  if (sum < 0) console.log(sum);
}
process.exit(0);
