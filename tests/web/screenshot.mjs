// The README's picture of the page: seed 2024 stopped after 240 frames, in a
// 1000 x 720 window. The page is paced by display refreshes, so it is driven
// in real time until it stops; a one-line `chromium --screenshot` would show
// frame 1. Usage, from the source root after `make` and `make web`:
//   bash tests/web/run.sh "$PWD/build-web/site" build/hosts/ifsdrift-render/ifsdrift-render \
//     "$PWD/build/web-test" tests/web/screenshot.mjs "$PWD/docs/images/web-page.png"
import { serve, launch } from "./browser.mjs";

const [output] = process.argv.slice(2);
if (!output) {
  console.error("usage: screenshot.mjs OUTPUT.png (an absolute path)");
  process.exit(2);
}
const server = await serve(process.env.IFSDRIFT_SITE);
const browser = await launch();
try {
  const page = await browser.newPage({ viewport: { width: 1000, height: 720 } });
  await page.goto(`${server.url}?seed=2024&frames=240`);
  await page.waitForSelector('#screen[data-state="stopped"]', { timeout: 60_000 });
  const status = await page.textContent("#status");
  if (status !== "seed 2024, 240 frames: stopped") throw new Error(`the page says '${status}'`);
  // The screen itself, not the "Stopped after" overlay over it.
  await page.$eval("#overlay", (overlay) => { overlay.hidden = true; });
  await page.screenshot({ path: output });
  console.log(`${output}: ${status}`);
} finally {
  await browser.close();
  server.close();
}
