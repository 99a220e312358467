// What the page's browser tests share: where the page and the native programs are, a static file
// server of our own on loopback, Debian's Chromium started headless through puppeteer-core,
// files handed to the page as a user hands them, and the frames of a run natively and in the page.
//
// TESK_SITE is the page's folder (default build-web/site), TESK_NATIVE_BIN the native programs'
// (default build/bin), TESK_CHROMIUM the browser (default: chromium on the PATH).
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import zlib from 'node:zlib';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const site = path.resolve(process.env.TESK_SITE || path.join(root, 'build-web', 'site'));
export const nativeBin = path.resolve(process.env.TESK_NATIVE_BIN || path.join(root, 'build', 'bin'));

export const runSeconds = 120;  // the longest any one wait may take

// The programs' rows of the family table: name and the capacities of the vertex and face arrays.
export const family = fs.readFileSync(path.join(root, 'programs', 'family.txt'), 'utf8').split('\n')
                        .filter((l) => l.trim() && !l.startsWith('#')).map((l) => l.trim().split(/\s+/))
                        .map(([name, vertices, faces]) => ({name, vertices: +vertices, faces: +faces}));

let puppeteer;
try {
  puppeteer = (await import('puppeteer-core')).default;
} catch (e) {
  throw new Error(`puppeteer-core is not installed: run "npm ci" in ${root}/tests/web (./build.sh test does): ${e.message}`);
}

function chromiumPath() {
  if (process.env.TESK_CHROMIUM) return process.env.TESK_CHROMIUM;
  const found = spawnSync('sh', ['-c', 'command -v chromium'], {encoding: 'utf8'});
  if (found.status !== 0 || !found.stdout.trim())
    throw new Error('no chromium on the PATH: install Debian\'s chromium package (./build.sh installs it) or set TESK_CHROMIUM');
  return found.stdout.trim();
}

const types = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json',
               '.wasm': 'application/wasm', '.png': 'image/png'};

// Serves folder on a free loopback port, as a plain static host does: files only, no listings.
export function serve(folder) {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    const file = path.join(folder, name.endsWith('/') ? name + 'index.html' : name);
    if (!file.startsWith(folder + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, {'Content-Type': types[path.extname(file)] || 'application/octet-stream'});
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// Chromium, headless, with a profile of its own in profileFolder.
export function launchBrowser(profileFolder) {
  const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
                '--disable-sync', '--disable-quic'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return puppeteer.launch({executablePath: chromiumPath(), headless: true, userDataDir: profileFolder, args});
}

// What a test file's before() makes: a scratch folder named after prefix, the page served, and
// Chromium with a profile in the scratch folder; closeAll ends them, for after().
export async function openAll(prefix) {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  const server = await serve(site);
  const base = `http://127.0.0.1:${server.address().port}/`;
  const browser = await launchBrowser(fs.mkdtempSync(path.join(scratch, 'profile-')));
  return {scratch, server, base, browser};
}

export async function closeAll({scratch, server, browser} = {}) {
  if (browser) await browser.close();
  if (server) server.close();
  if (scratch) fs.rmSync(scratch, {recursive: true, force: true});
}

// Hands the files (paths) to the page as a user would: dropped on the picture, or picked with the
// "Your own scene: files" input.
export async function giveFiles(page, how, files) {
  if (how === 'picked') {
    await (await page.$('#scene-files')).uploadFile(...files);
    return;
  }
  const named = files.map((f) => ({name: path.basename(f), bytes: fs.readFileSync(f).toString('base64')}));
  await page.evaluate((list) => {
    const transfer = new DataTransfer();
    for (const f of list) transfer.items.add(new File([Uint8Array.from(atob(f.bytes), (c) => c.charCodeAt(0))], f.name));
    const target = document.getElementById('screen');
    for (const type of ['dragenter', 'dragover', 'drop'])
      target.dispatchEvent(new DragEvent(type, {dataTransfer: transfer, bubbles: true, cancelable: true}));
  }, named);
}

// ---- frames: the native programs' and the page's -----------------------------------------------

// Runs program in folder with TESK_KEYS=keys, capturing; returns its output and the frames' bytes.
export function nativeRun(program, folder, keys, scratch) {
  const capture = fs.mkdtempSync(path.join(scratch, program + '-'));
  const result = spawnSync(path.join(nativeBin, program), [], {
    cwd: folder,
    env: {...process.env, TESK_VIDEO: 'headless', TESK_KEYS: keys, TESK_CAPTURE: capture},
    stdio: ['ignore', 'pipe', 'pipe'],
    encoding: 'latin1',
    timeout: runSeconds * 1000,
  });
  if (result.error) throw result.error;
  const frames = fs.readdirSync(capture).filter((f) => /^\d{6}\.png$/.test(f)).sort()
                   .map((f) => fs.readFileSync(path.join(capture, f)));
  return {status: result.status, stdout: result.stdout, frames};
}

// The frames the page's run showed (window.teskRecordFrames set before it loaded), as PNG files.
export async function pageFrames(page) {
  const encoded = await page.evaluate(() => window.teskPage.run.frames.map((f) => {
    const png = window.teskPage.png(f);
    let text = '';
    for (let i = 0; i < png.length; i += 8192) text += String.fromCharCode(...png.subarray(i, i + 8192));
    return btoa(text);
  }));
  return encoded.map((b) => Buffer.from(b, 'base64'));
}

// {width, height, pixels (indices), palette (PLTE, 8-bit)} of an 8-bit indexed PNG with unfiltered rows, as
// the programs and the page write them.
export function readIndexedPng(bytes) {
  assert.ok(bytes.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])), 'a PNG');
  let width = 0, height = 0, palette = null;
  const data = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at), type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      assert.deepEqual([...body.subarray(8, 13)], [8, 3, 0, 0, 0], '8-bit indexed, not interlaced');
    } else if (type === 'PLTE') {
      palette = Buffer.from(body);
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const rows = zlib.inflateSync(Buffer.concat(data));
  const pixels = Buffer.alloc(width * height);
  for (let y = 0; y < height; y++) {
    assert.equal(rows[y * (width + 1)], 0, `row ${y} unfiltered`);
    rows.copy(pixels, y * width, y * (width + 1) + 1, (y + 1) * (width + 1));
  }
  return {width, height, pixels, palette};
}

export function assertSameFrames(web, native, what) {
  assert.ok(native.length > 1, `${what}: the native run captured ${native.length} frames`);
  assert.equal(web.length, native.length, `${what}: frames shown in the page and natively`);
  for (let i = 0; i < native.length; i++)
    assert.ok(web[i].equals(native[i]), `${what}: frame ${i + 1} differs from the native ${String(i + 1).padStart(6, '0')}.png`);
}
