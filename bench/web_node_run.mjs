// The page's program side (the worker's half of ifsdrift.js) run by node, for
// counting its instructions: node web_node_run.mjs SITE FRAMES. Unpaced, with
// a clock that moves 0.2 ms at each reading, so that the program suspends
// at the same frames in every run however slowly it runs (under callgrind).
import { readFileSync } from "node:fs";
import vm from "node:vm";

const [site, framesText] = process.argv.slice(2);
const frames = Number(framesText);
if (!site || !(frames > 0)) throw new Error("usage: node web_node_run.mjs SITE FRAMES");

let now = 0;
performance.now = () => (now += 0.2);
// What the worker's script finds in a dedicated worker.
const listeners = new Set();
globalThis.self = globalThis;
globalThis.importScripts = () => {};
globalThis.location = { href: new URL("ifsdrift.js", `file://${site}/`).href };
globalThis.addEventListener = (type, listener) => listeners.add(listener);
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
process.exit(0);
