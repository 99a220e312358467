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
import path from 'node:path';
import zlib from 'node:zlib';

import {assertSameFrames, closeAll, family, giveFiles, nativeBin, nativeRun, openAll, pageFrames, readIndexedPng, root, runSeconds, site}
  from './harness.mjs';

const programs = family.map((row) => row.name);

// ---- the native programs ---------------------------------------------------------------------

// tesk-record's PNG series of a run (--rate, --scale, --aspect as given), its files' bytes in order,
// from the run's first frame (--from 1), as the page records from the frame it starts at.
function recordSeries(program, folder, keys, options, scratch) {
  const out = path.join(fs.mkdtempSync(path.join(scratch, 'record-')), 'frames');
  const result = spawnSync(path.join(nativeBin, 'tesk-record'), [program, folder, out, '--keys', keys, '--from', '1', ...options], {
    stdio: ['ignore', 'pipe', 'pipe'], encoding: 'latin1', timeout: runSeconds * 1000});
  if (result.error) throw result.error;
  assert.equal(result.status, 0, `tesk-record: ${result.stderr}`);
  return fs.readdirSync(out).filter((f) => /^\d{6}\.png$/.test(f)).sort().map((f) => fs.readFileSync(path.join(out, f)));
}

// ---- reading the files: an indexed PNG, and an animated GIF frame by frame --------------------------


// GIF's LZW: codes of minimum size + 1 bits and up to 12, least significant bit first; the
// table grows by one entry a code after the first, and the code size with it.
function gifLzw(data, minimumSize, count) {
  const clear = 1 << minimumSize, end = clear + 1;
  const prefix = new Int32Array(4096), suffix = new Uint8Array(4096), length = new Int32Array(4096);
  for (let i = 0; i < clear; i++) [prefix[i], suffix[i], length[i]] = [-1, i, 1];
  const out = Buffer.alloc(count);
  let size = minimumSize + 1, next = end + 1, previous = -1, n = 0, bits = 0, bitCount = 0, at = 0;
  const firstOf = (code) => {
    while (prefix[code] >= 0) code = prefix[code];
    return suffix[code];
  };
  const put = (code) => {
    assert.ok(n + length[code] <= count, 'more pixels than the image holds');
    for (let c = code, i = n + length[code] - 1; c >= 0; c = prefix[c], i--) out[i] = suffix[c];
    n += length[code];
  };
  for (;;) {
    while (bitCount < size) {
      assert.ok(at < data.length, 'the image data ends without its end code');
      bits |= data[at++] << bitCount;
      bitCount += 8;
    }
    const code = bits & ((1 << size) - 1);
    bits >>>= size;
    bitCount -= size;
    if (code === clear) {
      [size, next, previous] = [minimumSize + 1, end + 1, -1];
      continue;
    }
    if (code === end) break;
    if (previous < 0) {
      assert.ok(code < clear, `code ${code} first after a clear code`);
      put(code);
    } else {
      assert.ok(code <= next, `code ${code} beyond the table's ${next}`);
      if (next < 4096) {
        [prefix[next], suffix[next], length[next]] = [previous, firstOf(code === next ? previous : code), length[previous] + 1];
        next++;
      }
      put(code);
      if (next === 1 << size && size < 12) size++;
    }
    previous = code;
  }
  assert.equal(n, count, 'pixels in the image');
  return out;
}

// The frames of an animation played at `rate` a second, as a viewer shows them: each image drawn over
// the ones before, its colour table with it, lasting its delay; frame j begins (j * 100 + rate / 2) /
// rate hundredths of a second in, rounded down. [{pixels, palette}], and the file's screen size.
function decodeGif(bytes, rate) {
  assert.equal(bytes.toString('latin1', 0, 6), 'GIF89a');
  let at = 6;
  const byte = () => bytes[at++];
  const word = () => {
    at += 2;
    return bytes[at - 2] | (bytes[at - 1] << 8);
  };
  const blocks = () => {
    const parts = [];
    for (let n = byte(); n > 0; n = byte()) {
      parts.push(bytes.subarray(at, at + n));
      at += n;
    }
    return Buffer.concat(parts);
  };
  const width = word(), height = word(), packed = byte();
  at += 2;
  let global = null;
  if (packed & 0x80) {
    global = bytes.subarray(at, at + 3 * (2 << (packed & 7)));
    at += global.length;
  }
  const screen = Buffer.alloc(width * height);
  const images = [];
  let delay = 0, loops = false;
  for (;;) {
    const introducer = byte();
    if (introducer === 0x3b) break;
    if (introducer === 0x21) {
      const label = byte(), body = blocks();
      if (label === 0xf9) {
        assert.equal((body[0] >> 2) & 7, 1, 'each image left for the next to be drawn over');
        delay = body[1] | (body[2] << 8);
      } else if (label === 0xff && body.toString('latin1', 0, 11) === 'NETSCAPE2.0') {
        loops = true;
      }
      continue;
    }
    assert.equal(introducer, 0x2c, `an image at byte ${at - 1}`);
    const x = word(), y = word(), w = word(), h = word(), flags = byte();
    assert.equal(flags & 0x40, 0, 'not interlaced');
    let table = global;
    if (flags & 0x80) {
      table = bytes.subarray(at, at + 3 * (2 << (flags & 7)));
      at += table.length;
    }
    assert.ok(table, 'a colour table for every image');
    assert.ok(x + w <= width && y + h <= height, 'the image within the screen');
    const minimumSize = byte();
    const indices = gifLzw(blocks(), minimumSize, w * h);
    for (let row = 0; row < h; row++) indices.copy(screen, (y + row) * width + x, row * w, (row + 1) * w);
    images.push({pixels: Buffer.from(screen), palette: Buffer.from(table), delay});
  }
  // Back to the frames of the rate: the images' delays end where frames begin.
  const startOf = (j) => Math.floor((j * 100 + Math.floor(rate / 2)) / rate);
  const frames = [];
  let time = 0;
  for (const image of images) {
    time += image.delay;
    assert.ok(image.delay > 0, 'no image without a delay');
    while (startOf(frames.length) < time) frames.push(image);
    assert.equal(startOf(frames.length), time, 'an image ends where a frame of the rate begins');
  }
  return {width, height, frames, images: images.length, loops};
}

// The page's own modules, imported here as the page imports them, for the tests of their parts
// alone. Through a data: URL, which Node.js always takes as a module: no package.json says so of
// the site's .js files.
const siteModule = (name) =>
  import('data:text/javascript;base64,' + fs.readFileSync(path.join(site, name)).toString('base64'));
const {grow, Writer} = await siteModule('gif.js');
const {Session, expandFrames, largestFrames, largestKeys} = await siteModule('link.js');

// ---- the page --------------------------------------------------------------------------------

let opened, browser, base, scratch;

