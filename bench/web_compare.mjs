// Two or more builds of the site, the same unpaced run in each, taken in
// turn so that the machine's load falls on all alike; no native run, so the
// renderer's own spread stays out of it. The median page run of each:
//   SITES="{\"before\":\"$PWD/old-site\",\"after\":\"$PWD/build-web/site\"}" ROUNDS=9 \
//     bash tests/web/run.sh build-web/site build/hosts/ifsdrift-render/ifsdrift-render build/web-test bench/web_compare.mjs
import { serve, launch } from "./browser.mjs";

const sites = JSON.parse(process.env.SITES ?? "{}"), rounds = Number(process.env.ROUNDS ?? 7);
if (Object.keys(sites).length === 0) throw new Error("SITES: a JSON object of name: site folder");
const seed = 1234, frames = 3000;
const servers = {}, runs = {};
for (const [name, folder] of Object.entries(sites)) {
  servers[name] = await serve(folder);
  runs[name] = [];
}
const browser = await launch();
try {
  const page = await browser.newPage({ viewport: { width: 900, height: 760 } });
  for (let round = 0; round < rounds; ++round) {
    for (const name of Object.keys(sites)) {
      await page.goto(`${servers[name].url}?seed=${seed}&frames=${frames}&fps=0`);
      await page.waitForSelector('#screen[data-state="stopped"]', { timeout: 300_000 });
      runs[name].push(await page.$eval("#screen", (e) => Number(e.dataset.runMs)));
    }
  }
  console.log(`unpaced, seed ${seed}, ${frames} frames, ${rounds} rounds taken in turn:`);
  for (const [name, list] of Object.entries(runs)) {
    const median = [...list].sort((a, b) => a - b)[(list.length - 1) >> 1];
    console.log(`  ${name.padEnd(12)} median ${median.toFixed(0)} ms (${list.map((ms) => ms.toFixed(0)).join(", ")})`);
  }
} finally {
  await browser.close();
  for (const server of Object.values(servers)) server.close();
}
