// The pixel inspector: a pixel of the picture hovered or tapped, and the panel beside it says how
// that pixel's colour came about in the frame on the screen. The values are the program's own: its
// frame loop walks the triangle that set the pixel again and keeps what the walk had there
// (programs/inspect.cpp); the page only reads them as text and names them.

// What each value is, in words, by its name in the program's story.
const words = {
  face: 'the triangle that set it last (its number in the object file, from 0)',
  map_row: 'map row, carried across the triangle from its corners (the normal\'s x, 0 to 255)',
  map_column: 'map column, carried the same way (the normal\'s y, 0 to 255)',
  map2_row: 'row in the second map (the normal\'s x seen from the lamp)',
  map2_column: 'column in the second map (the normal\'s y seen from the lamp)',
  normal2_z: 'the normal\'s z seen from the lamp: at or below 0 it faces away, colour 0',
  normal_x: 'normal, x, carried across the triangle from its corners',
  normal_y: 'normal, y',
  normal_z: 'normal, z',
  length: 'its length: below 1 between the corners, so it is renormalised',
  unit_x: 'normal renormalised to length 1, x',
  unit_y: 'renormalised, y',
  unit_z: 'renormalised, z (at or below 0 it faces away, colour 0)',
  map_entry: 'the map byte read: row \u00d7 256 + column',
  map_byte: 'first map\'s byte there (the highlight)',
  map2_entry: 'the second map\'s byte read: row \u00d7 256 + column',
  map2_byte: 'second map\'s byte there (the diffuse part)',
  sum: 'the two bytes added, capped at 250',
  lamp_dot: 'normal \u00b7 lamp direction: the cosine of the angle to the lamp',
  reflection: 'the lamp reflected about the normal, towards the eye (capped at 1)',
  diffuse: 'diffuse term: that cosine \u00d7 40, cut to a whole number',
  highlight: 'highlight: the reflection to the 12th power, \u00d7 250 added',
  index: 'palette entry written: the pixel\'s colour',
};

const sources = {
  face: 'drawn by a triangle of the object',
  cross: 'the lamp cross: the white marker where the lamp is, drawn over the object when the lamp is in front of its middle, under it when behind',
  background: 'the background picture: no triangle covers this pixel',
};

const $ = (id) => document.getElementById(id);

// The pixel asked about, or null.
let wanted = null;

// "name=value" pairs of the program's story, the numbers as text (their full digits).
export function parseStory(text) {
  const story = {};
  for (const pair of text.split(' ')) {
    const at = pair.indexOf('=');
    if (at > 0) story[pair.slice(0, at)] = pair.slice(at + 1);
  }
  return story;
}

function readStory(module) {
  const address = module._tesk_inspected();
  let end = address;
  while (module.HEAPU8[end]) end++;
  return String.fromCharCode(...module.HEAPU8.subarray(address, end));
}

// Short enough to read, the full digits on hover.
function shortNumber(text) {
  if (!/[.e]/.test(text)) return text;
  const n = Number(text);
  return Number.isFinite(n) ? String(Number(n.toPrecision(6))) : text;
}

function render(story, palette) {
  const list = $('inspect-values');
  list.textContent = '';
  const row = (name, label, value, title) => {
    const item = document.createElement('tr');
    item.dataset.name = name;
    item.dataset.value = value;
    const th = document.createElement('th');
    th.textContent = label;
    const td = document.createElement('td');
    td.textContent = shortNumber(value);
    if (title) td.title = title;
    item.append(th, td);
    list.append(item);
    return td;
  };
  $('inspect-where').textContent = `pixel ${story.x}, ${story.y} of frame ${story.frame}: ${sources[story.source]}`;
  for (const [name, value] of Object.entries(story)) {
    if (['frame', 'x', 'y', 'source'].includes(name)) continue;
    const td = row(name, words[name] || name, value, value);
    if (name === 'index' && palette) {
      const i = Number(value), swatch = document.createElement('span');
      const c = (k) => ((palette[3 * i + k] & 63) << 2) | ((palette[3 * i + k] & 63) >> 4);
      swatch.className = 'swatch';
      swatch.style.background = `rgb(${c(0)}, ${c(1)}, ${c(2)})`;
      td.append(' ', swatch);
    }
  }
}

// The run's frame just shown: its story of the pixel asked about, if it has one for that pixel.
export function shown(run, palette) {
  if (!wanted || !run.module || !run.module._tesk_inspected) return;
  // Another run since the pixel was asked for: asked of this one, told from its next frame on.
  if (wanted.run !== run) {
    wanted.run = run;
    run.module._tesk_inspect(wanted.x, wanted.y);
    return;
  }
  const text = readStory(run.module);
  if (!text) return;
  const story = parseStory(text);
  if (Number(story.x) !== wanted.x || Number(story.y) !== wanted.y) return;
  run.inspected = text;
  render(story, palette);
}

// A pointer over the picture asks the running program about the pixel under it.
export function attach(canvas, currentRun) {
  const ask = (e) => {
    const run = currentRun();
    if (!run || !run.module || !run.module._tesk_inspect) return;
    const box = canvas.getBoundingClientRect();
    const x = Math.floor((e.clientX - box.left) / box.width * canvas.width);
    const y = Math.floor((e.clientY - box.top) / box.height * canvas.height);
    if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) return;
    if (wanted && wanted.x === x && wanted.y === y && wanted.run === run) return;
    wanted = {x, y, run};
    run.module._tesk_inspect(x, y);
    $('inspector').hidden = false;
    $('inspect-where').textContent = `pixel ${x}, ${y}: waiting for the next frame`;
    $('inspect-values').textContent = '';
  };
  canvas.addEventListener('pointermove', ask);
  canvas.addEventListener('pointerdown', ask);
  // Closed, it asks nothing more until the next pointer over the picture.
  $('inspect-close').addEventListener('click', () => {
    const run = currentRun();
    if (run && run.module && run.module._tesk_inspect) run.module._tesk_inspect(-1, -1);
    wanted = null;
    $('inspector').hidden = true;
  });
}
