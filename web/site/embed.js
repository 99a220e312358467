// The page inside another page (?embed=1): only the picture and the keys to tap, fitted to the
// frame it is given; and the Embed button, which gives the <iframe> that shows the run so.
import * as link from './link.js';

const $ = (id) => document.getElementById(id);

export let on = false;  // whether this page is embedded; the address written keeps it

// The frame's size in an <iframe> snippet: the picture at 4:3 (640 x 480, or the four at 400 x
// 300 each with their names), and the row of keys under it, as tesk.css lays them out embedded.
const padHeight = 48, captionHeight = 22;
export const frameSizes = {
  one: {width: 640, height: 480 + padHeight},
  all: {width: 800, height: 2 * (300 + captionHeight) + padHeight},
};

const attribute = (text) => text.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');

// The <iframe> for an address: the same address with embed=1, sized for one program or the four.
export function snippet(href, program) {
  const url = new URL(href);
  url.searchParams.set('embed', '1');
  const size = program === 'all' ? frameSizes.all : frameSizes.one;
  const title = program === 'all' ? 'tesk: the four programs side by side' : `tesk: ${program}`;
  return `<iframe src="${attribute(url.href)}" width="${size.width}" height="${size.height}" ` +
         `title="${attribute(title)}" allow="fullscreen" style="border: 0"></iframe>`;
}

// Called once, before the first run: embedded, the page drops everything but the picture and the
// pad, which gains Run again (nothing else restarts it there); not, it gains the Embed button.
export function start(embedded, restart) {
  on = embedded;
  document.body.classList.toggle('embed', on);
  if (on) {
    const again = document.createElement('button');
    again.type = 'button';
    again.id = 'pad-again';
    again.title = 'Run again';
    again.textContent = '\u21bb';
    again.addEventListener('click', restart);
    $('pad').insertBefore(again, $('rate'));
    // A key tapped leaves the keyboard with the picture (the grid's first of the four), which
    // the frame has nothing else to give it to.
    $('pad').addEventListener('click', () => {
      const screen = document.querySelector('#four:not([hidden]) canvas, #screen:not([hidden])');
      if (screen) screen.focus({preventScroll: true});
    });
    return;
  }
  const button = document.createElement('button');
  button.type = 'button';
  button.id = 'embed';
  button.title = 'the <iframe> that puts this run, picture and keys, into another page';
  button.textContent = 'Embed';
  $('copy-link').after(button);
  const field = document.createElement('textarea');
  field.id = 'embed-code';
  field.readOnly = true;
  field.rows = 2;
  field.hidden = true;
  field.setAttribute('aria-label', 'the embed code');
  $('files').after(field);
  button.addEventListener('click', () => give(field));
}

// The snippet of the address now: on the clipboard where the page may write it, and shown
// selected, for the user to copy where it may not.
async function give(field) {
  const note = $('link-note');
  link.flush();
  const shown = link.shown;
  if (!shown || shown.scene === null) {
    field.hidden = true;
    note.textContent = 'A scene of your own cannot be embedded: a link cannot carry its files. Embed a bundled scene.';
    return;
  }
  field.value = snippet(location.href, shown.program);
  field.hidden = false;
  field.focus();
  field.select();
  try {
    if (!navigator.clipboard || !navigator.clipboard.writeText) throw new Error('no clipboard');
    await navigator.clipboard.writeText(field.value);
    note.textContent = 'The embed code is copied: paste it into the page that is to show this run.';
  } catch (e) {
    note.textContent = 'The page may not copy here: the embed code is selected, copy it with Ctrl+C.';
  }
}
