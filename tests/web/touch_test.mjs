// The page on a touch phone and a small desktop screen, in Chromium's own touch emulation: a drag
// on the picture and a tap type the keys the keyboard would (every frame the native one of the
// keys the program took), the layout keeps the picture, the pad and the map view above the fold,
// and every control has a name, is reached by Tab and shows where the focus is.
//
//   node --test tests/web/touch_test.mjs
//
// TESK_SITE, TESK_NATIVE_BIN and TESK_CHROMIUM as for browser_test.mjs.
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import {assertSameFrames, closeAll, nativeBin, nativeRun, openAll, pageFrames, root, runSeconds, site} from './harness.mjs';

const phone = {width: 393, height: 852, isMobile: true, hasTouch: true, deviceScaleFactor: 2};
const desktop = {width: 1366, height: 768};

let opened, browser, base, scratch;

before(async () => {
  for (const p of ['tesk_env', 'teskreal']) {
    if (!fs.existsSync(path.join(site, p + '.js'))) throw new Error(`${site}/${p}.js is missing: build the page first (./build.sh web)`);
    if (!fs.existsSync(path.join(nativeBin, p))) throw new Error(`${nativeBin}/${p} is missing: build the programs first`);
  }
  opened = await openAll('tesk-touch-');
  ({scratch, base, browser} = opened);
});

after(() => closeAll(opened));

async function openPage(query, viewport) {
  const page = await browser.newPage();
  page.setDefaultTimeout(runSeconds * 1000);
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.evaluateOnNewDocument(() => { window.teskRecordFrames = true; });
  await page.setViewport(viewport);
  await page.goto(base + query);
  await page.waitForFunction(() => window.teskPage.run && window.teskPage.run.framesShown > 2);
  return {page, errors};
}

const played = (page) => page.evaluate(() => window.teskPage.run.played.text());

// Counts the pointer's moves the page has handled (the page's own listener, on the picture, runs
// before this one on the document), so that a test waits for a move itself, not for a time.
const countMoves = (page) => page.evaluate(() => {
  window.movesSeen = 0;
  document.addEventListener('pointermove', () => window.movesSeen++);
});
const movesHandled = (page, n) => page.waitForFunction((k) => window.movesSeen >= k, {}, n);

// The middle of the picture, in the page's coordinates.
const middleOf = (page, selector) => page.$eval(selector, (e) => {
  const r = e.getBoundingClientRect();
  return {x: r.left + r.width / 2, y: r.top + r.height / 2};
});

