// The four programs side by side on the page (?program=all), each canvas against its native
// program's TESK_CAPTURE frames of the same keys; and the page embedded (?embed=1) through the
// Embed button's <iframe>, in Chromium, by what it displays and at what size.
//
//   node --test tests/web/four_test.mjs
//
// TESK_SITE, TESK_NATIVE_BIN and TESK_CHROMIUM as for browser_test.mjs.
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import {closeAll, family, giveFiles, nativeBin, nativeRun, openAll, readIndexedPng, root, runSeconds, site} from './harness.mjs';

const programs = family.map((row) => row.name);
// link.js as the page imports it, through a data: URL (no package.json makes the site's .js modules).
const {expandFrames} = await import('data:text/javascript;base64,' +
                                    fs.readFileSync(path.join(site, 'link.js')).toString('base64'));

// The frames of program run natively in folder with TESK_KEYS=keys, which must end well.
function nativeFrames(program, folder, keys, scratch) {
  const result = nativeRun(program, folder, keys, scratch);
  assert.equal(result.status, 0, `native ${program}: ${result.stdout}`);
  return result.frames;
}

let opened, browser, base, scratch;

before(async () => {
  for (const p of programs) {
    if (!fs.existsSync(path.join(site, p + '.js')))
      throw new Error(`${site}/${p}.js is missing: build the page first (./build.sh web)`);
    if (!fs.existsSync(path.join(nativeBin, p))) throw new Error(`${nativeBin}/${p} is missing: build the programs first`);
  }
  opened = await openAll('tesk-four-');
  ({scratch, base, browser} = opened);
});

after(() => closeAll(opened));

// A new page recording every frame each program shows (in its frames too), its errors kept.
async function openPage(query, viewport = {width: 1280, height: 1000}) {
  const page = await browser.newPage();
  page.setDefaultTimeout(runSeconds * 1000);
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.evaluateOnNewDocument(() => { window.teskRecordFrames = true; });
  await page.setViewport(viewport);
  if (query !== null) await page.goto(base + query);
  return {page, errors};
}

// Of each run shown (the four, or the one), its program, keys played and frames as PNG files.
async function runsOf(frame) {
  const runs = await frame.evaluate(() => window.teskPage.runs.map((run) => ({
    program: run.program, state: run.state, exitStatus: run.exitStatus, played: run.played.text(),
    framesShown: run.framesShown,
    frames: run.frames.map((f) => {
      const png = window.teskPage.png(f);
      let text = '';
      for (let i = 0; i < png.length; i += 8192) text += String.fromCharCode(...png.subarray(i, i + 8192));
      return btoa(text);
    }),
  })));
  for (const run of runs) run.frames = run.frames.map((b) => Buffer.from(b, 'base64'));
  return runs;
}

const allEnded = (frame) => frame.waitForFunction(() => window.teskPage.runs.length &&
                                                         window.teskPage.runs.every((run) => run.state === 'ended'));

// Every run's frames are its native program's for the keys it played, in the scene folder.
function assertNativeFrames(runs, folder, what) {
  for (const run of runs) {
    const native = nativeFrames(run.program, folder, run.played, scratch);
    assert.ok(native.length > 1, `${what}: native ${run.program} captured ${native.length} frames`);
    assert.equal(run.frames.length, native.length, `${what}: ${run.program}'s frames in the page and natively`);
    for (let i = 0; i < native.length; i++)
      assert.ok(run.frames[i].equals(native[i]), `${what}: ${run.program}'s frame ${i + 1} differs from the native one`);
  }
}

const addressOf = (frame) => frame.evaluate(() => Object.fromEntries(new URL(location.href).searchParams));
// The address with its frames (link.js's compact form) one character a frame, '.' for none; and
// with the frames without a key left out, the keys alone, in the order they were taken.
async function playedAddress(frame) {
  const {frames = '', ...rest} = await addressOf(frame);
  const expanded = expandFrames(frames);
  assert.ok(expanded.frames !== undefined, expanded.why);
  return {...rest, frames: expanded.frames, keys: expanded.frames.replace(/\./g, '')};
}
const settledAddress = async (frame) => {
  await frame.waitForFunction(() => window.teskPage.run.keys.length === 0 && !window.teskPage.link.pending());
  return addressOf(frame);
};

