// The page's address: what it shows (the program, and a bundled scene or the mark of a scene of
// one's own, which no link can carry) and the state its keys reached, as keys that reach it
// again. The parameters are outside input: each is checked, and a bad one is refused with a note.

// Keys of a script: 2 minutes and more of them at one a frame, in an address that most servers
// still take whole.
export const largestKeys = 10000;
const updateMilliseconds = 250;  // the address is rewritten at most this often while keys come

// What the programs' keys change, each by a fixed step a press (programs/mainloop.cpp): the three
// spin speeds and the two lamp angles, in the order their keys are written in the address.
const spinStep = 0.031415926535897934, lampStep = 0.10471975511965977;
const axes = [
  {more: 'f', less: 'r', step: spinStep},
  {more: 'g', less: 't', step: spinStep},
  {more: 'h', less: 'y', step: spinStep},
  {more: 'k', less: ';', step: lampStep},
  {more: 'l', less: 'o', step: lampStep},
];

// The five values as the program holds them, reached by adding and subtracting a step per key,
// in the program's double arithmetic, which JavaScript's numbers share.
export class KeyState {
  constructor() {
    this.values = [0, 0, 0, 0, 0];
    this.presses = ['', '', '', '', ''];  // of each value, the keys that changed it, in order
  }

  // True when the key changed a value.
  press(code) {
    const key = String.fromCharCode(code);
    for (const [i, axis] of axes.entries()) {
      if (key !== axis.more && key !== axis.less) continue;
      this.values[i] = key === axis.more ? this.values[i] + axis.step : this.values[i] - axis.step;
      this.presses[i] += key;
      return true;
    }
    return false;
  }

  // Keys that reach the same five values from the start: of each value the fewest presses that
  // give its very bits (net presses alone do not always: three k and a ; leave the lamp an ulp
  // away from two k), the values in a fixed order.
  keys() {
    return axes.map((axis, i) => fewestPresses(axis, this.values[i]) ?? this.presses[i]).join('');
  }
}

// The shortest run of presses from 0 to exactly v, the one found first trying "more" before
// "less" at every step, so the same value always gives the same keys. The values a walk can
// reach cluster at whole multiples of the step, a few bits apart, so the search stays small;
// past `largest` values it gives up (null) and the presses themselves are used.
const found = new Map();
function fewestPresses(axis, v, largest = 200000) {
  if (v === 0) return '';
  const cacheKey = axis.more + v;
  if (found.has(cacheKey)) return found.get(cacheKey);
  const from = new Map([[0, null]]);  // value -> [value before, key]
  let frontier = [0], result = null;
  search: while (frontier.length && from.size <= largest) {
    const next = [];
    for (const x of frontier)
      for (const [key, y] of [[axis.more, x + axis.step], [axis.less, x - axis.step]]) {
        if (from.has(y)) continue;
        from.set(y, [x, key]);
        if (y === v) break search;
        next.push(y);
      }
    frontier = next;
  }
  if (from.has(v)) {
    const keys = [];
    for (let at = v; at !== 0; at = from.get(at)[0]) keys.push(from.get(at)[1]);
    result = keys.reverse().join('');
  }
  found.set(cacheKey, result);
  return result;
}

