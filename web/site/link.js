// The page's address: what it shows (the program, and a bundled scene or the mark of a scene of
// one's own) and the run's frames, the key each took, so that the link reopens on the frame shown.
// The parameters are outside input: each is checked, and a bad one is refused with a note.

// What a link holds, at most: 10000 keys (2 minutes and more of them at one a frame, in an address
// that most servers still take whole), and the frames they fall in. The frames are played on open
// as fast as the module goes, a few thousand a second: 10 minutes of a run at 70 Hz.
export const largestKeys = 10000;
export const largestFrames = 42000;
// The characters a compact form may hold: each key with the run of frames before it (a dot and
// up to 5 digits), and the run after the last; a longer one is refused before it is read.
const largestFramesText = 7 * largestKeys + 6;
const updateMilliseconds = 250;  // the address is rewritten at most this often while frames come

// The keys the programs act on (programs/mainloop.cpp): any other key, or none, leaves a frame as
// it was, and the compact form writes it as a frame without a key.
const programKeys = 'frgthyk;ola';

// The run's frames as the address writes them, `frames=`: a program's key stands for a frame that
// took it, `.` for one frame without a key, `.N` for N of them (N from 2 to largestFrames, no
// leading zero): `gh.120ty.30` is g and h, 120 frames, t and y, 30 frames.
export class Session {
  constructor() {
    this.done = '';    // the form up to the run of frames without a key now going on
    this.quiet = 0;    // that run's frames
    this.frames = 0;
    this.keys = 0;
  }

  // The key a frame took (a character code), or -1 for none.
  push(code) {
    this.frames++;
    const key = code >= 0 && code < 128 ? String.fromCharCode(code) : '';
    if (key === '' || !programKeys.includes(key)) {
      this.quiet++;
      return;
    }
    this.done += quietRun(this.quiet) + key;
    this.quiet = 0;
    this.keys++;
  }

  text() {
    return this.done + quietRun(this.quiet);
  }

  // Whether an address holds it.
  fits() {
    return this.keys <= largestKeys && this.frames <= largestFrames;
  }
}

const quietRun = (n) => n === 0 ? '' : n === 1 ? '.' : '.' + n;

// The compact form back to one character a frame ('.' for none), or {why} when it is not one an
// address holds.
export function expandFrames(text) {
  if (text.length > largestFramesText)
    return {why: `${text.length} characters, more than the ${largestFramesText} it may hold`};
  const out = [];
  let frames = 0, keys = 0;
  for (const [piece, count] of text.matchAll(/[^.]|\.([1-9][0-9]*)?/g)) {
    const key = piece[0];
    if (key === '.') {
      const n = count === undefined ? 1 : Number(count);
      if (count !== undefined && (count.length > 5 || n < 2)) return {why: `the count ${JSON.stringify(piece.slice(0, 12))} is not one it writes`};
      frames += n;
      if (frames > largestFrames) break;
      out.push('.'.repeat(n));
    } else {
      if (!programKeys.includes(key))
        return {why: `${JSON.stringify(key)} is not a key of the programs (${programKeys}) nor a dot`};
      frames++;
      keys++;
      out.push(key);
    }
  }
  if (frames > largestFrames) return {why: `more than the ${largestFrames} frames it may hold`};
  if (keys > largestKeys) return {why: `${keys} keys, more than the ${largestKeys} it may hold`};
  return {frames: out.join('')};
}

