// The page's paint (web_paint: four planes to colour indices to RGBA, the
// page thread's part of a refresh) run by node, for counting its
// instructions: node web_paint_run.mjs SITE PAINTS. The module is started
// as the worker would start it, one frame is run, then the paint is called
// PAINTS times on random planes.
import { readFileSync } from "node:fs";
import vm from "node:vm";

const [site, paintsText] = process.argv.slice(2);
const paints = Number(paintsText);
if (!site || !(paints > 0)) throw new Error("usage: node web_paint_run.mjs SITE PAINTS");

let now = 0;
performance.now = () => (now += 0.2);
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
    if (message.type === "ready") deliver({ type: "run", seed: 1234, keys: "", frames: 1, trace: false, unpaced: true, free: true });
    if (message.type === "end") resolve(message);
  };
});
vm.runInThisContext(readFileSync(`${site}/ifsdrift.js`, "utf8"), { filename: "ifsdrift.js" });
deliver({ type: "module", module: await WebAssembly.compile(readFileSync(`${site}/ifsdrift.wasm`)) });
await ended;
const input = Module._web_paint_input();
let state = 12345;
for (let i = 0; i < 4 * 38400; ++i) {
  state = (state * 1103515245 + 12345) >>> 0;
  Module.HEAPU8[input + i] = state >>> 24;
}
let sum = 0;
for (let i = 0; i < paints; ++i) sum += Module.HEAPU8[Module._web_paint() + (i % 1000)];
if (sum < 0) console.log(sum);
process.exit(0);