describe('a drag on the picture', () => {
  // steps: finger movements of (dx, dy) CSS pixels, each waited on until the program took what
  // it typed; keys: what the program took, in order. A step shorter than a key types nothing; a
  // long one, one key. The first step of each is longer than Chromium's touch slop, within which
  // it holds a move back until the next.
  const cases = [
    {name: 'to the right types y', steps: Array(4).fill([16, 0]), keys: 'yyyy'},
    {name: 'to the left types h', steps: Array(3).fill([-20, 3]), keys: 'hhh'},
    {name: 'down types g', steps: Array(3).fill([2, 16]), keys: 'ggg'},
    {name: 'up types t', steps: Array(2).fill([-5, -30]), keys: 'tt'},
    {name: 'right, then down: each stretch its own key', steps: [[15, 0], [15, 0], [0, 15], [0, 15]], keys: 'yygg'},
    {name: 'of one long jump types one key', steps: [[150, 0]], keys: 'y'},
    {name: 'in steps shorter than a key types one when they add up to one', steps: [[16, 0], [5, 0], [5, 0], [5, 0]],
     keys: 'yy'},
    {name: 'with the mouse, left then up', mouse: true, steps: [[-16, 0], [-16, 0], [0, -16]], keys: 'hht'},
  ];
  // A finger on the phone, or the mouse's button held on the desktop.
  const pointer = (page, mouse) => mouse
    ? {down: async (x, y) => { await page.mouse.move(x, y); await page.mouse.down(); }, move: (x, y) => page.mouse.move(x, y),
       up: () => page.mouse.up(), end: () => page.click('#pad button[data-key="a"]')}
    : {down: (x, y) => page.touchscreen.touchStart(x, y), move: (x, y) => page.touchscreen.touchMove(x, y),
       up: () => page.touchscreen.touchEnd(), end: () => page.tap('#pad button[data-key="a"]')};
  for (const c of cases) {
    test(`${c.name}, a key a frame, every frame the native one of those keys`, async () => {
      const {page, errors} = await openPage('?program=teskreal&scene=torus', c.mouse ? desktop : phone);
      const finger = pointer(page, c.mouse);
      let at = await middleOf(page, '#screen');
      await countMoves(page);
      await finger.down(at.x, at.y);
      for (const [i, [dx, dy]] of c.steps.entries()) {
        at = {x: at.x + dx, y: at.y + dy};
        await finger.move(at.x, at.y);
        await movesHandled(page, i + 1);
        // At most one key waits: the drag types only once the program took the one before.
        assert.ok(await page.evaluate(() => window.teskPage.run.keys.length) <= 1, 'keys waiting after a step');
        await page.waitForFunction(() => window.teskPage.run.keys.length === 0);
      }
      await finger.up();
      assert.equal((await played(page)).replace(/\./g, ''), c.keys, 'the keys the drag typed');
      await finger.end();
      await page.waitForFunction(() => window.teskPage.run.state === 'ended');
      const keys = await played(page);
      assert.equal(keys.replace(/\./g, ''), c.keys + 'a', 'the keys the program took');
      assert.deepEqual(errors, []);
      const native = nativeRun('teskreal', path.join(root, 'scenes', 'torus'), keys, scratch);
      assert.equal(native.status, 0);
      assertSameFrames(await pageFrames(page), native.frames, `teskreal after a drag ${c.name}`);
      await page.close();
    });
  }

  test('moved faster than the program takes keys, it never has more than one waiting, and types nothing once it ' +
       'stops', async () => {
    const {page, errors} = await openPage('?program=tesk_env&scene=cube', phone);
    let at = await middleOf(page, '#screen');
    await countMoves(page);
    await page.touchscreen.touchStart(at.x, at.y);
    const waiting = [];
    for (let i = 0; i < 12; i++) {
      at = {x: at.x, y: at.y + 20};
      await page.touchscreen.touchMove(at.x, at.y);
      await movesHandled(page, i + 1);
      waiting.push(await page.evaluate(() => window.teskPage.run.keys.length));
    }
    assert.ok(waiting.every((n) => n <= 1), `keys waiting after each move: ${waiting}`);
    await page.waitForFunction(() => window.teskPage.run.keys.length === 0);
    const typed = (await played(page)).replace(/\./g, '');
    assert.match(typed, /^g+$/, 'down types g');
    assert.ok(typed.length <= 12, `${typed.length} keys for 12 moves`);
    // Held still, the finger types nothing more, however many frames pass.
    const frames = await page.evaluate(() => window.teskPage.run.framesShown);
    await page.waitForFunction((n) => window.teskPage.run.framesShown > n + 10, {}, frames);
    assert.equal((await played(page)).replace(/\./g, ''), typed, 'no key after the finger stopped');
    await page.touchscreen.touchEnd();
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('a tap on it gives it the keyboard, as a click does, and types nothing', async () => {
    const {page, errors} = await openPage('?program=tesk_env&scene=torus', phone);
    await page.focus('#pad button[data-key="f"]');
    const at = await middleOf(page, '#screen');
    await page.touchscreen.tap(at.x, at.y);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'screen', 'the picture has the focus');
    await page.keyboard.type('f');
    await page.waitForFunction(() => window.teskPage.run.keys.length === 0);
    assert.equal((await played(page)).replace(/\./g, ''), 'f', 'the tap typed nothing; the key typed after it counts');
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe('the help', () => {
  // The words a reader sees (innerText leaves out what is not shown).
  const cases = [
    {name: 'on a touch phone speaks of taps and drags', viewport: phone,
     says: [/Tap the keys under the picture/, /drag on the picture\s+types the spin keys/i, /Drag the picture to spin it/,
            /Fullscreen\s+the button fills the screen/],
     never: [/click/i, /Alt/]},
    {name: 'on a desktop speaks of clicks and Alt+Enter', viewport: desktop,
     says: [/Click the picture first/, /Alt\s*\+\s*Enter\s+fullscreen/, /f\s+g\s+h\s+spin it/], never: [/\btap the keys under the picture:/i, /Drag the picture/]},
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const {page} = await openPage('?program=tesk_env&scene=torus', c.viewport);
      const text = await page.evaluate(() => document.getElementById('keys').innerText + '\n' +
                                             document.getElementById('hint').innerText);
      for (const words of c.says) assert.match(text, words);
      for (const words of c.never) assert.doesNotMatch(text, words);
      await page.close();
    });
  }
});

describe('the layout', () => {
  // What must show without scrolling, whole, at each size, and not overlap.
  const cases = [
    {name: 'a 393 x 852 phone: the picture, the pad and the map view', viewport: phone,
     shown: ['#stage', '#pad', '#map-list canvas']},
    {name: '1366 x 768: the picture, the pad, the keys and the map view, and the status line', viewport: desktop,
     shown: ['#stage', '#pad', '#keys table', '#map-list canvas', '#state']},
    {name: '1366 x 900: the picture, the pad, the keys, the map view and the status line', viewport: {width: 1366, height: 900},
     shown: ['#stage', '#pad', '#keys table', '#map-list canvas', '#state']},
  ];
  for (const c of cases) {
    test(`above the fold on ${c.name}`, async () => {
      const {page} = await openPage('?program=tesk_env&scene=torus', c.viewport);
      await page.waitForSelector('#map-list canvas');
      const boxes = await page.evaluate((selectors) => selectors.map((s) => {
        const r = document.querySelector(s).getBoundingClientRect();
        return {s, left: r.left, top: r.top, right: r.right, bottom: r.bottom};
      }), [...c.shown, '#pad button']);
      const {width, height} = c.viewport;
      for (const b of boxes) {
        assert.ok(b.bottom > b.top && b.right > b.left, `${b.s} is shown: ${JSON.stringify(b)}`);
        assert.ok(b.left >= 0 && b.top >= 0 && b.right <= width && b.bottom <= height,
                  `${b.s} within the ${width} x ${height} screen: ${JSON.stringify(b)}`);
      }
      const blocks = boxes.filter((b) => ['#stage', '#pad', '#keys table', '#map-list canvas'].includes(b.s));
      for (const [i, a] of blocks.entries())
        for (const b of blocks.slice(i + 1))
          assert.ok(a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top, `${a.s} clear of ${b.s}`);
      assert.ok(await page.evaluate(() => document.documentElement.scrollWidth) <= width, 'nothing wider than the screen');
      const pad = await page.$$eval('#pad button', (list) => list.map((b) => b.getBoundingClientRect().height));
      assert.ok(pad.every((h) => h >= 40), `every key of the pad a finger high: ${pad}`);
      await page.close();
    });
  }

  test('the pad says what each key does, in words and an arrow, with its key', async () => {
    const {page} = await openPage('?program=tesk_env&scene=torus', phone);
    const keys = await page.$$eval('#pad button', (list) => list.map((b) => ({key: b.dataset.key, text: b.innerText.replace(/\s+/g, ' ')})));
    assert.deepEqual(keys.map((k) => k.key), [...'frgthyk;ola']);
    for (const {key, text} of keys) {
      assert.ok(text.startsWith(key + ' '), `the key shown first: ${text}`);
      assert.match(text, /^. ((spin [↻↓←] (faster|slower))|(lamp [←→↑↓])|(end, fps))$/u, text);
    }
    await page.close();
  });
});

describe('controls for every reader', () => {
  // Each control a keyboard or a screen reader can reach: the buttons, fields, lists and the
  // picture; the link field stays hidden until Copy link needs it.
  const controls = 'button, select, input:not([hidden]), [tabindex]';

  test('every control has an accessible name', async () => {
    const {page} = await openPage('?program=tesk_env&scene=torus', desktop);
    const handles = await page.$$(controls);
    assert.ok(handles.length > 20, `${handles.length} controls`);
    for (const handle of handles) {
      // One not shown (the four's canvases while one program runs) is no control to reach.
      if (!(await handle.evaluate((e) => e.checkVisibility()))) continue;
      const node = await page.accessibility.snapshot({root: handle, interestingOnly: false});
      const what = await handle.evaluate((e) => e.id || e.dataset.key || e.outerHTML.slice(0, 60));
      assert.ok(node && node.name && node.name.trim(), `${what}: no accessible name`);
    }
    await page.close();
  });

  for (const viewport of [desktop, phone]) {
    test(`Tab reaches every control at ${viewport.width} x ${viewport.height}, each showing a focus ring; Tab leaves the ` +
         'picture untyped', async () => {
      const {page} = await openPage('?program=tesk_env&scene=torus', viewport);
      const wanted = await page.$$eval(controls, (list) => list.filter((e) => e.offsetParent !== null || e.id === 'screen')
                                                         .map((e) => e.id || 'key ' + e.dataset.key));
      await page.evaluate(() => document.activeElement.blur());
      const reached = new Map();
      for (let i = 0; i < wanted.length + 5; i++) {
        await page.keyboard.press('Tab');
        const focus = await page.evaluate(() => {
          const e = document.activeElement, style = getComputedStyle(e);
          return {name: e.id || 'key ' + e.dataset.key, visible: e.matches(':focus-visible'), outline: style.outlineStyle,
                  width: parseFloat(style.outlineWidth)};
        });
        reached.set(focus.name, focus);
      }
      for (const name of wanted) {
        const focus = reached.get(name);
        assert.ok(focus, `Tab never reached ${name}`);
        assert.ok(focus.visible && focus.outline !== 'none' && focus.width >= 2, `${name}: no focus ring: ${JSON.stringify(focus)}`);
      }
      assert.equal((await played(page)).replace(/\./g, ''), '', 'no key typed by Tab');
      await page.close();
    });
  }
});