// The address's request, checked: {program, scene, own, keys, embed, notes}. A program or scene
// the page does not have, keys it would not type, and an embed other than 1 are refused, each
// with a note saying so. The program "all" is the four side by side.
export function read(search, manifest) {
  const params = new URLSearchParams(search);
  const notes = [];
  const out = {program: manifest.programs[0], scene: null, own: false, keys: '', embed: false, notes};
  const shown = (text) => JSON.stringify(text.length > 40 ? text.slice(0, 40) + '...' : text);
  const program = params.get('program');
  if (program !== null) {
    if (manifest.programs.includes(program) || program === 'all') out.program = program;
    else notes.push(`The address names no program of the page (${shown(program)}): ${out.program} instead.`);
  }
  const scene = params.get('scene');
  if (params.has('own')) {
    out.own = true;
  } else if (scene !== null) {
    if (Object.hasOwn(manifest.scenes, scene)) out.scene = scene;
    else notes.push(`The address names no scene of the page (${shown(scene)}): ${defaultScene(manifest)} instead.`);
  }
  if (out.scene === null && !out.own) out.scene = defaultScene(manifest);
  const keys = params.get('keys');
  if (keys !== null) {
    if (keys.length > largestKeys)
      notes.push(`The address's keys were not typed: ${keys.length} of them, more than the ${largestKeys} it may hold.`);
    else if (!/^[\x20-\x7e]*$/.test(keys))
      notes.push('The address\'s keys were not typed: they are the printable ASCII characters, from space to ~, and ' +
                 'these hold others.');
    else out.keys = keys;
  }
  const embed = params.get('embed');
  if (embed !== null) {
    if (embed === '1') out.embed = true;
    else notes.push(`The address's embed is 1 or left out, not ${shown(embed)}: the whole page instead.`);
  }
  return out;
}

const defaultScene = (manifest) => Object.hasOwn(manifest.scenes, 'torus') ? 'torus' : Object.keys(manifest.scenes)[0];

// The address for a run: {program, scene (null for one's own), keys, embed}.
function address(base, what) {
  const url = new URL(base);
  url.search = '';
  url.hash = '';
  url.searchParams.set('program', what.program);
  if (what.scene === null) url.searchParams.set('own', '1');
  else url.searchParams.set('scene', what.scene);
  if (what.keys) url.searchParams.set('keys', what.keys);
  if (what.embed) url.searchParams.set('embed', '1');
  return url.href;
}

// ---- the page's address, kept up to date -------------------------------------------------------

export let shown = null;  // {program, scene, keys, embed} the address describes; importers see it change
// The keys of the state reached while they are more than an address holds, else 0: the address
// then keeps the last state within largestKeys, so that every address written opens.
export let beyond = 0;
let timer = null, due = false, lastWrite = -Infinity;

function write() {
  timer = null;
  due = false;
  lastWrite = performance.now();
  history.replaceState(null, '', address(location.href, shown));
}

// The address now describes `what`; soon (throttled) unless `now`. Keys it could not hold leave
// it as it was, and say so in `beyond`.
export function describe(what, now) {
  if (what.keys.length > largestKeys) {
    beyond = what.keys.length;
    return;
  }
  beyond = 0;
  shown = {...what};
  if (now || performance.now() - lastWrite >= updateMilliseconds) {
    if (timer) clearTimeout(timer);
    write();
  } else if (!timer) {
    due = true;
    timer = setTimeout(write, updateMilliseconds - (performance.now() - lastWrite));
  }
}

// A change waiting for its time is written now (before the address is copied).
export function flush() {
  if (due) {
    clearTimeout(timer);
    write();
  }
}

export const pending = () => due;

// Copy link: to the clipboard where the page may write it, otherwise the link shown selected,
// for the user to copy.
export async function copy(note, field) {
  flush();
  const link = location.href;
  const own = shown && shown.scene === null;
  const notes = (own ? ' It names your own scene, which a link cannot carry: whoever opens it is asked to pick ' +
                       'the scene\'s files, and its keys are then played in them.' : '') +
                (beyond ? ` It holds the last state within ${largestKeys} keys: the one reached takes ${beyond}.` : '');
  try {
    if (!navigator.clipboard || !navigator.clipboard.writeText) throw new Error('no clipboard');
    await navigator.clipboard.writeText(link);
    field.hidden = true;
    note.textContent = 'The link is copied.' + notes;
  } catch (e) {
    field.hidden = false;
    field.value = link;
    field.focus();
    field.select();
    note.textContent = 'The page may not copy here: the link is selected, copy it with Ctrl+C.' + notes;
  }
}