before(async () => {
  for (const p of programs) {
    if (!fs.existsSync(path.join(site, p + '.js')))
      throw new Error(`${site}/${p}.js is missing: build the page first (./build.sh web)`);
    if (!fs.existsSync(path.join(nativeBin, p))) throw new Error(`${nativeBin}/${p} is missing: build the programs first`);
  }
  opened = await openAll('tesk-browser-');
  ({scratch, base, browser} = opened);
});

after(() => closeAll(opened));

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

describe('the rate shown under the picture', () => {
  test('the frames a second and what a frame costs the program, against two copies of 64000 bytes', async () => {
    const {page, errors} = await openPage('?program=teskreal&scene=torus&keys=fgh');
    await page.waitForFunction(() => /\u00b5s a frame/.test(document.getElementById('rate').textContent));
    const text = await page.$eval('#rate', (e) => e.textContent);
    const floorUs = await page.evaluate(() => window.teskPage.run.work.floor * 1000);
    const m = text.match(/^(\d+) fps, (\d+) \u00b5s a frame, (\d+) \u00d7 two 64000-byte copies$/);
    assert.ok(m, `the rate line: ${text}`);
    const [fps, us, times] = m.slice(1).map(Number);
    assert.ok(fps > 0, text);
    // A frame makes the two copies itself, and the programs' frames take far longer than 1 ms
    // nowhere: a unit mixed up would be off by 1000.
    assert.ok(us > 0 && us < 20000, text);
    assert.ok(floorUs > 0 && floorUs < us, `two copies: ${floorUs} us`);
    assert.ok(Math.abs(us / floorUs - times) <= Math.max(1, 0.05 * times), `${text}; two copies ${floorUs} us`);
    assert.deepEqual(errors, []);
    await page.close();
  });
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

  for (const how of ['picked', 'dropped']) {
    test(`a good scene ${how} as files runs as the bundled one does, from rest`, async () => {
      const {page} = await openPage('?program=teskreal&scene=cube&keys=' + encodeURIComponent('fgh....a'));
      await waitForEnd(page);
      await giveFiles(page, how, fs.readdirSync(torus).map((f) => path.join(torus, f)));
      await page.waitForFunction(() => window.teskPage.run.scene === 'your files' && window.teskPage.run.framesShown > 1);
      assert.equal(await page.evaluate(() => window.teskPage.run.script), '', 'at rest, not with the keys before');
      await page.focus('#screen');
      await page.keyboard.type('fgh');
      await page.waitForFunction(() => window.teskPage.run.keys.length === 0);
      await page.keyboard.type('a');
      const end = await waitForEnd(page);
      assert.equal(end.exitStatus, 0, end.message);
      const native = nativeRun('teskreal', torus, await page.evaluate(() => window.teskPage.run.played.text()), scratch);
      assertSameFrames(await pageFrames(page), native.frames, `teskreal in the ${how} torus`);
      await page.close();
    });
  }
});

describe('the GIF writer, on its own', () => {
  const frameOf = (png) => {
    const f = readIndexedPng(png);
    return {width: f.width, height: f.height, pixels: f.pixels, palette: Buffer.from(f.palette.map((c) => c >> 2))};
  };

  // tesk-record's choice of frames, put another way: output frame j shows the frame on the screen
  // j / rate seconds in, the native frame floor(j * 70 / rate) + 1.
  function chosen(frames, rate) {
    const out = [];
    for (let j = 0; Math.floor(j * 70 / rate) < frames.length; j++) out.push(frames[Math.floor(j * 70 / rate)]);
    return out;
  }

  const recordCases = [
    {program: 'tesk_env', scene: 'torus', keys: '......fgh' + '.'.repeat(30) + 'kk' + '.'.repeat(10) + 'a', rate: 35,
     options: []},
    {program: 'teskreal', scene: 'knot', keys: 'gh' + '.'.repeat(20) + 'a', rate: 70, scale: 2, aspect: true,
     options: ['--rate', '70', '--scale', '2', '--aspect']},
    {program: 'teskfake', scene: 'vase', keys: '...fff' + '.'.repeat(40) + 'a', rate: 13, aspect: true,
     options: ['--rate', '13', '--aspect']},
    {program: 'teskenv2', scene: 'cube', keys: 'h' + '.'.repeat(12) + 'a', rate: 7, scale: 5,
     options: ['--rate', '7', '--scale', '5']},
  ];
  for (const c of recordCases) {
    test(`fed the native frames of ${c.program} in ${c.scene} at ${c.rate} a second, scale ${c.scale || 1}` +
         `${c.aspect ? ', 4:3' : ''}, it writes tesk-record's file byte for byte`, () => {
      const folder = path.join(root, 'scenes', c.scene);
      const native = nativeRun(c.program, folder, c.keys, scratch);
      assert.equal(native.status, 0, native.stdout);
      const out = path.join(fs.mkdtempSync(path.join(scratch, 'gif-')), 'run.gif');
      const recorded = spawnSync(path.join(nativeBin, 'tesk-record'),
                                 [c.program, folder, out, '--keys', c.keys, '--from', '1', ...c.options],
                                 {stdio: ['ignore', 'pipe', 'pipe'], encoding: 'latin1', timeout: runSeconds * 1000});
      assert.equal(recorded.status, 0, recorded.stderr);
      const writer = new Writer(c.rate);
      for (const png of chosen(native.frames, c.rate)) writer.add(grow(frameOf(png), !!c.aspect, c.scale || 1));
      const written = Buffer.from(writer.finish());
      assert.ok(written.equals(fs.readFileSync(out)), `${written.length} bytes against tesk-record's ${fs.statSync(out).size}`);
    });
  }

  // Frames no scene shows: noise that fills the code table again and again, a palette that changes and
  // changes back, a frame repeated, a change of one pixel, and the smallest frames.
  let seed = 12345;
  const random = () => (seed = (seed * 1103515245 + 12345) >>> 0) >>> 8;
  const picture = (width, height, fill) => ({width, height, pixels: Buffer.from(Array.from({length: width * height}, fill))});
  const grey = Buffer.from(Array.from({length: 768}, (_, i) => (i / 3) >> 2));
  const red = Buffer.from(Array.from({length: 768}, (_, i) => (i % 3 === 0 ? 63 - ((i / 3) >> 2) : 0)));
  const noise = () => ({...picture(320, 200, () => random() & 255), palette: grey});
  const stripes = {...picture(320, 200, (_, i) => (i % 320) >> 2), palette: grey};
  const dotted = {...stripes, pixels: Buffer.from(stripes.pixels)};
  dotted.pixels[200 * 160 + 77] = 255;
  const writerCases = [
    {name: 'noise', rate: 35, frames: [noise(), noise(), noise()]},
    {name: 'a palette changed and changed back', rate: 70,
     frames: [stripes, {...stripes, palette: red}, {...dotted, palette: red}, dotted]},
    {name: 'a frame repeated, and one pixel changed', rate: 20, frames: [stripes, stripes, stripes, dotted, dotted, stripes]},
    {name: 'one pixel', rate: 1, frames: [{width: 1, height: 1, pixels: Buffer.from([9]), palette: grey},
                                          {width: 1, height: 1, pixels: Buffer.from([200]), palette: red}]},
    {name: 'one row', rate: 50, frames: [{...picture(2560, 1, (_, i) => i & 255), palette: grey}]},
  ];
  for (const c of writerCases) {
    test(`its file of ${c.name} decodes to the frames given, palettes and all`, () => {
      const writer = new Writer(c.rate);
      for (const f of c.frames) writer.add(f);
      const gif = decodeGif(Buffer.from(writer.finish()), c.rate);
      assert.equal(gif.loops, true, 'played in a loop');
      assert.equal(gif.frames.length, c.frames.length);
      for (const [i, f] of c.frames.entries()) {
        assert.ok(gif.frames[i].pixels.equals(f.pixels), `frame ${i + 1}'s indices`);
        assert.ok(gif.frames[i].palette.equals(Buffer.from(f.palette.map((v) => (v << 2) | (v >> 4)))), `frame ${i + 1}'s palette`);
      }
    });
  }

});

