// The page in a real browser: Debian's Chromium, headless, driven through puppeteer-core, loading
// the page from a static server of our own on loopback. The frames the page shows are compared
// byte for byte with the native programs' TESK_CAPTURE frames of the same key script.
//
//   node --test tests/web/browser_test.mjs
//
// TESK_SITE is the page's folder (default build-web/site), TESK_NATIVE_BIN the native programs'
// (default build/bin), TESK_CHROMIUM the browser (default: chromium on the PATH). With
// TESK_PAGE_SCREENSHOT=FILE the page is also saved as a picture there, as the README shows it.
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {execFileSync, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

let puppeteer;
try {
  puppeteer = (await import('puppeteer-core')).default;
} catch (e) {
  throw new Error(`puppeteer-core is not installed: run "npm ci" in ${root}/tests/web (./build.sh test does): ${e.message}`);
}
const site = path.resolve(process.env.TESK_SITE || path.join(root, 'build-web', 'site'));
const nativeBin = path.resolve(process.env.TESK_NATIVE_BIN || path.join(root, 'build', 'bin'));
const programs = fs.readFileSync(path.join(root, 'programs', 'family.txt'), 'utf8')
                   .split('\n').filter((l) => l.trim() && !l.startsWith('#')).map((l) => l.trim().split(/\s+/)[0]);

const runSeconds = 120;  // the longest any one wait may take

function chromiumPath() {
  if (process.env.TESK_CHROMIUM) return process.env.TESK_CHROMIUM;
  const found = spawnSync('sh', ['-c', 'command -v chromium'], {encoding: 'utf8'});
  if (found.status !== 0 || !found.stdout.trim())
    throw new Error('no chromium on the PATH: install Debian\'s chromium package (./build.sh installs it) or set TESK_CHROMIUM');
  return found.stdout.trim();
}

// ---- a static file server on a free loopback port ------------------------------------------------

const types = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json',
               '.wasm': 'application/wasm', '.png': 'image/png'};

