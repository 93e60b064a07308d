// What the page tests and the benchmark share: a static server on 127.0.0.1,
// Debian's Chromium driven by playwright-core, and PNG screenshots decoded.
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { extname, join, normalize } from "node:path";
import { execFileSync } from "node:child_process";
import { inflateSync } from "node:zlib";
import { chromium } from "playwright-core";

const types = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm", ".png": "image/png",
  ".webmanifest": "application/manifest+json" };

// Serves one folder, nothing outside it, on a free port of 127.0.0.1.
export async function serve(folder) {
  let answering = true;
  // Paths whose requests fail as a network's do (the connection cut).
  const failing = new Set();
  // A URL as long as a browser takes (2 MB), not node's 16 KiB of headers.
  const server = createServer({ maxHeaderSize: 4 << 20 }, async (request, response) => {
    if (!answering) { request.socket.destroy(); return; }
    // The request's path taken whole: "//index.html" is a path here, not a host.
    const path = normalize(decodeURIComponent(new URL(`http://127.0.0.1${request.url}`).pathname));
    if (failing.has(path)) { request.socket.destroy(); return; }
    const file = join(folder, path.endsWith("/") ? path + "index.html" : path);
    if (!file.startsWith(folder)) { response.writeHead(403).end(); return; }
    try {
      const body = await readFile(file);
      response.writeHead(200, { "content-type": types[extname(file)] ?? "application/octet-stream" }).end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  // close() also drops the connections kept alive, so that nothing of it answers again.
  // fail("/ifsdrift.wasm") fails the requests of one path.
  // cutOff() fails every request but keeps the port, so that no other server
  // (another test run's site) can take it and answer the browser as this site:
  // a context set offline still lets the browser check for a new worker.
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () => { server.close(); server.closeAllConnections(); },
    cutOff: () => { answering = false; server.closeAllConnections(); },
    fail: (path) => { failing.add(path); server.closeAllConnections(); },
  };
}

// Chromium from CHROMIUM, or the one on PATH.
export function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ["chromium", "chromium-browser"]) {
    try { return execFileSync("sh", ["-c", `command -v ${name}`]).toString().trim(); } catch { /* next */ }
  }
  return null;
}

export async function launch() {
  return chromium.launch({
    executablePath: chromiumPath(),
    args: ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync", "--force-color-profile=srgb"],
  });
}

// A PNG as RGBA pixels: Chromium's screenshots (8-bit RGB or RGBA) and the
// renderer's frames (a palette of 1 to 8 bits).
export function decodePng(buffer) {
  let at = 8, width = 0, height = 0, depth = 0, type = 0, palette = null;
  const data = [];
  while (at < buffer.length) {
    const length = buffer.readUInt32BE(at), name = buffer.toString("latin1", at + 4, at + 8);
    const body = buffer.subarray(at + 8, at + 8 + length);
    if (name === "IHDR") {
      width = body.readUInt32BE(0); height = body.readUInt32BE(4); depth = body[8]; type = body[9];
      const known = type === 3 ? [1, 2, 4, 8].includes(depth) : (type === 2 || type === 6) && depth === 8;
      if (!known || body[12] !== 0) throw new Error("not an 8-bit RGB(A) or a palette PNG, not interlaced");
    } else if (name === "PLTE") palette = body;
    else if (name === "IDAT") data.push(body);
    at += 12 + length;
  }
  const channels = { 2: 3, 3: 1, 6: 4 }[type];
  const stride = Math.ceil(width * channels * depth / 8), step = Math.max(1, channels * depth / 8);
  const raw = inflateSync(Buffer.concat(data));
  const pixels = Buffer.alloc(width * height * 4), previous = Buffer.alloc(stride), row = Buffer.alloc(stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)], line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= step ? row[x - step] : 0, b = previous[x], c = x >= step ? previous[x - step] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const predictor = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      row[x] = (line[x] + predictor) & 0xff;
    }
    for (let x = 0; x < width; ++x) {
      const out = (y * width + x) * 4;
      if (type === 3) {
        const bit = x * depth, index = (row[bit >> 3] >> (8 - depth - (bit & 7))) & ((1 << depth) - 1);
        palette.copy(pixels, out, index * 3, index * 3 + 3);
        pixels[out + 3] = 255;
      } else {
        for (let k = 0; k < 3; ++k) pixels[out + k] = row[x * channels + k];
        pixels[out + 3] = channels === 4 ? row[x * 4 + 3] : 255;
      }
    }
    row.copy(previous);
  }
  return { width, height, pixels };
}