// The address's request, checked: {program, scene, own, script, fast, hold, embed, notes}. script
// is one character a frame, typed from the first frame; fast when it came as frames=, played
// without being shown. A program or scene the page does not have, frames or keys it would not
// type, and an embed other than 1 are refused, each with a note saying so. The program "all" is
// the four side by side.
export function read(search, manifest) {
  const params = new URLSearchParams(search);
  const notes = [];
  const out = {program: manifest.programs[0], scene: null, own: false, script: '', fast: false, hold: false, embed: false,
               notes};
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
  const frames = params.get('frames'), keys = params.get('keys');
  if (frames !== null) {
    const expanded = expandFrames(frames);
    if (expanded.why) {
      notes.push(`The address's frames were not played: ${expanded.why}.`);
    } else {
      out.script = expanded.frames;
      out.fast = true;
      out.hold = params.get('hold') === '1';
    }
  } else if (keys !== null) {
    // The older form: one key a frame, played as it is shown.
    if (keys.length > largestKeys)
      notes.push(`The address's keys were not typed: ${keys.length} of them, more than the ${largestKeys} it may hold.`);
    else if (!/^[\x20-\x7e]*$/.test(keys))
      notes.push('The address\'s keys were not typed: they are the printable ASCII characters, from space to ~, and ' +
                 'these hold others.');
    else out.script = keys;
  }
  const embed = params.get('embed');
  if (embed !== null) {
    if (embed === '1') out.embed = true;
    else notes.push(`The address's embed is 1 or left out, not ${shown(embed)}: the whole page instead.`);
  }
  return out;
}

const defaultScene = (manifest) => Object.hasOwn(manifest.scenes, 'torus') ? 'torus' : Object.keys(manifest.scenes)[0];

// The address for a run: {program, scene (null for one's own), frames (the compact form), hold,
// embed, fragment (a scene of one's own packed, scene_link.js, or null)}.
function address(base, what) {
  const url = new URL(base);
  url.search = '';
  url.hash = '';
  url.searchParams.set('program', what.program);
  if (what.scene === null) url.searchParams.set('own', '1');
  else url.searchParams.set('scene', what.scene);
  if (what.frames) url.searchParams.set('frames', what.frames);
  if (what.hold) url.searchParams.set('hold', '1');
  if (what.embed) url.searchParams.set('embed', '1');
  if (what.scene === null && what.fragment) url.hash = 'scene=' + what.fragment;
  return url.href;
}

// ---- the page's address, kept up to date -------------------------------------------------------

export let shown = null;  // {program, scene, frames, hold, embed, fragment} the address describes; importers see it change
// The run's frames and keys while they are more than an address holds, else null: the address
// then keeps the last frames within them, so that every address written opens.
export let beyond = null;
let timer = null, due = false, lastWrite = -Infinity;

function write() {
  timer = null;
  due = false;
  lastWrite = performance.now();
  history.replaceState(null, '', address(location.href, shown));
}

// The address now describes the run {program, scene, session, hold, fragment}; soon (throttled) unless
// `now`. A session it could not hold leaves it as it was, and says so in `beyond`.
export function describe(what, now) {
  if (!what.session.fits()) {
    beyond = {frames: what.session.frames, keys: what.session.keys};
    return;
  }
  beyond = null;
  shown = {program: what.program, scene: what.scene, frames: what.session.text(), hold: what.hold,
           embed: Boolean(what.embed), fragment: what.fragment ?? null};
  if (now || performance.now() - lastWrite >= updateMilliseconds) {
    if (timer) clearTimeout(timer);
    write();
  } else if (!timer) {
    due = true;
    timer = setTimeout(write, updateMilliseconds - (performance.now() - lastWrite));
  }
}

// What a session past the bounds is past, in words.
export const beyondText = () => beyond.keys > largestKeys
  ? `${beyond.keys} keys, more than the ${largestKeys} a link holds`
  : `${beyond.frames} frames, more than the ${largestFrames} a link holds`;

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
  const notes = (own && shown.fragment ? ' It carries your own scene after its #, which a browser sends to no server.' : '') +
                (own && !shown.fragment ? ' It names your own scene, too large for a link: whoever opens it is asked for the ' +
                                          'model, and its frames are then played in it.' : '') +
                (beyond ? ` The run is ${beyondText()}: it holds the last frames within them.` : '');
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