describe('the four side by side', () => {
  const script = 'ffgghh' + '.'.repeat(12) + 'kkkk' + '.'.repeat(8) + 'llllll' + '.'.repeat(10) + ';;oo' + '.'.repeat(8) + 'a';

  test('a link to all four plays its keys in each: every canvas\'s frames are its program\'s native capture, ' +
       'in tesk-compare\'s grid, each canvas showing its program\'s last frame', async () => {
    const {page, errors} = await openPage(`?program=all&scene=torus&keys=${encodeURIComponent(script)}`);
    await allEnded(page);
    const runs = await runsOf(page);
    assert.deepEqual(errors, []);
    assert.deepEqual(runs.map((r) => r.program), programs);
    for (const run of runs) {
      assert.equal(run.exitStatus, 0, run.program);
      assert.equal(run.played, script, `${run.program} took the link's keys one a frame`);
    }
    assertNativeFrames(runs, path.join(root, 'scenes', 'torus'), 'all four in torus');
    const address = await playedAddress(page);
    assert.deepEqual([address.program, address.scene, address.frames], ['all', 'torus', script]);

    // The grid: two a row in the table's order, each canvas named under it, and on each canvas
    // the colours of its own program's last frame.
    const cells = await page.$$eval('#four figure', (figures) => figures.map((f) => {
      const canvas = f.querySelector('canvas'), box = canvas.getBoundingClientRect();
      return {name: f.querySelector('figcaption .name').textContent, caption: f.querySelector('figcaption').textContent,
              x: box.x, y: box.y, width: box.width, height: box.height,
              rgba: Array.from(canvas.getContext('2d').getImageData(0, 0, 320, 200).data)};
    }));
    assert.equal(await page.$eval('#screen', (e) => e.checkVisibility()), false, 'the one screen is not shown');
    assert.deepEqual(cells.map((c) => c.name), programs);
    const [topLeft, topRight, bottomLeft, bottomRight] = cells;
    assert.ok(topLeft.y === topRight.y && bottomLeft.y === bottomRight.y && topLeft.y + topLeft.height <= bottomLeft.y,
              'two rows');
    assert.ok(topLeft.x === bottomLeft.x && topRight.x === bottomRight.x && topLeft.x + topLeft.width <= topRight.x,
              'two columns');
    for (const [i, cell] of cells.entries()) {
      assert.match(cell.caption, /ended, exit status 0$/);
      assert.ok(Math.abs(cell.width / cell.height - 4 / 3) < 0.01, `${cell.name} at 4:3: ${cell.width} x ${cell.height}`);
      const last = readIndexedPng(runs[i].frames[runs[i].frames.length - 1]);
      let wrong = 0;
      for (let p = 0; p < 64000; p++)
        for (let c = 0; c < 3; c++) if (cell.rgba[4 * p + c] !== last.palette[3 * last.pixels[p] + c]) wrong++;
      assert.equal(wrong, 0, `${cell.name}'s canvas shows its last frame`);
    }
    const message = await page.$eval('#message', (e) => e.textContent);
    for (const program of programs)
      assert.match(message, new RegExp(`^${program}:\\n(?:.*\\n)*?Average frames per second: \\d+\\.\\d{6}$`, 'm'));
    await page.close();
  });

  test('chosen from the list, every key typed or tapped goes to all four at the same frame, the address keeps ' +
       'program=all, and Stop ends all four; every frame is the native one of the keys played', async () => {
    const {page, errors} = await openPage('?program=teskfake&scene=knot');
    await page.waitForFunction(() => window.teskPage.run && window.teskPage.run.framesShown > 1);
    await page.select('#program', 'all');
    await page.waitForFunction(() => window.teskPage.runs.length === 4 &&
                                     window.teskPage.runs.every((run) => run.framesShown > 2));
    const atRest = await playedAddress(page);
    assert.deepEqual([atRest.program, atRest.scene, atRest.keys], ['all', 'knot', '']);
    await page.focus('#four canvas[data-program="teskreal"]');
    await page.keyboard.type('fg');
    await page.click('#pad button[data-key="k"]');
    await settledAddress(page);
    const typed = await playedAddress(page);
    assert.deepEqual([typed.program, typed.scene, typed.keys], ['all', 'knot', 'fgk']);
    const now = await page.evaluate(() => window.teskPage.run.framesShown);
    await page.waitForFunction((n) => window.teskPage.run.framesShown > n + 4, {}, now);
    await page.click('#stop');
    await allEnded(page);
    const runs = await runsOf(page);
    assert.deepEqual(errors, []);
    assert.match(runs[0].played, /^\.+f\.*g\.*k\.{4,}a$/, 'the keys, then the stop\'s "a"');
    for (const run of runs) {
      assert.equal(run.exitStatus, 0, run.program);
      assert.equal(run.played, runs[0].played, `${run.program} took each key at the same frame as ${runs[0].program}`);
      assert.equal(run.framesShown, runs[0].framesShown, `${run.program} in step`);
    }
    assertNativeFrames(runs, path.join(root, 'scenes', 'knot'), 'all four in knot, keys typed');
    await page.close();
  });

  // A link's frames are played unseen in all four at once, which then hold on the frame it was
  // made on; every frame, unseen or shown, is the native one.
  test('a link of frames to the four, held: each plays them unseen and holds on the same frame, its native one', async () => {
    const frames = 'gh.30ty.20k.5', expanded = expandFrames(frames).frames;
    const {page, errors} = await openPage(`?program=all&scene=torus&frames=${frames}&hold=1`);
    await page.waitForFunction((all) => window.teskPage.runs.length === 4 &&
                                        window.teskPage.runs.every((r) => r.caughtUp && r.held && r.played.text() === all),
                               {}, expanded);
    const held = await playedAddress(page);
    assert.deepEqual([held.program, held.scene, held.hold, held.frames], ['all', 'torus', '1', expanded]);
    await page.click('#stop');
    await allEnded(page);
    const runs = await runsOf(page);
    assert.deepEqual(errors, []);
    for (const run of runs) assert.equal(run.played, expanded + 'a', `${run.program}: the link's frames, then the stop's "a"`);
    assertNativeFrames(runs, path.join(root, 'scenes', 'torus'), 'all four from a held link');
    await page.close();
  });

  // A link to the four in a scene of one's own, which it does not carry: the files picked where it
  // asks for them play the link's keys (files given otherwise start at rest).
  test('a scene of one\'s own picked as files runs in all four, from the address\'s keys', async () => {
    const keys = 'fgh....k...a', torus = path.join(root, 'scenes', 'torus');
    const {page, errors} = await openPage(`?program=all&own=1&keys=${encodeURIComponent(keys)}`);
    await page.waitForSelector('#ask', {visible: true});
    await giveFiles(page, 'picked', fs.readdirSync(torus).map((f) => path.join(torus, f)));
    await page.waitForFunction(() => window.teskPage.runs.length === 4 &&
                                     window.teskPage.runs.every((run) => run.scene === 'your files' && run.state === 'ended'));
    const runs = await runsOf(page);
    assert.deepEqual(errors, []);
    assert.deepEqual(runs.map((r) => [r.program, r.played]), programs.map((p) => [p, keys]));
    assertNativeFrames(runs, torus, 'all four in the picked torus');
    const own = await playedAddress(page);
    assert.deepEqual([own.program, own.own, own.frames], ['all', '1', keys]);
    await page.close();
  });

  // 494 vertices: the torus with 14 more, unused, past what three of the four hold (492) but
  // within teskfake's 496. The three stop at the start; teskfake must not wait for them.
  test('a scene of one\'s own too large for three: each says so in its own words, and teskfake runs on alone ' +
       'with the link\'s keys and the ones typed, which the address follows', async () => {
    const keys = 'fgh....k', torus = path.join(root, 'scenes', 'torus');
    const folder = fs.mkdtempSync(path.join(scratch, 'big-'));
    for (const name of ['phong.cfg', 'gradient.pic', 'gold.pal']) fs.copyFileSync(path.join(torus, name), path.join(folder, name));
    const lines = fs.readFileSync(path.join(torus, 'torus.3dg'), 'latin1').split('\n');
    const count = Number(lines[1]);
    const vertices = lines.slice(2, 2 + count);
    fs.writeFileSync(path.join(folder, 'torus.3dg'),
                     ['3DG1', String(count + 14), ...vertices, ...vertices.slice(0, 14), ...lines.slice(2 + count)].join('\n'));
    assert.ok(programs.filter((p) => p !== 'teskfake').every((p) => family.find((r) => r.name === p).vertices < count + 14) &&
              family.find((r) => r.name === 'teskfake').vertices >= count + 14, 'the fixture is between the capacities');

    const {page, errors} = await openPage(`?program=all&own=1&keys=${encodeURIComponent(keys)}`);
    await page.waitForSelector('#ask', {visible: true});
    await giveFiles(page, 'picked', fs.readdirSync(folder).map((f) => path.join(folder, f)));
    await page.waitForFunction(() => window.teskPage.runs.every((run) => run.scene === 'your files' &&
                                                                     (run.program === 'teskfake' ? run.polls > 8 : run.state === 'ended')));
    await page.focus('#four canvas[data-program="teskfake"]');
    await page.keyboard.type('l');
    await settledAddress(page);
    const followed = await playedAddress(page);
    assert.deepEqual([followed.program, followed.own, followed.keys], ['all', '1', 'fghkl']);
    const now = await page.evaluate(() => window.teskPage.runs[2].framesShown);
    await page.waitForFunction((n) => window.teskPage.runs[2].framesShown > n + 2, {}, now);
    await page.click('#stop');
    await allEnded(page);
    const runs = await runsOf(page);
    const played = runs.find((run) => run.program === 'teskfake').played;
    assert.match(played, /^fgh\.\.\.\.k\.*l\.{2,}a$/, 'the link\'s keys, the one typed, the stop\'s "a"');
    const shown = await page.evaluate(() => ({
      message: document.getElementById('message').textContent, className: document.getElementById('message').className,
      captions: [...document.querySelectorAll('#four figcaption')].map((f) => f.textContent),
      stdout: window.teskPage.runs.map((run) => run.stdout)}));
    assert.deepEqual(errors, []);
    for (const [i, run] of runs.entries()) {
      const native = spawnSync(path.join(nativeBin, run.program), [], {cwd: folder, encoding: 'latin1',
        env: {...process.env, TESK_VIDEO: 'headless', TESK_KEYS: played}, timeout: runSeconds * 1000});
      const alone = run.program === 'teskfake';
      assert.equal(run.exitStatus, alone ? 0 : 1, run.program);
      assert.equal(native.status, run.exitStatus, `native ${run.program}`);
      // Their own words; the report's rate is the run's own.
      const words = (text) => text.replace(/\n+$/, '').replace(/(Average frames per second: )\d+\.\d{6}$/, '$1N');
      assert.equal(words(shown.stdout[i]), words(native.stdout), `${run.program}'s words are the native program's`);
      assert.ok(shown.message.includes(`${run.program}:\n${shown.stdout[i].replace(/\n+$/, '')}`), `${run.program} in the output`);
      assert.match(shown.captions[i], new RegExp(`^${run.program} ended, exit status ${run.exitStatus}$`));
    }
    assert.equal(shown.className, 'error');
    assertNativeFrames(runs.filter((run) => run.program === 'teskfake'), folder, 'teskfake alone');
    await page.close();
  });
});