describe('the frames of a link, on their own', () => {
  let seed = 2024;
  const random = () => (seed = (seed * 1103515245 + 12345) >>> 0) >>> 8;
  // The compact form of a run whose frames took these keys, one character a frame ('.' for none).
  const formOf = (frames) => {
    const session = new Session();
    for (const key of frames) session.push(key === '\0' ? -1 : key.charCodeAt(0));
    return session;
  };
  // Keys the programs act on, others they leave alone, and frames without a key, in runs.
  const walk = (length) => Array.from({length}, () => {
    const r = random() % 16;
    return r < 11 ? 'frgthyk;ola'[r] : r < 13 ? 'x5 .'[random() % 4] : '.'.repeat(1 + random() % 300);
  }).join('');

  // frames: what the frames took; form: how the address writes them.
  const forms = [
    {frames: 'gh' + '.'.repeat(120) + 'ty' + '.'.repeat(30), form: 'gh.120ty.30'},
    {frames: '', form: ''},
    {frames: '.', form: '.'},
    {frames: 'f.g..h', form: 'f.g.2h'},
    {frames: 'xq5\r\t A\0', form: '.8', expanded: '.'.repeat(8)},
    {frames: 'f' + '7'.repeat(12) + 'k', form: 'f.12k', expanded: 'f' + '.'.repeat(12) + 'k'},
    {frames: walk(3000)},
  ];
  for (const c of forms) {
    const name = JSON.stringify(c.frames.length > 24 ? c.frames.slice(0, 24) + '...' : c.frames);
    test(`the frames ${name} are written compactly and read back to the same keys, frame for frame`, () => {
      const session = formOf(c.frames);
      if (c.form !== undefined) assert.equal(session.text(), c.form);
      const expanded = c.expanded ?? [...c.frames].map((k) => 'frgthyk;ola'.includes(k) ? k : '.').join('');
      assert.deepEqual(expandFrames(session.text()), {frames: expanded});
      assert.equal(session.frames, c.frames.length);
      assert.ok(session.fits());
    });
  }

  // What an address may not hold, each refused with its cause.
  const refusals = [
    {name: 'a count of one', form: 'f.1g', why: /the count "\.1" is not one it writes/},
    {name: 'a count with a leading zero', form: 'f.012', why: /"0" is not a key of the programs/},
    {name: 'a count of six digits', form: '.100000', why: /the count "\.100000" is not one it writes/},
    {name: 'a character no program acts on', form: 'fgx', why: /"x" is not a key of the programs/},
    {name: 'a character beyond ASCII', form: 'f\u00e9', why: /"\u00e9" is not a key of the programs/},
    {name: 'more frames than a link holds', form: 'f.42000', why: /more than the 42000 frames it may hold/},
    {name: 'frames past the bound in runs', form: '.30000f.20000', why: /more than the 42000 frames/},
    {name: 'more keys than a link holds', form: 'f'.repeat(10001), why: /10001 keys, more than the 10000 it may hold/},
    {name: 'a form longer than the most a link writes', form: '.'.repeat(70007), why: /70007 characters, more than the 70006/},
  ];
  for (const c of refusals) {
    test(`the compact form with ${c.name} is refused, saying why`, () => {
      const read = expandFrames(c.form);
      assert.equal(read.frames, undefined);
      assert.match(read.why, c.why);
    });
  }

  test('the most a link holds is read, and the session that reaches it fits; one frame or key more does not', () => {
    assert.equal(expandFrames('f.41999').frames.length, largestFrames);
    assert.equal(expandFrames('f'.repeat(largestKeys)).frames.length, largestKeys);
    const frames = formOf('f'.repeat(largestKeys));
    assert.ok(frames.fits());
    frames.push(-1);
    assert.ok(frames.fits(), 'a frame without a key adds no key');
    frames.push('f'.charCodeAt(0));
    assert.ok(!frames.fits());
    const quiet = formOf('.'.repeat(largestFrames));
    assert.ok(quiet.fits());
    quiet.push(-1);
    assert.ok(!quiet.fits());
  });
});

