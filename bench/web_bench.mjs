// The page's figures for make bench: an unpaced frame in Chromium against
// the native renderer's (same seed, same frames, measured in this run), and
// the CPU that Chromium's processes use at 60 frames a second.
import { execFileSync } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";
import { resolve } from "node:path";
import { serve, launch } from "./browser.mjs";

const site = resolve(process.env.IFSDRIFT_SITE), render = process.env.IFSDRIFT_RENDER;
const seed = 1234, frames = 3000, cpu_seconds = 10, pairs = 9;

function nativeMs() {
  const start = process.hrtime.bigint();
  execFileSync(render, ["--seed", String(seed), "--frames", String(frames)]);
  return Number(process.hrtime.bigint() - start) / 1e6;
}

// Processor time (user + system, in clock ticks) of a process and its descendants.
// Chromium's processes are this one's children (playwright starts them).
function ticks(root, self = true) {
  const children = new Map();
  const times = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "latin1");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      const parent = Number(fields[1]);
      times.set(Number(entry), Number(fields[11]) + Number(fields[12]));
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch { /* gone */ }
  }
  let total = 0;
  const stack = self ? [root] : [...(children.get(root) ?? [])];
  while (stack.length) {
    const pid = stack.pop();
    total += times.get(pid) ?? 0;
    stack.push(...(children.get(pid) ?? []));
  }
  return total;
}

const server = await serve(site);
const browser = await launch();
try {
  const page = await browser.newPage({ viewport: { width: 900, height: 760 } });
  const runs = [];
  async function pageRun() {
    await page.goto(`${server.url}?seed=${seed}&frames=${frames}&fps=0`);
    await page.waitForSelector('#screen[data-state="stopped"]', { timeout: 300_000 });
    const [web, drawing, suspended, refreshes] = await page.$eval("#screen", (e) =>
      [...[e.dataset.runMs, e.dataset.drawMs, e.dataset.suspendedMs].map(Number), e.dataset.refreshes]);
    return { web, drawing, suspended, refreshes };
  }
  // Native then page, then page then native, and so on, so that a change
  // in the machine's speed within a pair weighs on both orders alike.
  for (let i = 0; i < pairs; ++i) {
    let native, web;
    if (i % 2 === 0) { native = nativeMs(); web = await pageRun(); } else { web = await pageRun(); native = nativeMs(); }
    runs.push({ native, ...web });
  }
  const ratios = runs.map((run) => (run.web / run.native).toFixed(2));
  runs.sort((a, b) => a.web / a.native - b.web / b.native);
  const { native, web, drawing, suspended, refreshes } = runs[(pairs - 1) / 2];
  console.log(`unpaced, seed ${seed}, ${frames} frames (the median of ${pairs} pairs, native and page in turn, by ratio):`);
  console.log(`  native ifsdrift-render  ${(native / frames).toFixed(3)} ms a frame`);
  console.log(`  Chromium page           ${(web / frames).toFixed(3)} ms a frame`);
  console.log(`    the program running   ${((web - suspended) / frames).toFixed(3)} ms (${((web - suspended) / native).toFixed(2)}x native)`);
  console.log(`    suspended in its worker, taking the page's messages ${(suspended / frames).toFixed(3)} ms`);
  console.log(`  the page drawing the canvas, beside the program ${(drawing / frames).toFixed(3)} ms`);
  console.log(`  display refreshes that showed a new frame ${refreshes} (every run: ${runs.map((r) => r.refreshes).join(", ")})`);
  console.log(`  ratio (Chromium/native) ${(web / native).toFixed(2)}x (every pair, in turn: ${ratios.join(", ")})`);

  await page.goto(`${server.url}?seed=${seed}`);
  await page.waitForTimeout(2000);
  const tick_hz = Number(execFileSync("getconf", ["CLK_TCK"]).toString());
  const frame0 = await page.$eval("#status", (e) => Number(/frame (\d+)/.exec(e.textContent)[1]));
  const before = ticks(process.pid, false);
  const started = Date.now();
  await page.waitForTimeout(cpu_seconds * 1000);
  const used = (ticks(process.pid, false) - before) / tick_hz;
  const seconds = (Date.now() - started) / 1000;
  const frame1 = await page.$eval("#status", (e) => Number(/frame (\d+)/.exec(e.textContent)[1]));
  console.log(`paced (one frame per display refresh), ${seconds.toFixed(1)} s:`);
  console.log(`  frames a second          ${((frame1 - frame0) / seconds).toFixed(1)}`);
  console.log(`  CPU, all Chromium processes ${(100 * used / seconds).toFixed(1)}% of one core`);
} finally {
  await browser.close();
  server.close();
}