describe('embedded', () => {
  // What must not show embedded: all of the page but the picture and the pad.
  const hidden = ['header', '#controls', '#files', '#embed-code', '#side', '#import', '#hint', '#rate', '#status'];

  const cases = [
    {name: 'one program', query: '?program=teskenv2&scene=sphere', screens: '#screen', width: 640, height: 528,
     picture: {width: 640, height: 480}},
    {name: 'all four', query: '?program=all&scene=vase', screens: '#four canvas', width: 800, height: 692,
     picture: {width: 400, height: 300}},
  ];
  for (const c of cases) {
    test(`${c.name}: the Embed button's <iframe>, opened, shows only the picture and the pad, sized to its frame, ` +
         'and takes keys by keyboard and pad', async () => {
      const full = await openPage(c.query);
      await full.page.waitForFunction(() => window.teskPage.runs.length && window.teskPage.runs.every((r) => r.framesShown > 0));
      await full.page.click('#embed');
      const code = await full.page.$eval('#embed-code', (e) => e.checkVisibility() && e.value);
      const href = await full.page.evaluate(() => location.href);
      await full.page.close();
      const m = code.match(/^<iframe src="([^"]+)" width="(\d+)" height="(\d+)" title="[^"]+" allow="fullscreen" style="border: 0"><\/iframe>$/);
      assert.ok(m, code);
      const src = m[1].replace(/&amp;/g, '&');
      const expected = new URL(href);
      expected.searchParams.set('embed', '1');
      assert.equal(src, expected.href, 'the current link with embed=1');
      assert.deepEqual([Number(m[2]), Number(m[3])], [c.width, c.height]);

      // A course page holding the snippet alone.
      const {page, errors} = await openPage(null);
      await page.setContent(`<!doctype html><html><body style="margin: 0">${code}</body></html>`);
      const frame = await (await page.waitForSelector('iframe')).contentFrame();
      await frame.waitForFunction(() => window.teskPage && window.teskPage.runs.length &&
                                        window.teskPage.runs.every((r) => r.framesShown > 1));
      const layout = await frame.evaluate((hiddenOnes, screens) => {
        const box = (e) => {
          const r = e.getBoundingClientRect();
          return {x: r.x, y: r.y, width: r.width, height: r.height};
        };
        return {
          shown: hiddenOnes.filter((s) => document.querySelector(s) && document.querySelector(s).checkVisibility()),
          screens: [...document.querySelectorAll(screens)].map(box),
          pad: box(document.getElementById('pad')),
          keys: [...document.querySelectorAll('#pad button')].filter((b) => b.checkVisibility()).map((b) => b.innerText.trim()),
          window: {width: innerWidth, height: innerHeight},
          scroll: {width: document.documentElement.scrollWidth, height: document.documentElement.scrollHeight},
        };
      }, hidden, c.screens);
      assert.deepEqual(layout.shown, [], 'nothing but the picture and the pad shows');
      assert.deepEqual(layout.window, {width: c.width, height: c.height});
      assert.deepEqual(layout.scroll, layout.window, 'the frame holds it all, nothing to scroll');
      assert.deepEqual(layout.keys, ['f', 'r', 'g', 't', 'h', 'y', 'k', ';', 'o', 'l', 'a', '\u21bb']);
      const bottom = Math.max(...layout.screens.map((s) => s.y + s.height));
      for (const s of layout.screens) assert.deepEqual([s.width, s.height], [c.picture.width, c.picture.height]);
      assert.ok(layout.pad.y >= bottom && layout.pad.y + layout.pad.height <= c.height, `the pad under the picture: ${JSON.stringify(layout)}`);

      // The course page keeps the keyboard until the frame is used: a key tapped on the pad then
      // hands it to the picture, and the keys typed go to the program.
      assert.equal(await page.evaluate(() => document.activeElement.tagName), 'BODY', 'the focus left with the course page');
      await frame.click('#pad button[data-key="g"]');
      await frame.waitForFunction(() => window.teskPage.run.keys.length === 0);
      await page.keyboard.type('f');
      await frame.waitForFunction(() => window.teskPage.run.keys.length === 0 && !window.teskPage.link.pending());
      await settledAddress(frame);
      const address = await playedAddress(frame);
      assert.deepEqual([address.embed, address.keys], ['1', 'gf'], 'the address written keeps embed=1');
      await frame.click('#pad button[data-key="a"]');
      await allEnded(frame);
      const runs = await runsOf(frame);
      assert.deepEqual(errors, []);
      for (const run of runs) assert.match(run.played, /^\.+g\.*f\.*a$/, `${run.program}: the keys tapped and typed`);
      assertNativeFrames(runs, path.join(root, 'scenes', new URL(src).searchParams.get('scene')), `embedded ${c.name}`);
      await page.close();
    });
  }

  test('a scene of one\'s own is not embedded: the Embed button says why and gives no snippet', async () => {
    const torus = path.join(root, 'scenes', 'torus');
    const {page, errors} = await openPage('?program=teskreal&scene=cube');
    await page.waitForFunction(() => window.teskPage.run && window.teskPage.run.framesShown > 0);
    await giveFiles(page, 'picked', fs.readdirSync(torus).map((f) => path.join(torus, f)));
    await page.waitForFunction(() => window.teskPage.run.scene === 'your files');
    await page.click('#embed');
    assert.match(await page.$eval('#link-note', (e) => e.textContent), /^A scene of your own cannot be embedded: a link cannot carry its files/);
    assert.equal(await page.$eval('#embed-code', (e) => e.checkVisibility()), false);
    assert.deepEqual(errors, []);
    await page.close();
  });

  // A bad embed value is refused with a note and the whole page shown; embedded, a refusal of
  // the address shows over the picture.
  const refusals = [
    {query: '?program=teskreal&scene=cube&embed=yes', note: /embed is 1 or left out, not "yes": the whole page instead/,
     embedded: false},
    {query: '?program=teskxyz&scene=cube&embed=1', note: /names no program of the page \("teskxyz"\)/, embedded: true},
  ];
  for (const c of refusals) {
    test(`the address ${c.query}: the note says what was refused, ${c.embedded ? 'over the embedded picture' : 'the whole page'}`,
         async () => {
      const {page, errors} = await openPage(c.query, {width: 640, height: 528});
      await page.waitForFunction(() => window.teskPage.run && window.teskPage.run.framesShown > 0);
      const seen = await page.evaluate(() => ({
        note: document.getElementById('address-note').checkVisibility() && document.getElementById('address-note').textContent,
        embedded: document.body.classList.contains('embed'),
        // The title, rather than its header: on a narrow page the header is display: contents.
        header: document.querySelector('header h1').checkVisibility(),
      }));
      assert.match(seen.note || '', c.note);
      assert.equal(seen.embedded, c.embedded);
      assert.equal(seen.header, !c.embedded);
      assert.deepEqual(errors, []);
      await page.close();
    });
  }
});