function serve(folder) {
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

// ---- the native programs ---------------------------------------------------------------------

// Runs program in folder with TESK_KEYS=keys, capturing; returns its output and the frames' bytes.
function nativeRun(program, folder, keys, scratch) {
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

// ---- the page --------------------------------------------------------------------------------

let server, browser, base, scratch;

before(async () => {
  for (const p of programs) {
    if (!fs.existsSync(path.join(site, p + '.js')))
      throw new Error(`${site}/${p}.js is missing: build the page first (./build.sh web)`);
    if (!fs.existsSync(path.join(nativeBin, p))) throw new Error(`${nativeBin}/${p} is missing: build the programs first`);
  }
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tesk-browser-'));
  server = await serve(site);
  base = `http://127.0.0.1:${server.address().port}/`;
  const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
                '--disable-sync', '--disable-quic'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({
    executablePath: chromiumPath(),
    headless: true,
    userDataDir: fs.mkdtempSync(path.join(scratch, 'profile-')),
    args,
  });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  if (scratch) fs.rmSync(scratch, {recursive: true, force: true});
});

// A new page, recording every frame the program shows, its console errors kept for the message.
async function openPage(query) {
  const page = await browser.newPage();
  page.setDefaultTimeout(runSeconds * 1000);
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.evaluateOnNewDocument(() => { window.teskRecordFrames = true; });
  await page.setViewport({width: 1280, height: 860});
  await page.goto(base + query);
  return {page, errors};
}

async function waitForEnd(page) {
  await page.waitForFunction(() => window.teskPage.run && window.teskPage.run.state === 'ended');
  return page.evaluate(() => {
    const run = window.teskPage.run;
    return {exitStatus: run.exitStatus, stdout: run.stdout, stderr: run.stderr, framesShown: run.framesShown,
            message: document.getElementById('message').textContent,
            messageClass: document.getElementById('message').className};
  });
}

async function pageFrames(page) {
  const encoded = await page.evaluate(() => window.teskPage.run.frames.map((f) => {
    const png = window.teskPage.png(f);
    let text = '';
    for (let i = 0; i < png.length; i += 8192) text += String.fromCharCode(...png.subarray(i, i + 8192));
    return btoa(text);
  }));
  return encoded.map((b) => Buffer.from(b, 'base64'));
}

function assertSameFrames(web, native, what) {
  assert.ok(native.length > 1, `${what}: the native run captured ${native.length} frames`);
  assert.equal(web.length, native.length, `${what}: frames shown in the page and natively`);
  for (let i = 0; i < native.length; i++)
    assert.ok(web[i].equals(native[i]), `${what}: frame ${i + 1} differs from the native ${String(i + 1).padStart(6, '0')}.png`);
}

// Spins about all three axes and turns the lamp both ways, long enough for the object to turn
// through faces of equal depth, the lamp to pass behind it, and every pixel rule to be exercised.
const script = 'ffgghh' + '.'.repeat(12) + 'kkkk' + '.'.repeat(8) + 'llllll' + '.'.repeat(10) + ';;oo' + '.'.repeat(8) + 'a';

describe('each program in the page', () => {
  // A different bundled scene for each program, in the table's order.
  const scenes = ['torus', 'vase', 'knot', 'cube'];
  for (const [i, program] of programs.entries()) {
    const scene = scenes[i % scenes.length];
    test(`${program} in ${scene}: every frame equals the native capture, byte for byte`, async () => {
      const native = nativeRun(program, path.join(root, 'scenes', scene), script, scratch);
      assert.equal(native.status, 0, `native ${program}: ${native.stdout}`);
      const {page, errors} = await openPage(`?program=${program}&scene=${scene}&keys=${encodeURIComponent(script)}`);
      const end = await waitForEnd(page);
      assert.deepEqual(errors, []);
      assert.equal(end.exitStatus, 0, end.stdout + end.stderr);
      assert.match(end.message, /^Average frames per second: \d+\.\d{6}$/m, 'the report shown on the page');
      assert.equal(end.messageClass, 'report');
      assertSameFrames(await pageFrames(page), native.frames, program);
      if (program === programs[0] && process.env.TESK_PAGE_SCREENSHOT)
        await page.screenshot({path: process.env.TESK_PAGE_SCREENSHOT, fullPage: true});
      await page.close();
    });
  }
});

describe('the map view', () => {
  // The reference model's maps of a program (tests/model, which shares no code with it).
  function modelMaps(program) {
    const code = 'import sys; sys.path.insert(0, sys.argv[1]); import tesk_model as m\n' +
                 'for b in m.shading_maps(sys.argv[2]): sys.stdout.buffer.write(b)';
    const out = execFileSync('python3', ['-B', '-c', code, path.join(root, 'tests', 'model'), program],
                             {maxBuffer: 1 << 20});
    const maps = [];
    for (let at = 0; at < out.length; at += 65536) maps.push(out.subarray(at, at + 65536));
    return maps;
  }

  for (const program of programs) {
    test(`${program}: its shading maps, drawn in the palette, as the reference model builds them`, async () => {
      const {page, errors} = await openPage(`?program=${program}&scene=torus`);
      await page.waitForFunction(() => window.teskPage.run && window.teskPage.run.framesShown > 1);
      const shown = await page.evaluate(() => [...document.querySelectorAll('#map-list canvas')].map((c) => {
        const data = c.getContext('2d').getImageData(0, 0, 256, 256).data;
        return {which: Number(c.dataset.map), rgba: Array.from(data)};
      }));
      const bytes = await page.evaluate(() => window.teskPage.run.maps.map((m) => Array.from(m.bytes)));
      const want = modelMaps(program);
      assert.equal(shown.length, want.length, 'maps shown');
      // The scene's palette file, 8-bit bytes of which the programs take the upper six bits.
      const palette = fs.readFileSync(path.join(root, 'scenes', 'torus', 'gold.pal'));
      const widen = (c) => ((c >> 2) << 2) | ((c >> 2) >> 4);
      for (let m = 0; m < want.length; m++) {
        assert.ok(Buffer.from(bytes[m]).equals(want[m]), `map ${m + 1}: the program's bytes are the model's`);
        let wrong = 0;
        for (let i = 0; i < 256; i++)
          for (let j = 0; j < 256; j++) {
            const index = want[m][i * 256 + j], at = 4 * (j * 256 + i);
            for (let c = 0; c < 3; c++) if (shown[m].rgba[at + c] !== widen(palette[3 * index + c])) wrong++;
          }
        assert.equal(wrong, 0, `map ${m + 1}: pixels not in the palette's colour of the model's entry`);
      }
      if (!want.length)
        assert.match(await page.$eval('#map-list', (e) => e.textContent), /no shading map/);
      assert.deepEqual(errors, []);
      await page.close();
    });
  }
});

describe('a scene of ones own', () => {
  // Scenes that stop the program, each with the files picked; the page must show what the native
  // program prints for the same files.
  const torus = path.join(root, 'scenes', 'torus');
  const cases = [
    {name: 'a corrupt object', files: {'phong.cfg': '3DG1\nbad.3dg\ngradient.pic\ngold.pal\n',
                                       'bad.3dg': '3DG1\n3\n0 0 0\n1 0 nan\n'}, copies: ['gradient.pic', 'gold.pal']},
    {name: 'a picture that is not there', files: {'phong.cfg': '3DG1\ntorus.3dg\nmissing.pic\ngold.pal\n'},
     copies: ['torus.3dg', 'gold.pal']},
    {name: 'no phong.cfg', files: {}, copies: ['torus.3dg', 'gold.pal']},
  ];
  for (const c of cases) {
    test(`${c.name}: the page shows the program's own message`, async () => {
      const folder = fs.mkdtempSync(path.join(scratch, 'scene-'));
      for (const [name, text] of Object.entries(c.files)) fs.writeFileSync(path.join(folder, name), text);
      for (const name of c.copies) fs.copyFileSync(path.join(torus, name), path.join(folder, name));
      const native = nativeRun('tesk_env', folder, 'a', scratch);
      assert.equal(native.status, 1);

      const {page} = await openPage('?program=tesk_env&scene=torus&keys=a');
      await waitForEnd(page);
      const input = await page.$('#scene-files');
      await input.uploadFile(...fs.readdirSync(folder).map((f) => path.join(folder, f)));
      await page.waitForFunction(() => window.teskPage.run.scene === 'your files' && window.teskPage.run.state === 'ended');
      const end = await waitForEnd(page);
      assert.equal(end.exitStatus, 1);
      assert.equal(end.messageClass, 'error');
      assert.equal(end.message, native.stdout.replace(/\n+$/, ''));
      await page.close();
    });
  }

  test('a good scene picked as files runs as the bundled one does', async () => {
    const native = nativeRun('teskreal', torus, 'fgh....a', scratch);
    const {page} = await openPage('?program=teskreal&scene=cube&keys=' + encodeURIComponent('fgh....a'));
    await waitForEnd(page);
    const input = await page.$('#scene-files');
    await input.uploadFile(...fs.readdirSync(torus).map((f) => path.join(torus, f)));
    await page.waitForFunction(() => window.teskPage.run.scene === 'your files' && window.teskPage.run.state === 'ended');
    const end = await waitForEnd(page);
    assert.equal(end.exitStatus, 0, end.message);
    assertSameFrames(await pageFrames(page), native.frames, 'teskreal in the picked torus');
    await page.close();
  });
});

describe('the page itself', () => {
  test('the screenshot button downloads the frame shown, as the capture writes it', async () => {
    const keys = 'fgh' + '.'.repeat(20) + 'a';
    const native = nativeRun('teskenv2', path.join(root, 'scenes', 'sphere'), keys, scratch);
    const {page} = await openPage(`?program=teskenv2&scene=sphere&keys=${encodeURIComponent(keys)}`);
    await waitForEnd(page);
    const downloads = fs.mkdtempSync(path.join(scratch, 'downloads-'));
    const session = await page.createCDPSession();
    await session.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads});
    await page.click('#screenshot');
    const file = path.join(downloads, 'tesk-0001.png');
    const deadline = Date.now() + runSeconds * 1000;
    // The download is done when its file is there under its own name (Chromium writes a
    // .crdownload first and renames it).
    while (!fs.existsSync(file)) {
      assert.ok(Date.now() < deadline, 'no tesk-0001.png was downloaded');
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    const saved = fs.readFileSync(file);
    const shown = Buffer.from(await page.evaluate(() => Array.from(window.teskPage.png(window.teskPage.run.shown))));
    assert.ok(saved.equals(shown), 'the downloaded file is the frame on the screen');
    assert.ok(saved.equals(native.frames[native.frames.length - 1]), 'and the last frame the native program captured');
    await page.close();
  });

  test('frames come at 70 Hz by default, at least 69 a second over 5 s, as the window test measures it', async () => {
    const {page} = await openPage('?program=teskreal&scene=torus');
    await page.waitForFunction(() => window.teskPage.run && window.teskPage.run.framesShown > 10);
    // The time 350 frames take (5 s at 70 Hz), from the page's clock at each frame shown.
    const first = await page.evaluate(() => window.teskPage.run.framesShown);
    await page.waitForFunction((n) => window.teskPage.run.framesShown > n, {}, first + 350);
    const seconds = await page.evaluate((n) => {
      const frames = window.teskPage.run.frames;
      return (frames[n + 349].at - frames[n - 1].at) / 1000;
    }, first);
    const rate = 350 / seconds;
    assert.ok(rate >= 69, `${rate.toFixed(2)} frames a second`);
    assert.ok(rate <= 71, `${rate.toFixed(2)} frames a second: faster than the timer`);
    await page.close();
  });

  test('it opens at rest with the hint; one tap on Spin turns it, and the a key tapped ends it', async () => {
    const {page} = await openPage('?program=tesk_env&scene=torus');
    await page.setViewport({width: 800, height: 900, hasTouch: true, isMobile: true});
    await page.waitForFunction(() => window.teskPage.run && window.teskPage.run.framesShown > 5);
    assert.equal(await page.$eval('#hint', (e) => !e.hidden && e.offsetHeight > 0), true, 'the hint shows');
    const still = await page.evaluate(() => {
      const f = window.teskPage.run.frames;
      return f.slice(-4).every((x) => x.pixels.every((p, i) => p === f[f.length - 1].pixels[i]));
    });
    assert.ok(still, 'at rest before a key');
    await page.tap('#spin');
    assert.equal(await page.$eval('#hint', (e) => e.hidden), true, 'the hint is gone after the first key');
    const n = await page.evaluate(() => window.teskPage.run.framesShown);
    await page.waitForFunction((k) => window.teskPage.run.framesShown > k + 10, {}, n);
    const moving = await page.evaluate(() => {
      const f = window.teskPage.run.frames;
      return f[f.length - 1].pixels.some((p, i) => p !== f[f.length - 2].pixels[i]);
    });
    assert.ok(moving, 'spinning after the tap');
    await page.tap('#pad button[data-key="a"]');
    const end = await waitForEnd(page);
    assert.equal(end.exitStatus, 0);
    assert.match(end.message, /^Average frames per second: \d+\.\d{6}$/m);
    await page.close();
  });

  test('opened from a file, it says how to serve it', async () => {
    const page = await browser.newPage();
    await page.goto('file://' + path.join(site, 'index.html'));
    await page.waitForFunction(() => document.getElementById('message').textContent !== '');
    const message = await page.$eval('#message', (e) => e.textContent);
    assert.match(message, /python3 -m http\.server 8000 --bind 127\.0\.0\.1/);
    await page.close();
  });

  test('keys typed into the page reach the program, and a ends the run with the report', async () => {
    const {page} = await openPage('?program=tesk_env&scene=cube');
    await page.waitForFunction(() => window.teskPage.run && window.teskPage.run.framesShown > 2);
    await page.focus('#screen');
    await page.keyboard.type('fgA');  // A, in upper case, does nothing
    await page.waitForFunction(() => window.teskPage.run.keys.length === 0);
    assert.equal(await page.evaluate(() => window.teskPage.run.state), 'running');
    await page.keyboard.type('a');
    const end = await waitForEnd(page);
    assert.equal(end.exitStatus, 0);
    assert.match(end.message, /^Average frames per second: \d+\.\d{6}$/m);
    await page.close();
  });

  test('the button and Alt+Enter switch to fullscreen, Alt+Enter back', async () => {
    const {page} = await openPage('?program=tesk_env&scene=torus');
    await page.waitForFunction(() => window.teskPage.run && window.teskPage.run.framesShown > 0);
    const altEnter = async () => {
      await page.keyboard.down('Alt');
      await page.keyboard.press('Enter');
      await page.keyboard.up('Alt');
    };
    await page.click('#fullscreen');
    await page.waitForFunction(() => document.fullscreenElement === document.getElementById('stage'));
    await altEnter();
    await page.waitForFunction(() => document.fullscreenElement === null);
    await page.focus('#screen');
    await altEnter();
    await page.waitForFunction(() => document.fullscreenElement === document.getElementById('stage'));
    await altEnter();
    await page.waitForFunction(() => document.fullscreenElement === null);
    assert.equal(await page.evaluate(() => window.teskPage.run.state), 'running', 'Alt+Enter typed no key');
    await page.close();
  });
});