describe('the address', () => {
  const addressOf = (page) => page.evaluate(() => {
    const params = new URL(location.href).searchParams;
    return Object.fromEntries(['program', 'scene', 'own', 'keys', 'frames', 'hold'].map((n) => [n, params.get(n)]));
  });
  // The address once it is written: the keys delivered, no rewrite waiting for its time.
  const settledAddress = async (page) => {
    await page.waitForFunction(() => window.teskPage.run.keys.length === 0 && !window.teskPage.link.pending());
    return addressOf(page);
  };
  const played = (page) => page.evaluate(() => window.teskPage.run.played.text());
  const framesShown = (page) => page.evaluate(() => window.teskPage.run.framesShown);
  // Held: the program waits in a retrace the page does not end.
  const waitHeld = (page) => page.waitForFunction(() => window.teskPage.run && window.teskPage.run.caughtUp &&
                                                        window.teskPage.run.release !== null);
  const shownPng = async (page) => Buffer.from(await page.evaluate(() => Array.from(window.teskPage.png(window.teskPage.run.shown))));

  test('a link made after gh, a wait and ty, held still: it reopens held on the same frame, byte for byte, and once ' +
       'let go takes keys; every frame is the native one of the same keys', async () => {
    const first = await openPage('?program=teskreal&scene=vase');
    await first.page.waitForFunction(() => window.teskPage.run && window.teskPage.run.framesShown > 2);
    await first.page.focus('#screen');
    await first.page.keyboard.type('gh');
    const afterGh = await framesShown(first.page);
    await first.page.waitForFunction((n) => window.teskPage.run.framesShown > n + 40, {}, afterGh);
    await first.page.keyboard.type('ty');
    const afterTy = await framesShown(first.page);
    await first.page.waitForFunction((n) => window.teskPage.run.framesShown > n + 20, {}, afterTy);
    await first.page.keyboard.press('Space');  // holds still, the page's key
    await waitHeld(first.page);
    const address = await settledAddress(first.page);
    const made = await first.page.evaluate(() => ({form: window.teskPage.run.session.text(), link: location.href}));
    assert.match(made.form, /^\.\d*gh\.\d+ty\.\d+$/, 'every frame, the runs without a key counted');
    assert.deepEqual(address, {program: 'teskreal', scene: 'vase', own: null, keys: null, frames: made.form, hold: '1'});
    assert.equal(await first.page.$eval('#hold', (e) => e.getAttribute('aria-pressed')), 'true');
    const still = await shownPng(first.page);
    await first.page.close();

    const {page, errors} = await openPage(made.link.slice(base.length));
    await waitHeld(page);
    assert.ok((await shownPng(page)).equals(still), 'the frame the link was made on');
    assert.equal(await page.evaluate(() => window.teskPage.run.session.text()), made.form);
    assert.equal(await page.evaluate(() => location.href), made.link, 'the address is the link');
    // Held, a key waits; let go, it is taken.
    await page.focus('#screen');
    await page.keyboard.type('f');
    assert.deepEqual(await page.evaluate(() => [window.teskPage.run.keys.length, window.teskPage.run.session.text()]),
                     [1, made.form], 'no frame while held');
    await page.click('#hold');
    await page.waitForFunction(() => window.teskPage.run.keys.length === 0);
    assert.equal((await settledAddress(page)).hold, null, 'let go, the address says so');
    await page.focus('#screen');
    await page.keyboard.type('a');
    const end = await waitForEnd(page);
    assert.deepEqual(errors, []);
    assert.equal(end.exitStatus, 0);
    const keys = await played(page);
    assert.ok(keys.startsWith(expandFrames(made.form).frames), 'the link\'s frames first');
    assert.match(keys.slice(expandFrames(made.form).frames.length), /^\.*f\.*a$/, 'then the typed keys');
    const native = nativeRun('teskreal', path.join(root, 'scenes', 'vase'), keys, scratch);
    assertSameFrames(await pageFrames(page), native.frames, 'the link opened');
    await page.close();
  });

  test('a link whose frames end the run opens on its end: the last frame, the report, the address the link', async () => {
    const frames = 'fgh.30k.5a';
    const {page, errors} = await openPage(`?program=teskenv2&scene=knot&frames=${encodeURIComponent(frames)}`);
    const end = await waitForEnd(page);
    assert.equal(end.exitStatus, 0);
    assert.match(end.message, /^Average frames per second: \d/m);
    assert.equal((await addressOf(page)).frames, frames);
    const native = nativeRun('teskenv2', path.join(root, 'scenes', 'knot'), expandFrames(frames).frames, scratch);
    assertSameFrames(await pageFrames(page), native.frames, 'the link played unseen');
    assert.ok((await shownPng(page)).equals(native.frames.at(-1)), 'the last frame on the screen');
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('Run again begins the run as the one before began: a link\'s frames played again, held on the same frame; ' +
       'after another scene is chosen, at rest', async () => {
    const {page, errors} = await openPage('?program=tesk_env&scene=cube&frames=fg.10k&hold=1');
    await waitHeld(page);
    const still = await shownPng(page);
    await page.evaluate(() => { window.before = window.teskPage.run; });
    await page.click('#restart');
    await page.waitForFunction(() => window.teskPage.run !== window.before);
    await waitHeld(page);
    assert.deepEqual(await page.evaluate(() => [window.teskPage.run.session.text(), window.before.state]), ['fg.10k', 'ended']);
    assert.ok((await shownPng(page)).equals(still), 'the same frame');
    await page.select('#scene', 'torus');
    await page.waitForFunction(() => window.teskPage.run.scene === 'torus' && window.teskPage.run.framesShown > 1);
    await page.focus('#screen');
    await page.keyboard.type('f');
    await page.waitForFunction(() => window.teskPage.run.keys.length === 0);
    await page.click('#restart');
    await page.waitForFunction(() => window.teskPage.run.scene === 'torus' && window.teskPage.run.session.frames > 0 &&
                                     window.teskPage.run.session.keys === 0 && !window.teskPage.run.held);
    assert.equal(await page.evaluate(() => window.teskPage.run.script), '', 'at rest');
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('a link of the older form, keys one a frame, plays them as they are shown; the address then holds every ' +
       'frame, and follows a key typed', async () => {
    const {page, errors} = await openPage('?program=teskfake&scene=knot&keys=fgko');
    await page.waitForFunction(() => window.teskPage.run && window.teskPage.run.scriptAt === 4);
    assert.equal(await page.evaluate(() => window.teskPage.run.fastUntil), 0, 'shown, not played unseen');
    assert.match((await settledAddress(page)).frames, /^fgko(\.\d*)?$/);
    await page.focus('#screen');
    await page.keyboard.type('h');
    const address = await settledAddress(page);
    assert.match(address.frames, /^fgko(\.\d*)?h(\.\d*)?$/, 'the address follows the key typed');
    assert.equal(address.keys, null);
    assert.equal(await page.evaluate(() => window.teskPage.run.state), 'running');
    await page.keyboard.type('a');
    await waitForEnd(page);
    assert.deepEqual(errors, []);
    const keys = await played(page);
    assert.match(keys, /^fgko\.*h\.*a$/);
    assertSameFrames(await pageFrames(page), nativeRun('teskfake', path.join(root, 'scenes', 'knot'), keys, scratch).frames,
                     'the older link');
    await page.close();
  });

  test('keys typed while a link\'s keys are played wait for them: the frames stay those of the link\'s keys', async () => {
    const keys = 'fg' + '.'.repeat(40) + 'h' + '.'.repeat(40) + 'a';
    const {page} = await openPage(`?program=tesk_env&scene=vase&keys=${encodeURIComponent(keys)}`);
    await page.waitForFunction(() => window.teskPage.run && window.teskPage.run.framesShown > 0);
    await page.focus('#screen');
    await page.keyboard.type('kkyy');
    assert.ok(await page.evaluate(() => window.teskPage.run.scriptAt < 60), 'typed while the link\'s keys were played');
    await waitForEnd(page);
    assert.equal(await page.evaluate(() => window.teskPage.run.played.text()), keys);
    assertSameFrames(await pageFrames(page), nativeRun('tesk_env', path.join(root, 'scenes', 'vase'), keys, scratch).frames,
                     'tesk_env in vase, keys typed over the link\'s');
    await page.close();
  });

  test('another scene or program, and files picked, start at rest; a link to a scene of one\'s own, opened, asks ' +
       'on the picture for the model and plays the link\'s frames in what is given there', async () => {
    const {page} = await openPage('?program=tesk_env&scene=torus&keys=fg');
    await page.waitForFunction(() => window.teskPage.run && window.teskPage.run.scriptAt === 2);
    assert.match((await settledAddress(page)).frames, /^fg/);
    await page.select('#scene', 'cube');
    await page.waitForFunction(() => window.teskPage.run.scene === 'cube');
    assert.match((await settledAddress(page)).frames ?? '', /^(\.\d*)?$/, 'at rest');
    assert.equal(await page.evaluate(() => window.teskPage.run.script), '');
    await page.select('#program', 'teskreal');
    await page.waitForFunction(() => window.teskPage.run.program === 'teskreal' && window.teskPage.run.framesShown > 1);
    await page.focus('#screen');
    await page.keyboard.type('t');
    const typed = await settledAddress(page);
    assert.deepEqual([typed.program, typed.scene, typed.own], ['teskreal', 'cube', null]);
    assert.match(typed.frames, /^(\.\d*)?t(\.\d*)?$/);

    // With a file of noise beside them, more than a link's fragment holds once packed.
    const torus = path.join(root, 'scenes', 'torus');
    const noise = path.join(fs.mkdtempSync(path.join(scratch, 'noise-')), 'noise.bin');
    let x = 2463534242;  // xorshift32: bytes that do not deflate
    fs.writeFileSync(noise, Buffer.from(Array.from({length: 256 * 1024}, () => {
      x ^= x << 13; x ^= x >>> 17; x ^= x << 5;
      return (x >>> 0) & 255;
    })));
    const files = [...fs.readdirSync(torus).map((f) => path.join(torus, f)), noise];
    await (await page.$('#scene-files')).uploadFile(...files);
    await page.waitForFunction(() => window.teskPage.run.scene === 'your files' && window.teskPage.run.framesShown > 1);
    assert.equal(await page.evaluate(() => window.teskPage.run.script), '', 'files picked start at rest');
    await page.focus('#screen');
    await page.keyboard.type('h');
    const own = await settledAddress(page);
    assert.deepEqual([own.program, own.scene, own.own], ['teskreal', null, '1']);
    assert.match(own.frames, /^(\.\d*)?h(\.\d*)?$/);
    assert.match(await page.$eval('#link-note', (e) => e.textContent),
                 /Your own scene is too large for a link \(\d+ characters, packed, more than the 262144 it holds\): whoever opens the link is asked for the model\. Download this scene gives it as one file\./);
    const made = await page.evaluate(() => location.href);
    assert.ok(!made.includes('#'), 'no fragment');
    await page.close();

    const opened = await openPage(made.slice(base.length));
    await opened.page.waitForFunction(() => /waiting for your model/.test(document.getElementById('state').textContent));
    assert.equal(await opened.page.evaluate(() => window.teskPage.run), null, 'nothing runs without the model');
    // On the picture, the request and its input above the fold.
    const ask = await opened.page.evaluate(() => {
      const stage = document.getElementById('stage').getBoundingClientRect();
      const boxes = ['#ask p', '#ask-files'].map((q) => document.querySelector(q).getBoundingClientRect());
      return {hidden: document.getElementById('ask').hidden, text: document.getElementById('ask').textContent,
              onPicture: boxes.every((b) => b.top >= stage.top && b.bottom <= stage.bottom && b.width > 0),
              aboveFold: boxes.every((b) => b.bottom <= innerHeight)};
    });
    assert.deepEqual([ask.hidden, ask.onPicture, ask.aboveFold], [false, true, true], 'asked on the picture, above the fold');
    assert.match(ask.text, /model of its maker's own/);
    await (await opened.page.$('#ask-files')).uploadFile(...files);
    await opened.page.waitForFunction(() => window.teskPage.run && window.teskPage.run.caughtUp);
    assert.deepEqual(await opened.page.evaluate(() => [window.teskPage.run.program, window.teskPage.run.scene,
                                                        window.teskPage.run.script, document.getElementById('ask').hidden]),
                     ['teskreal', 'your files', expandFrames(own.frames).frames, true]);
    await opened.page.close();
  });

  // A run longer than a link holds: the address keeps the last frames it can hold, which open, and
  // says so.
  const bounds = [
    {name: 'keys', frames: 'f'.repeat(10000), kept: /^f{10000}(\.\d*)?$/, note: /The run is 10001 keys, more than the 10000 a link holds: the address keeps its last frames within them\./},
    {name: 'frames', frames: 'f.41999', kept: /^f\.41999$/, note: /The run is 42001 frames, more than the 42000 a link holds: the address keeps its last frames within them\./},
  ];
  for (const c of bounds) {
    test(`a link of the most ${c.name} a link holds and one more: the address keeps it, says so, and opens`, async () => {
      const query = `?program=tesk_env&scene=torus&frames=${c.frames}`;
      const {page, errors} = await openPage(query);
      // While its frames are played unseen, the page says how far, and the address stays the link.
      await page.waitForFunction(() => /: playing the link's frames, \d+ of \d+$/.test(document.getElementById('state').textContent),
                                 {polling: 10});
      assert.deepEqual(await page.evaluate(() => [window.teskPage.run.caughtUp, location.search]), [false, query]);
      await page.waitForFunction(() => window.teskPage.run && window.teskPage.run.caughtUp);
      await page.focus('#screen');
      await page.keyboard.type('f');
      await page.waitForFunction(() => window.teskPage.run.keys.length === 0);
      const kept = await settledAddress(page);
      assert.ok(c.kept.test(kept.frames), 'the address keeps the frames before');
      assert.match(await page.$eval('#link-note', (e) => e.textContent), c.note);
      const link = await page.evaluate(() => location.href);
      await page.click('#copy-link');
      await page.waitForFunction(() => /^The (link is copied|page may not copy)/.test(document.getElementById('link-note').textContent));
      assert.match(await page.$eval('#link-note', (e) => e.textContent), /The run is \d+ (keys|frames), more than the \d+ a link holds: it holds the last frames within them\.$/);
      assert.deepEqual(errors, []);
      await page.close();

      const opened = await openPage(link.slice(base.length));
      await opened.page.waitForFunction(() => window.teskPage.run && window.teskPage.run.caughtUp);
      assert.equal(await opened.page.$eval('#address-note', (e) => e.textContent), '', 'no note of frames refused');
      assert.ok(await opened.page.evaluate((frames) => window.teskPage.run.script === frames, expandFrames(kept.frames).frames),
                'the kept frames played');
      await opened.page.close();
    });
  }

  // Whatever the address holds: a bad value is refused with a note, shown as text, and the rest is taken.
  const refused = [
    {name: 'a program the page has not, written as HTML',
     query: '?program=%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E&scene=vase&keys=g',
     note: /names no program of the page \("<img src=x/, program: 'tesk_env', scene: 'vase', script: 'g'},
    {name: 'a scene outside the scenes', query: '?program=teskenv2&scene=..%2F..%2Fetc&keys=h',
     note: /names no scene of the page \("\.\.\/\.\.\/etc"\): torus instead/, program: 'teskenv2', scene: 'torus', script: 'h'},
    {name: 'keys beyond ASCII', query: '?program=teskreal&scene=cube&keys=f%C3%A9',
     note: /keys were not typed: they are the printable ASCII/, program: 'teskreal', scene: 'cube', script: ''},
    {name: 'more keys than the page takes', query: '?scene=knot&keys=' + '.'.repeat(10001),
     note: /10001 of them, more than the 10000/, program: 'tesk_env', scene: 'knot', script: ''},
    {name: 'a scene named as a property of every object, keys written as HTML', query: '?scene=toString&keys=%3Cb%3E',
     note: /names no scene of the page \("toString"\)/, program: 'tesk_env', scene: 'torus', script: '<b>'},
    {name: 'frames holding a character written as HTML', query: '?program=teskenv2&scene=cube&frames=fg%3Cb%3E&hold=1',
     note: /frames were not played: "<" is not a key of the programs/, program: 'teskenv2', scene: 'cube', script: ''},
    {name: 'frames past the most a link holds', query: '?scene=knot&frames=f.99999',
     note: /frames were not played: more than the 42000 frames it may hold/, program: 'tesk_env', scene: 'knot', script: ''},
  ];
  for (const c of refused) {
    test(`the address with ${c.name}: refused with a note, the rest taken`, async () => {
      const {page, errors} = await openPage(c.query);
      await page.waitForFunction(() => window.teskPage.run && window.teskPage.run.framesShown > 0);
      assert.match(await page.$eval('#address-note', (e) => e.textContent), c.note);
      assert.deepEqual(await page.evaluate(() => [window.teskPage.run.program, window.teskPage.run.scene, window.teskPage.run.script,
                                                  window.teskPage.run.held]),
                       [c.program, c.scene, c.script, false]);
      assert.equal(await page.evaluate(() => document.querySelectorAll('img, b').length), 0, 'nothing of it made HTML');
      assert.deepEqual(errors, []);
      await page.close();
    });
  }

  // A scene of one's own after the #: packed as the page packs it (web/site/scene_link.js), deflated,
  // base64url. A bad one is refused with its cause, and the page asks for the model instead.
  const packed = (files) => Buffer.concat([Buffer.from('tesk scene 1\n'), ...files.map(([name, bytes, size]) => {
    const head = Buffer.alloc(1 + Buffer.byteLength(name) + 4);
    head[0] = Buffer.byteLength(name);
    head.write(name, 1);
    head.writeUInt32LE(size ?? bytes.length, 1 + Buffer.byteLength(name));
    return Buffer.concat([head, bytes]);
  })]);
  const fragmentOf = (bytes) => zlib.deflateSync(bytes).toString('base64url');
  const badScenes = [
    {name: 'characters outside base64url', fragment: 'ab!d', why: /it is not base64url/},
    {name: 'a length base64 never has', fragment: 'abcde', why: /it is not base64url/},
    {name: 'bytes that are not deflated', fragment: Buffer.from('not deflated at all').toString('base64url'),
     why: /it is not deflated data, or it is cut short/},
    {name: 'deflated data cut short', fragment: fragmentOf(packed([['phong.cfg', Buffer.alloc(5000, 7)]])).slice(0, 20),
     why: /it is not deflated data, or it is cut short/},
    {name: 'deflated bytes that are no scene', fragment: fragmentOf(Buffer.from('hello')), why: /does not hold a scene's files/},
    {name: 'a file named with a folder', fragment: fragmentOf(packed([['../phong.cfg', Buffer.from('3DG1\n')]])),
     why: /"\.\.\/phong\.cfg" is not a file's name/},
    {name: 'a file longer than what follows', fragment: fragmentOf(packed([['phong.cfg', Buffer.from('3DG1\n'), 1000]])),
     why: /"phong\.cfg" is cut short/},
    {name: 'a file twice', fragment: fragmentOf(packed([['a.pal', Buffer.alloc(3)], ['a.pal', Buffer.alloc(3)]])),
     why: /it holds "a\.pal" twice/},
    {name: 'no files', fragment: fragmentOf(packed([])), why: /it holds no files/},
    {name: 'files that inflate past 64 MiB', fragment: fragmentOf(packed([['big.pic', Buffer.alloc(65 * 1024 * 1024)]])),
     why: /its files come to more than the 67108864 bytes the page reads/},
    {name: 'more characters than a link holds', fragment: 'A'.repeat(256 * 1024 + 4),
     why: /262148 characters, more than the 262144 a link holds/},
  ];
  for (const c of badScenes) {
    test(`a link's scene of ${c.name}: refused with its cause, the model asked for`, async () => {
      const {page, errors} = await openPage(`?program=teskfake&own=1&frames=fg#scene=${c.fragment}`);
      await page.waitForFunction(() => /waiting for your model/.test(document.getElementById('state').textContent));
      assert.match(await page.$eval('#address-note', (e) => e.textContent), /^The address's scene was not read: /);
      assert.match(await page.$eval('#address-note', (e) => e.textContent), c.why);
      assert.deepEqual(await page.evaluate(() => [window.teskPage.run, document.getElementById('ask').hidden]), [null, false]);
      assert.deepEqual(errors, []);
      await page.close();
    });
  }

  // Copy link: the clipboard where the page may write it; where it may not, the link selected.
  const copyCases = [
    {name: 'to the clipboard', clipboard: true},
    {name: 'without a clipboard, the link shown selected', clipboard: false},
  ];
  for (const c of copyCases) {
    test(`Copy link, ${c.name}, with the keys typed and Hold still clicked just before`, async () => {
      const page = await browser.newPage();
      page.setDefaultTimeout(runSeconds * 1000);
      if (c.clipboard) {
        await browser.defaultBrowserContext().overridePermissions(base, ['clipboard-read', 'clipboard-write',
                                                                         'clipboard-sanitized-write']);
      } else {
        await page.evaluateOnNewDocument(() => Object.defineProperty(Navigator.prototype, 'clipboard', {get: () => undefined}));
      }
      await page.goto(base + '?program=teskenv2&scene=sphere');
      await page.waitForFunction(() => window.teskPage.run && window.teskPage.run.framesShown > 1);
      await page.focus('#screen');
      await page.keyboard.type('ff;');
      await page.waitForFunction(() => window.teskPage.run.keys.length === 0);
      await page.click('#hold');
      await waitHeld(page);
      await page.click('#copy-link');
      const url = new URL(base);
      url.searchParams.set('program', 'teskenv2');
      url.searchParams.set('scene', 'sphere');
      url.searchParams.set('frames', await page.evaluate(() => window.teskPage.run.session.text()));
      url.searchParams.set('hold', '1');
      const expected = url.href;
      assert.match(expected, /&frames=\.\d*f\.?\d*f\.?\d*%3B(\.\d*)?&hold=1$/);
      await page.waitForFunction(() => document.getElementById('link-note').textContent !== '');
      if (c.clipboard) {
        assert.equal(await page.evaluate(() => navigator.clipboard.readText()), expected);
        assert.match(await page.$eval('#link-note', (e) => e.textContent), /copied/);
      } else {
        const field = await page.$eval('#link-text', (e) => ({hidden: e.hidden, value: e.value, focused: document.activeElement === e,
                                                              from: e.selectionStart, to: e.selectionEnd}));
        assert.deepEqual(field, {hidden: false, value: expected, focused: true, from: 0, to: expected.length});
      }
      await page.close();
    });
  }
});

describe('the pixel inspector', () => {
  // The native program's story of pixel (x, y) in frame k, after the keys the page's run played.
  function nativeStory(program, keys, k, x, y) {
    const folder = fs.mkdtempSync(path.join(scratch, 'inspect-'));
    fs.cpSync(path.join(root, 'scenes', 'torus'), folder, {recursive: true});
    const result = spawnSync(path.join(nativeBin, program), [], {
      cwd: folder,
      env: {...process.env, TESK_VIDEO: 'headless', TESK_KEYS: keys + 'a', TESK_INSPECT: `${x},${y}`},
      stdio: ['ignore', 'pipe', 'pipe'], encoding: 'latin1', timeout: runSeconds * 1000});
    if (result.error) throw result.error;
    assert.equal(result.status, 0, result.stderr);
    const line = result.stderr.split('\n').find((l) => l.startsWith(`inspect frame=${k} `));
    assert.ok(line, `native ${program}: no story of frame ${k} in ${result.stderr.slice(0, 300)}`);
    return line.slice('inspect '.length);
  }

  // Spinning, with the lamp turned a little; one pixel hovered, one tapped.
  const pixels = [{x: 110, y: 100, how: 'hovered'}, {x: 3, y: 3, how: 'tapped'}];
  for (const program of programs) {
    test(`${program}: a pixel hovered and one tapped show the program's own story, the native one of that frame`,
         async () => {
      const {page, errors} = await openPage(`?program=${program}&scene=torus&keys=fghkk`);
      await page.waitForFunction(() => window.teskPage.run && window.teskPage.run.framesShown > 1);
      const box = await page.$eval('#screen', (c) => {
        const r = c.getBoundingClientRect();
        return {left: r.left, top: r.top, width: r.width, height: r.height};
      });
      for (const {x, y, how} of pixels) {
        const px = box.left + (x + 0.5) * box.width / 320, py = box.top + (y + 0.5) * box.height / 200;
        if (how === 'hovered') await page.mouse.move(px, py);
        else await page.mouse.click(px, py);
        // The story of a frame on the screen, for this pixel.
        await page.waitForFunction((x, y) => {
          const t = window.teskPage.run.inspected;
          return t && t.includes(` x=${x} y=${y} `);
        }, {}, x, y);
        const seen = await page.evaluate(() => {
          const run = window.teskPage.run;
          const text = run.inspected, k = Number(/^frame=(\d+)/.exec(text)[1]);
          return {text, k, keys: String.fromCharCode(...run.played.bytes.slice(0, run.played.length)),
                  pixels: Array.from(run.frames[k - 1].pixels),
                  rows: [...document.querySelectorAll('#inspect-values tr')].map((r) => [r.dataset.name, r.dataset.value]),
                  where: document.getElementById('inspect-where').textContent};
        });
        const keys = seen.keys.slice(0, seen.k).padEnd(seen.k, '.');
        assert.equal(seen.text, nativeStory(program, keys, seen.k, x, y), `${program}, pixel ${x},${y}`);
        // The panel names every value of the story, as the program gave it.
        const pairs = seen.text.split(' ').map((p) => p.split('=')).filter(([n]) => !['frame', 'x', 'y', 'source'].includes(n));
        assert.deepEqual(seen.rows, pairs);
        assert.equal(Number(seen.rows.at(-1)[1]), seen.pixels[y * 320 + x], 'the index is the pixel of the frame shown');
        assert.match(seen.where, new RegExp(`^pixel ${x}, ${y} of frame ${seen.k}: `));
      }
      // Closed, the panel goes and the program tells no more stories.
      await page.click('#inspect-close');
      const framesAtClose = await page.evaluate(() => window.teskPage.run.framesShown);
      await page.waitForFunction((n) => window.teskPage.run.framesShown > n + 2, {}, framesAtClose);
      assert.equal(await page.$eval('#inspector', (e) => e.hidden), true);
      assert.equal(await page.evaluate(() => {
        const m = window.teskPage.run.module, address = m._tesk_inspected();
        return m.HEAPU8[address];
      }), 0, 'no story after the inspector is closed');
      assert.deepEqual(errors, []);
      await page.close();
    });
  }

  test('the map view says what the cross on the picture is', async () => {
    const {page} = await openPage('?program=tesk_env&scene=torus');
    assert.match(await page.$eval('#cross-note', (e) => e.textContent), /marks the lamp/);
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

  // Downloads of the page into a folder of their own; a file is there once Chromium has renamed it
  // from its .crdownload, whole.
  const downloadsOf = async (page) => {
    const folder = fs.mkdtempSync(path.join(scratch, 'downloads-'));
    const session = await page.createCDPSession();
    await session.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: folder});
    return folder;
  };
  const downloaded = async (folder, name) => {
    const file = path.join(folder, name), deadline = Date.now() + runSeconds * 1000;
    while (!fs.existsSync(file)) {
      assert.ok(Date.now() < deadline, `no ${name} was downloaded`);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    return fs.readFileSync(file);
  };

  // Save keys: the keys so far while the run goes on, and after Stop the whole run's with the "a"
  // the stop gave; the file replayed natively through TESK_KEYS gives every frame the page showed.
  test('Save keys saves the keys played, one a frame, and TESK_KEYS replays them frame for frame', async () => {
    const {page, errors} = await openPage('?program=teskreal&scene=torus');
    const folder = await downloadsOf(page);
    const keysOf = () => page.evaluate(() => window.teskPage.run.played.text());
    await page.waitForFunction(() => window.teskPage.run && window.teskPage.run.framesShown > 2);
    await page.focus('#screen');
    await page.keyboard.type('fg');
    await page.waitForFunction(() => window.teskPage.run.keys.length === 0);
    await page.click('#save-keys');
    const early = (await downloaded(folder, 'tesk-0001.txt')).toString('latin1');
    await page.focus('#screen');
    await page.keyboard.type('k');
    await page.waitForFunction(() => window.teskPage.run.keys.length === 0);
    const framesNow = await page.evaluate(() => window.teskPage.run.framesShown);
    await page.waitForFunction((n) => window.teskPage.run.framesShown > n + 4, {}, framesNow);
    await page.click('#stop');
    await waitForEnd(page);
    await page.click('#save-keys');
    const saved = (await downloaded(folder, 'tesk-0002.txt')).toString('latin1');
    assert.deepEqual(errors, []);
    assert.match(early, /^\.+f\.*g\.*$/, 'the keys so far, with the frames that took none');
    assert.equal(saved, await keysOf());
    assert.ok(saved.startsWith(early), 'the run went on from the keys saved first');
    assert.match(saved, /^\.+f\.*g\.*k\.{3,}a$/, 'ended by the stop\'s "a"');
    assert.match(await page.$eval('#record-state', (e) => e.textContent),
                 new RegExp(`^tesk-0002\\.txt: the keys of ${saved.length} frames, for TESK_KEYS$`));
    const native = nativeRun('teskreal', path.join(root, 'scenes', 'torus'), saved, scratch);
    assert.equal(native.status, 0);
    assertSameFrames(await pageFrames(page), native.frames, 'the saved keys replayed');
    await page.close();
  });

  test('screenshots at a scale and with 4:3 rows are tesk-record\'s PNGs of the frame', async () => {
    const keys = 'ghk' + '.'.repeat(20) + 'a', knot = path.join(root, 'scenes', 'knot');
    const {page} = await openPage(`?program=teskreal&scene=knot&keys=${encodeURIComponent(keys)}`);
    await waitForEnd(page);
    const folder = await downloadsOf(page);
    const shapes = [{scale: 2, aspect: true, width: 640, height: 480}, {scale: 3, aspect: false, width: 960, height: 600},
                    {scale: 1, aspect: true, width: 320, height: 240}];
    for (const [i, shape] of shapes.entries()) {
      await page.select('#file-scale', String(shape.scale));
      await page.$eval('#file-aspect', (e, on) => { e.checked = on; }, shape.aspect);
      await page.click('#screenshot');
      const saved = await downloaded(folder, `tesk-${String(i + 1).padStart(4, '0')}.png`);
      const series = recordSeries('teskreal', knot, keys, ['--rate', '70', '--scale', String(shape.scale),
                                                           ...(shape.aspect ? ['--aspect'] : [])], scratch);
      assert.ok(saved.equals(series[series.length - 1]), `scale ${shape.scale}${shape.aspect ? ', 4:3' : ''}: tesk-record's last frame`);
      const png = readIndexedPng(saved);
      assert.deepEqual([png.width, png.height], [shape.width, shape.height]);
    }
    await page.close();
  });

  // A GIF recorded from the page, decoded here, frame by frame against the native frames of the keys the
  // run took: the frames at the rate from the first recorded, grown as tesk-record grows them.
  const gifCases = [
    {name: '1 s at the default 35 a second', program: 'teskreal', scene: 'vase', seconds: '1', rate: 35, scale: 1},
    {name: '1 s of every frame, scale 2 and 4:3', program: 'tesk_env', scene: 'torus', seconds: '1', rate: 70, scale: 2,
     aspect: true},
    {name: 'stopped by its button before its 60 s, at 20 a second', program: 'teskenv2', scene: 'cube', seconds: '60',
     rate: 20, scale: 1, stop: 'button'},
    {name: 'ended by the run\'s a, at 13 a second, 4:3', program: 'teskfake', scene: 'knot', seconds: '60', rate: 13,
     scale: 1, aspect: true, stop: 'a'},
  ];
  for (const c of gifCases) {
    test(`Record GIF, ${c.name}: the frames shown, palette exact`, async () => {
      const {page, errors} = await openPage(`?program=${c.program}&scene=${c.scene}&keys=ffghk`);
      const folder = await downloadsOf(page);
      await page.waitForFunction(() => window.teskPage.run && window.teskPage.run.framesShown > 8);
      await page.$eval('#record-seconds', (e, v) => { e.value = v; }, c.seconds);
      await page.$eval('#record-rate', (e, v) => { e.value = v; }, String(c.rate));
      await page.select('#file-scale', String(c.scale));
      await page.$eval('#file-aspect', (e, on) => { e.checked = on; }, !!c.aspect);
      await page.click('#record');
      await page.waitForFunction(() => window.teskPage.record.last && window.teskPage.record.last.written >= 12);
      if (c.stop === 'button') await page.click('#record');
      await page.focus('#screen');
      if (c.stop === 'a') await page.keyboard.type('a');
      await page.waitForFunction(() => window.teskPage.record.last.state === 'done');
      const recording = await page.evaluate(() => {
        const r = window.teskPage.record.last;
        return {firstFrame: r.firstFrame, written: r.written, name: r.name, said: document.getElementById('record-state').textContent};
      });
      const saved = await downloaded(folder, 'tesk-0001.gif');
      if (c.stop !== 'a') await page.keyboard.type('a');
      await waitForEnd(page);
      assert.deepEqual(errors, []);
      const keys = await page.evaluate(() => window.teskPage.run.played.text());
      await page.close();

      const gif = decodeGif(saved, c.rate);
      const [width, height] = [320 * c.scale, (c.aspect ? 240 : 200) * c.scale];
      assert.deepEqual([gif.width, gif.height], [width, height]);
      assert.equal(recording.name, 'tesk-0001.gif');
      assert.match(recording.said, new RegExp(`^tesk-0001\\.gif: ${width} x ${height}, ${gif.frames.length} frames at ${c.rate} a second`));
      if (!c.stop) assert.equal(gif.frames.length, Number(c.seconds) * c.rate, 'the seconds asked for');
      else assert.equal(gif.frames.length, recording.written, 'the frames recorded until it stopped');
      const folderOfScene = path.join(root, 'scenes', c.scene);
      const native = c.scale === 1 && !c.aspect
        ? nativeRun(c.program, folderOfScene, keys, scratch).frames
        : recordSeries(c.program, folderOfScene, keys, ['--rate', '70', '--scale', String(c.scale), ...(c.aspect ? ['--aspect'] : [])], scratch);
      for (const [j, f] of gif.frames.entries()) {
        const k = recording.firstFrame + Math.floor(j * 70 / c.rate);
        assert.ok(k <= native.length, `frame ${j + 1} of the GIF: native frame ${k} of ${native.length}`);
        const expected = readIndexedPng(native[k - 1]);
        assert.ok(f.pixels.equals(expected.pixels), `frame ${j + 1} of the GIF: the indices of native frame ${k}`);
        assert.ok(f.palette.equals(expected.palette), `frame ${j + 1} of the GIF: the palette of native frame ${k}`);
      }
    });
  }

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
