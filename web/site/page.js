// The page around the programs: it chooses a program and a scene, starts the program's module
// with the scene's files in its file system, and is its display, keyboard and clock pacing: the
// frames it shows, the keys typed, the output and the exit it reports. The page's one entry
// module: the others are imported from here.
import * as embed from './embed.js';
import * as four from './four.js';
import {budget as importBudget, endFiles, holdsModel, largestSceneBytes, latestFiles, makeScene, showImport,
        startFiles} from './import.js';
import * as link from './link.js';
import * as inspect from './inspect.js';
import {paletteLut, shadingMaps, showMaps} from './map.js';
import {encodePng} from './png.js';
import * as record from './record.js';
import * as touch from './touch.js';
import {decodeScene, encodeScene, largestFragment, pack, unpack} from './scene_link.js';

const frameWidth = 320, frameHeight = 200, frameBytes = frameWidth * frameHeight;
const keyBufferSize = 15;  // keys waiting at most, as the old keyboard buffer held
const timerHz = 70;  // the VGA's refresh in the 320 x 200 mode
const largestKeysKept = 1 << 24;  // frames whose keys Save keys can save: 66 hours at 70 Hz

const $ = (id) => document.getElementById(id);
const canvas = $('screen'), stage = $('stage');
const context = canvas.getContext('2d', {alpha: false});
const image = context.createImageData(frameWidth, frameHeight);
const imageWords = new Uint32Array(image.data.buffer);

let manifest = null;
let ownScene = null;  // {label, files: Map of name to bytes, packed: its fragment for a link (scene_link.js)}
let current = null;   // the run the page shows
const factories = new Map();

// ---- drawing ----------------------------------------------------------------------------------

// view: the canvas's {context, image, words}; the one screen's unless a run has its own.
const screenView = {context, image, words: imageWords};
function draw(pixels, palette6, view = screenView) {
  const lut = paletteLut(palette6);
  for (let i = 0; i < frameBytes; i++) view.words[i] = lut[pixels[i]];
  view.context.putImageData(view.image, 0, 0);
}

// The canvas that takes the keys: the one screen's, or the first of the four's.
const screenCanvas = () => four.firstCanvas() || canvas;

// The next retrace: a tick of a sleeping 70 Hz timer, the programs' own rate (their spin speeds
// are per frame), unless the box asks for the display's animation frames instead. The ticks are
// deadlines, each one period after the one before, so that neither the drawing nor the timer's
// lateness slows the rate; a run more than a period behind (a hidden page, a long frame) starts
// afresh from now rather than catching up in a burst.
let nextTick = 0;
function nextRetrace() {
  if (!$('pace70').checked && !document.hidden) return new Promise((resolve) => requestAnimationFrame(() => resolve()));
  const now = performance.now(), period = 1000 / timerHz;
  nextTick += period;
  if (nextTick < now - period || nextTick > now + period) nextTick = now + period;
  return new Promise((resolve) => setTimeout(resolve, Math.max(0, nextTick - now)));
}

// ---- one run of a program ---------------------------------------------------------------------

// The key each frame of a run took, one byte a frame in the form TESK_KEYS reads ("." for none),
// as Save keys saves them: the native programs replay them frame for frame. Past
// largestKeysKept frames only their count is kept.
class KeysPlayed {
  constructor() {
    this.bytes = new Uint8Array(4096);
    this.length = 0;
    this.beyond = 0;  // frames past the largest kept
  }

  // The code a frame took, or -1. Only 1 to 127 stand as themselves: a text file holds anything
  // beyond ASCII in more than one byte, which TESK_KEYS would take as as many frames; the
  // programs do nothing with such a code, nor with ".".
  push(code) {
    if (this.length === largestKeysKept) {
      this.beyond++;
      return;
    }
    if (this.length === this.bytes.length) {
      const grown = new Uint8Array(Math.min(2 * this.bytes.length, largestKeysKept));
      grown.set(this.bytes);
      this.bytes = grown;
    }
    this.bytes[this.length++] = code > 0 && code < 128 ? code : 0x2e;
  }

  text() {
    return new TextDecoder().decode(this.bytes.subarray(0, this.length));
  }
}

// How a run begins: script, keys typed ahead of the user's, one a frame from the first, as
// TESK_KEYS types them; fast, whether they are played as fast as the module goes without being
// shown (a link's frames, which bring it to the frame the link was made on); hold, whether it is
// then held still.
const atRest = {script: '', fast: false, hold: false};
// Frames played without being shown hand the page its thread back this often, to say how far
// they are and take clicks.
const catchUpSliceMilliseconds = 50;

class Run {
  // start: how it begins (atRest, or a link's frames). group: the four.Lockstep of the four side
  // by side, whose keys and retraces it shares, and view the canvas it draws on there; null for a
  // run alone.
  constructor(program, sceneLabel, files, start, bundledScene, group = null, view = null) {
    this.program = program;
    this.scene = sceneLabel;
    this.bundledScene = bundledScene;  // null for one's own
    this.files = files;
    this.script = start.script;
    this.scriptAt = 0;
    this.fastUntil = start.fast ? start.script.length : 0;  // frames played without being shown
    this.caughtUp = this.fastUntil === 0;
    this.sliceStart = performance.now();
    this.held = start.hold;
    this.release = null;  // ends a held retrace's wait
    this.session = new link.Session();  // the key of every frame, for the address
    this.fragment = null;  // a scene of one's own, packed for the address, when it fits
    this.state = 'starting';  // then 'running', then 'ended'
    this.exitStatus = null;
    this.stdout = '';
    this.stderr = '';
    this.keys = [];
    this.stopped = false;
    this.shown = null;      // the frame on the screen: {pixels, palette}
    this.framesShown = 0;   // frames the program showed, as the capture numbers them
    this.frames = window.teskRecordFrames ? [] : null;  // every one of them, for the tests
    this.module = null;     // the program's module, once it is loaded
    this.maps = null;       // its shading maps, from its first frame on
    this.inspected = null;  // the pixel inspector's story of the frame on the screen (inspect.js)
    this.played = new KeysPlayed();
    // The program's own work a frame (between two retraces) since the rate was last shown, and
    // the two copies of 64000 bytes its platform layer timed at the start, in milliseconds.
    this.work = {sum: 0, frames: 0, floor: 0};
    this.group = group;
    this.view = view;
    this.polls = 0;  // the frames it asked a key for
    if (group) this.keys = group.keys;
  }

  // The key the program takes at this frame, or -1: the script's while it lasts, then the user's.
  nextKey() {
    let code, fromScript;
    if (this.group) {
      ({code, fromScript} = this.group.keyAt(this.polls++));
    } else {
      fromScript = this.scriptAt < this.script.length;
      code = fromScript ? this.script.charCodeAt(this.scriptAt++) : this.keys.length ? this.keys.shift() : -1;
    }
    this.played.push(code);
    this.session.push(code);
    // Frames played unseen are described once, when they are caught up; of the four, the one
    // that speaks for them describes.
    if (this.caughtUp && (this.group ? this.shownOnPage() && this.group.lead() === this : this === current))
      this.describe();
    return code;
  }

  // The address follows the run: every frame's key, and whether it is held.
  describe(now) {
    const wasBeyond = link.beyond !== null;
    link.describe(this.address(), now);
    if ((link.beyond !== null) !== wasBeyond) showLinkNote(this);
  }

  address() {
    return {program: this.group ? four.name : this.program, scene: this.bundledScene, session: this.session,
            hold: this.held, fragment: this.fragment, embed: embed.on};
  }

  // Whether the frame now drawn is one of those played unseen.
  unseen() {
    return this.session.frames < this.fastUntil;
  }

  // A retrace while the frames are played unseen: at once, but now and then after the page's own
  // events, so that it says how far they are and a click (Stop, another scene) is taken.
  unseenRetrace() {
    if (performance.now() - this.sliceStart < catchUpSliceMilliseconds) return null;
    if (this === current) setState(`${this.program} in ${this.scene}: playing the link's frames, ` +
                                   `${this.session.frames} of ${this.fastUntil}`);
    return new Promise((resolve) => setTimeout(() => {
      this.sliceStart = performance.now();
      resolve();
    }, 0));
  }

  // The link's frames are played: the frame reached is shown, the address says so, and the run
  // goes on as any does.
  caughtUpNow() {
    this.caughtUp = true;
    if (this.view) {
      if (this.shown && this.shownOnPage()) draw(this.shown.pixels, this.shown.palette, this.view);
      if (this.shownOnPage() && this.group.lead() === this) this.describe(true);
      return;
    }
    if (this !== current) return;
    if (this.shown) draw(this.shown.pixels, this.shown.palette);
    setState(`${this.program} in ${this.scene}: running`);
    this.describe(true);
  }

  // A retrace: played unseen, held still, or the next tick.
  retrace() {
    if (this.unseen()) return this.unseenRetrace();
    if (!this.caughtUp) this.caughtUpNow();
    if (this.held && !this.stopped) return new Promise((resolve) => { this.release = resolve; });
    return this.group ? this.group.retrace() : nextRetrace();
  }

  hold(held) {
    this.held = held;
    if (!held && this.release) {
      this.release();
      this.release = null;
    }
    if (this === current && this.caughtUp) this.describe(true);
  }

  // What the program's platform layer calls (platform/web/backend_web.cpp).
  hooks() {
    return {
      retrace: () => this.retrace(),
      show: (pixels, palette) => {
        // Unseen, only the last of the link's frames is kept: it is shown once they are played.
        if (this.unseen() && this.session.frames < this.fastUntil - 1) return;
        this.shown = {pixels: pixels.slice(), palette: palette.slice()};
        // A stopped run's last frames stay off the canvases its successors draw on.
        if (this.unseen()) {
          // played unseen: only the frame reached is drawn, once caught up
        } else if (this.view) {
          if (this.shownOnPage()) draw(pixels, palette, this.view);
        } else if (this === current) {
          draw(pixels, palette);
        }
        if (this === current) inspect.shown(this, palette);
      },
      pollKey: () => this.nextKey(),
      cost: (frameMs, floorMs) => {
        if (this.unseen()) return;
        this.work.sum += frameMs;
        this.work.frames++;
        this.work.floor = floorMs;
      },
      closed: () => this.stopped,
      frame: (pixels, palette) => {
        this.framesShown++;
        // The maps are built before the first frame and never change.
        if (this.framesShown === 1) {
          this.maps = shadingMaps(this.module);
          if (this === current) showMaps(this.maps, palette);
        }
        if (this.frames) this.frames.push({pixels, palette, at: performance.now()});
        if (!this.unseen()) record.frame(this, pixels, palette);
        if (this === current) touch.frame();
      },
    };
  }

  async start() {
    const factory = await loadProgram(this.program);
    const run = this;
    this.say('starting', true);
    const module = this.module = await factory({
      tesk: this.hooks(),
      // No terminal: the final key wait returns at once, as in a scripted run, rather than
      // asking through a dialog as the browser's standard input would.
      stdin: () => null,
      print: (text) => run.output('stdout', text),
      printErr: (text) => run.output('stderr', text),
      preRun: [(m) => {
        m.FS.mkdir('/scene');
        for (const [name, bytes] of run.files) m.FS.writeFile('/scene/' + name, bytes);
        m.FS.chdir('/scene');
      }],
      onAbort: (what) => run.ended(null, String(what)),
    });
    this.state = 'running';
    this.say('running');
    let status;
    try {
      // Resolves when main returns, however often it slept at a retrace on the way.
      status = await module.ccall('main', 'number', ['number', 'number'], [0, 0], {async: true});
      // Returning from main is exit(status): the C library flushes what is buffered.
      try {
        module._exit(status);
      } catch (e) {
        if (!isExit(e)) throw e;
      }
    } catch (e) {
      // The program called exit itself, as its fatal errors do.
      if (!isExit(e)) {
        this.ended(null, e.message || String(e));
        return;
      }
      status = e.status;
    }
    this.ended(status);
  }

  output(stream, text) {
    this[stream] += text + '\n';
    if (this.shownOnPage()) showMessage(this);
  }

  // Whether the page shows this run: the current one, or one of the four with it.
  shownOnPage() {
    return this === current || (this.group !== null && current !== null && this.group === current.group);
  }

  // Its state, in the line over the output; of the four, under its canvas. `always`: even
  // when another run is shown, as a run starting says.
  say(what, always) {
    if (this.group) {
      if (!this.shownOnPage()) return;
      this.view.state.textContent = what;
      const states = new Set(this.group.runs.map((run) => run.view.state.textContent));
      setState(`all four in ${this.scene}: ` + (states.size === 1 ? what : 'each as said under it'));
    } else if (always || this === current) {
      setState(`${this.program} in ${this.scene}: ${what}`);
    }
  }

  ended(status, abort) {
    if (this.state === 'ended') return;
    // A link whose frames end the run (its a) ends it before they are caught up.
    if (!this.caughtUp) this.caughtUpNow();
    this.state = 'ended';
    // A stopped run's loop took its "a" from the stop, without asking nextKey: at the frame after
    // the last one played, unless that one's "a" had ended it already.
    if (this.stopped && status === 0 && this.played.bytes[this.played.length - 1] !== 0x61) this.played.push(0x61);
    this.exitStatus = status;
    if (abort) this.stderr += `the program stopped: ${abort}\n`;
    record.ended(this);
    if (this.group) this.group.leave();
    if (!this.shownOnPage()) return;
    this.say('ended' + (status === null ? '' : `, exit status ${status}`));
    showMessage(this);
  }

  stop() {
    // Of the four, each is let go of a hold, to take the stop.
    for (const run of this.group ? this.group.runs : [this]) {
      run.stopped = true;
      run.hold(false);
    }
  }
}

const isExit = (e) => e && e.name === 'ExitStatus';

// The program's factory, its module's default export, imported the first time it is chosen.
function loadProgram(name) {
  if (!factories.has(name)) {
    factories.set(name, import(`./${name}.js`).then((loaded) => loaded.default, () => {
      throw new Error(`${name}.js could not be loaded`);
    }));
  }
  return factories.get(name);
}

function setState(text) {
  $('state').textContent = text;
}

// The program's own words: its report, or the message it stopped with.
function showMessage(run) {
  const message = $('message');
  if (run.group) {
    const said = four.output(run.group.runs);
    message.textContent = said.text;
    message.className = said.className;
    return;
  }
  const failed = run.state === 'ended' && run.exitStatus !== 0;
  message.textContent = (run.stdout + run.stderr).replace(/\n+$/, '');
  message.className = failed ? 'error' : run.state === 'ended' ? 'report' : '';
}

// ---- choosing ---------------------------------------------------------------------------------

async function bundledScene(name) {
  const files = new Map();
  for (const file of manifest.scenes[name]) {
    const response = await fetch(`scenes/${encodeURIComponent(name)}/${encodeURIComponent(file)}`);
    if (!response.ok) throw new Error(`scenes/${name}/${file}: ${response.status} ${response.statusText}`);
    files.set(file, new Uint8Array(await response.arrayBuffer()));
  }
  return files;
}

// The frames of a start's script, as the address writes them.
function sessionOf(script) {
  const session = new link.Session();
  for (const c of script) session.push(c.charCodeAt(0));
  return session;
}

// The start of the latest run asked for (Run again starts it again), and while a link to a model
// of one's own waits for the model, its start: the model, dropped or picked, begins there.
let lastStart = atRest, waiting = null;

// A new run of the program and scene chosen, begun as `start` says (a link's frames, or at rest).
async function startRun(start = atRest) {
  if (current) current.stop();
  lastStart = start;
  waiting = null;
  $('ask').hidden = true;
  const program = $('program').value, scene = $('scene').value;
  if (scene === '' && !ownScene) {
    // A link to a model of one's own, without it: nothing to run until it is given.
    current = null;
    four.show(program === four.name, stage, canvas, manifest.programs);
    waiting = start;
    link.describe({program, scene: null, session: sessionOf(start.script), hold: start.hold, embed: embed.on}, true);
    setState(`${program}: waiting for your model`);
    $('message').textContent = '';
    $('hint').hidden = true;
    context.fillStyle = '#000';
    context.fillRect(0, 0, frameWidth, frameHeight);
    $('link-note').textContent = '';
    $('ask').hidden = false;
    return;
  }
  let files, label;
  try {
    if (scene === '') {
      files = ownScene.files;
      label = ownScene.label;
    } else {
      files = await bundledScene(scene);
      label = scene;
    }
  } catch (e) {
    setState(`${program}: the scene could not be loaded`);
    $('message').textContent = e.message;
    $('message').className = 'error';
    return;
  }
  // All four side by side, or the one program.
  const bundled = scene === '' ? null : scene;
  let runs;
  if (program === four.name) {
    const group = new four.Lockstep(start.script, manifest.programs.length, nextRetrace);
    const cells = four.show(true, stage, canvas, manifest.programs);
    runs = group.runs = manifest.programs.map((p) => new Run(p, label, files, start, bundled, group, cells.get(p)));
  } else {
    four.show(false, stage, canvas, manifest.programs);
    runs = [new Run(program, label, files, start, bundled)];
  }
  if (scene === '') for (const r of runs) r.fragment = ownScene.packed.fragment;
  const run = current = runs[0];
  // While a link's frames are played unseen, the address stays the link.
  link.describe(start.fast ? {...run.address(), session: sessionOf(start.script), hold: start.hold} : run.address(), true);
  showLinkNote(run);
  showHold(run);
  // At rest until a key, as the programs start: the hint says which, unless keys were given.
  $('hint').hidden = start.script !== '';
  $('message').textContent = '';
  $('message').className = '';
  context.fillStyle = '#000';
  context.fillRect(0, 0, frameWidth, frameHeight);
  // Embedded, the page it is in keeps the focus until the picture is clicked.
  if (!embed.on) screenCanvas().focus();
  await Promise.all(runs.map((r) => r.start().catch((e) => r.ended(null, e.message))));
}

// What the address leaves out of the run: a scene of one's own, and a state whose keys are more
// than an address holds.
function showLinkNote(run) {
  const notes = [];
  if (run.bundledScene === null && run.fragment)
    notes.push(`Your own scene travels in the link, after its # (${run.fragment.length} characters), which a browser ` +
               'sends to no server.');
  else if (run.bundledScene === null)
    notes.push(`Your own scene is too large for a link (${ownScene.packed.length} characters, packed, more than the ` +
               `${largestFragment} it holds): whoever opens the link is asked for the model. Download this scene ` +
               'gives it as one file.');
  if (link.beyond)
    notes.push(`The run is ${link.beyondText()}: the address keeps its last frames within them.`);
  $('link-note').textContent = notes.join(' ');
}

// A picked or dropped file's bytes; its name and the cause when the browser cannot read it.
async function bytesOf(file) {
  try {
    return new Uint8Array(await file.arrayBuffer());
  } catch (e) {
    throw new Error(`${file.name}: cannot be read (${e.message})`);
  }
}

const tooLarge = (file) =>
  new Error(`${file.name}: the scene's files come to more than ${largestSceneBytes} bytes, more than the page reads`);

// The files of a scene of one's own, as a Map of name to bytes; null once a later drop or pick
// took their place (latest() false).
async function readOwnScene(list, latest) {
  // A scene file (NAME.tesk, as Download this scene saves it): checked as a link's fragment is.
  if (list.length === 1 && /\.tesk$/i.test(list[0].name)) {
    const file = list[0];
    if (file.size > largestSceneBytes) throw tooLarge(file);
    const bytes = await bytesOf(file);
    if (!latest()) return null;
    const read = unpack(bytes);
    if (!read.files) throw new Error(`${file.name} is not a scene file: ${read.why}.`);
    return read.files;
  }
  const files = new Map();
  let total = 0;
  for (const file of list) {
    // From a folder, only the files in it: the programs open plain names in their folder.
    const path = file.webkitRelativePath || file.name;
    if (path.split('/').length > 2) continue;
    total += file.size;
    if (total > largestSceneBytes) throw tooLarge(file);
    const bytes = await bytesOf(file);
    if (!latest()) return null;
    files.set(file.name, bytes);
  }
  if (files.size === 0) throw new Error('no files were picked');
  return files;
}

// Files picked or dropped as a scene of one's own: at rest, unless a link to a model of one's own
// waits for them, whose frames are then played in them. They take the place of what was dropped
// or picked before; refuse(message, note) shows why they cannot run.
async function runOwnScene(list, label, refuse) {
  const job = startFiles(label, 'not run');
  let files;
  try {
    files = await readOwnScene(list, () => latestFiles(job));
  } catch (e) {
    if (!latestFiles(job)) return;
    endFiles(job);
    refuse(e.message, job.note);
    return;
  }
  if (!files) return;
  endFiles(job);
  useOwnScene(label, files);
  startRun(waiting ?? atRest);
}

// Makes files (a Map of name to bytes) the scene of one's own, chosen; startRun runs it.
function useOwnScene(label, files) {
  ownScene = {label, files, packed: encodeScene(files)};
  const option = $('scene').querySelector('option[value=""]');
  option.textContent = label;
  option.hidden = false;
  $('scene').value = '';
}

async function pickedOwnScene(input) {
  if (!input.files.length) return;
  // A model rather than a scene's files: import.js makes a scene of it first.
  if (holdsModel(input.files)) {
    makeScene(input.files, runMadeScene).finally(() => { input.value = ''; });
    return;
  }
  const list = Array.from(input.files);
  const label = list[0].webkitRelativePath ? 'your folder ' + list[0].webkitRelativePath.split('/')[0] : 'your files';
  await runOwnScene(list, label, (message) => {
    setState('your scene could not be read');
    $('message').textContent = message;
    $('message').className = 'error';
  }).finally(() => { input.value = ''; });
}

// A scene made of a model runs as picked files do: at rest, or from the waiting link's frames.
function runMadeScene(label, files) {
  useOwnScene(label, files);
  startRun(waiting ?? atRest);
}

// Files dropped anywhere on the page: a model becomes a scene, a scene's files run as picked.
document.addEventListener('dragover', (e) => {
  if (!e.dataTransfer || !Array.from(e.dataTransfer.types).includes('Files')) return;
  e.preventDefault();
  e.dataTransfer.dropEffect = 'copy';
  document.body.classList.add('dropping');
});
document.addEventListener('dragleave', (e) => {
  if (e.relatedTarget === null) document.body.classList.remove('dropping');
});
document.addEventListener('drop', (e) => {
  document.body.classList.remove('dropping');
  if (!e.dataTransfer || !e.dataTransfer.files.length) return;
  e.preventDefault();
  const files = e.dataTransfer.files;
  if (holdsModel(files)) {
    makeScene(files, runMadeScene);
    return;
  }
  runOwnScene(Array.from(files), 'your files', (message, note) => showImport(message, note, true));
});

// ---- the page's own controls ------------------------------------------------------------------

function toggleFullscreen() {
  if (document.fullscreenElement) document.exitFullscreen();
  else stage.requestFullscreen().catch((e) => console.log('fullscreen refused: ' + e.message));
  screenCanvas().focus();
}

// The frame on the screen, at the files' scale and shape.
function saveScreenshot() {
  if (!current || !current.shown) return;
  const f = record.grown({width: frameWidth, height: frameHeight, ...current.shown});
  record.download(encodePng(f.pixels, f.palette, f.width, f.height), 'image/png', 'png');
}

// The keys of the run so far, one a frame, as a text file that TESK_KEYS="$(cat FILE)" replays.
function saveKeys() {
  if (!current) return;
  const keys = leadRun().played;
  const name = record.download(keys.bytes.slice(0, keys.length), 'text/plain', 'txt');
  $('record-state').textContent = `${name}: the keys of ${keys.length} frames, for TESK_KEYS` +
      (keys.beyond ? `; the ${keys.beyond} frames after them are not kept` : '');
}

// The scene of one's own running as one scene file, NAME.tesk (NAME its object's), which the
// programs take for a scene folder (tesk_env NAME.tesk) and the page takes picked or dropped.
function downloadScene() {
  if (!current || current.bundledScene !== null) {
    $('record-state').textContent = 'Download this scene gives a scene of your own; the bundled ones are in scenes/.';
    return;
  }
  const object = [...current.files.keys()].find((n) => /\.(3dg|raw)$/i.test(n));
  const name = (object ? object.replace(/\.[^.]*$/, '') : 'scene') + '.tesk';
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob([pack(current.files)], {type: 'application/octet-stream'}));
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  $('record-state').textContent = `${name}: your scene's files in one, which tesk_env ${name} runs ` +
      'and the page takes picked or dropped';
}

// Keys not text that the old console still gave the program as a character code. Tab is not
// among them: it moves the focus on, so that the keyboard can leave the picture for the controls.
const controlCodes = {Enter: 13, Escape: 27, Backspace: 8};

document.addEventListener('keydown', (e) => {
  if (e.key === 'Enter' && e.altKey) {
    e.preventDefault();
    toggleFullscreen();
    return;
  }
  // Keys go to the program while the picture (one of the four) has the focus, or nothing has it.
  const focused = document.activeElement;
  if (!(focused.tagName === 'CANVAS' && stage.contains(focused)) && focused !== document.body) return;
  if (!taking()) return;
  // Space, which the programs do nothing with, holds the frames still and lets them go on.
  if (e.key === ' ' && !e.ctrlKey && !e.altKey && !e.metaKey) {
    e.preventDefault();
    toggleHold();
    return;
  }
  if (e.metaKey || (e.ctrlKey && !e.altKey) || e.altKey && e.key.length !== 1) return;  // the browser's
  let code = -1;
  if (e.key.length === 1) code = e.key.charCodeAt(0);  // as the layout typed it
  else if (e.key in controlCodes && !e.altKey) code = controlCodes[e.key];
  if (code < 0 || code >= 128) return;  // beyond ASCII the programs know no code
  e.preventDefault();
  type(code);
});

// The run shown, or of the four the one that speaks for them.
const leadRun = () => current && current.group ? current.group.lead() : current;

// Whether keys are taken: a run goes on (of the four, any of them).
const taking = () => current !== null && (current.group ? current.group.running() : current.state !== 'ended');

// A key for the program, from the keyboard or the keys to tap: kept while the buffer has room, as
// the old keyboard did. The first one takes the hint away.
function type(code) {
  if (!taking()) return;
  if (current.keys.length < keyBufferSize) current.keys.push(code);
  $('hint').hidden = true;
}

// The keys under the picture, each typing its character; and Spin, which types what a user would
// to set the object turning about all three axes.
// A finger's tap types when it lifts (touch.js); a click of the mouse or the keyboard, here.
for (const button of document.querySelectorAll('#pad button'))
  button.addEventListener('click', (e) => touch.fingerClick(e) || type(button.dataset.key.charCodeAt(0)));
touch.attachPad(document.querySelectorAll('#pad button'), type);
// A drag on the picture types the spin keys, a tap gives it the keyboard.
touch.attach(stage, canvas, type, () => !current || current.keys.length === 0);
$('spin').addEventListener('click', () => {
  for (const key of 'fgh') type(key.charCodeAt(0));
  screenCanvas().focus();
});

// The frames shown in the last second, once a second.
// Once a second: the frames shown in it, and what a frame cost the program on average, against
// the floor of any frame (two copies of 64000 bytes), the measure the benchmark gives for the
// native build.
function frameCost(work) {
  if (!work.frames || !(work.floor > 0)) return '';
  const frame = work.sum / work.frames;
  return `, ${Math.round(frame * 1000)} \u00b5s a frame, ${(frame / work.floor).toFixed(0)} \u00d7 two 64000-byte copies`;
}

let rateFrames = 0, rateRun = null;
setInterval(() => {
  const run = leadRun();
  const shown = run ? run.framesShown : 0;
  const running = run === rateRun && run && run.state === 'running';
  // Of the four, the lead's: they go in step, but each costs its own.
  const whose = run && run.group ? `${run.program}: ` : '';
  $('rate').textContent = running ? `${whose}${shown - rateFrames} fps${frameCost(run.work)}` : '';
  if (run) run.work = {sum: 0, frames: 0, floor: run.work.floor};
  rateFrames = shown;
  rateRun = run;
}, 1000);

// Hold still: the page stops giving the program retraces, so no frame is drawn and the spin
// stands where it is, while the programs' own keys and frames stay what they were; the address
// says `hold=1`, and a link made so opens held on the same frame.
function toggleHold() {
  if (!taking()) return;
  const held = !current.held;
  for (const run of current.group ? current.group.runs : [current]) run.hold(held);
  showHold(current);
  screenCanvas().focus();
}

function showHold(run) {
  $('hold').setAttribute('aria-pressed', String(run.held));
  $('hold').textContent = run.held ? 'Go on (space)' : 'Hold still (space)';
}

// Again from the start, begun as the run before was (a link's frames played again, or at rest).
$('restart').addEventListener('click', () => startRun(lastStart));
$('hold').addEventListener('click', toggleHold);
$('ask-files').addEventListener('change', (e) => pickedOwnScene(e.target));
$('copy-link').addEventListener('click', () => link.copy($('link-note'), $('link-text')));
$('stop').addEventListener('click', () => current && current.stop());
$('fullscreen').addEventListener('click', toggleFullscreen);
$('screenshot').addEventListener('click', saveScreenshot);
$('download-scene').addEventListener('click', downloadScene);
$('save-keys').addEventListener('click', saveKeys);
$('record').addEventListener('click', () => record.toggle(current));
$('aspect').addEventListener('change', (e) => stage.classList.toggle('square-pixels', !e.target.checked));
// Another program or scene starts at rest.
$('program').addEventListener('change', () => startRun());
$('scene').addEventListener('change', () => {
  // A scene chosen from the list takes the place of a model still being made, as a drop does.
  if ($('scene').value !== '') endFiles(startFiles(`the scene ${$('scene').value}`, ''));
  startRun();
});
$('scene-files').addEventListener('change', (e) => pickedOwnScene(e.target));
$('scene-folder').addEventListener('change', (e) => pickedOwnScene(e.target));
inspect.attach($('screen'), () => current);

// The page's one global, kept on purpose: the tests reach into the running page through it (the
// run, its frames as PNG files, the address's pending change, the last recording).
window.teskPage = {
  get run() { return current; },
  get runs() { return current ? current.group ? current.group.runs : [current] : []; },
  get importBudget() { return importBudget; },
  png: (frame) => encodePng(frame.pixels, frame.palette),
  link,
  record,
};

(async () => {
  try {
    const response = await fetch('tesk.json');
    manifest = await response.json();
  } catch (e) {
    // A page opened from a file runs no module and never gets here: index.html says how to serve it.
    setState('tesk.json, the list of programs and scenes, could not be loaded: ' + e.message);
    return;
  }
  for (const name of manifest.programs) $('program').add(new Option(name, name));
  $('program').add(new Option('all four', four.name));
  const own = new Option('your own scene', '');
  own.hidden = true;
  $('scene').add(own);
  for (const name of Object.keys(manifest.scenes)) $('scene').add(new Option(name, name));
  const opened = link.read(location.search, manifest);
  // A scene of one's own the link carries after its #.
  if (opened.own && location.hash.startsWith('#scene=')) {
    const read = await decodeScene(location.hash.slice('#scene='.length));
    if (read.files) useOwnScene('the link\'s scene', read.files);
    else opened.notes.push(`The address's scene was not read: ${read.why}.`);
  }
  $('address-note').textContent = opened.notes.join('\n');
  embed.start(opened.embed, () => startRun(lastStart));
  $('program').value = opened.program;
  if (opened.own && ownScene) {
    $('scene').value = '';
  } else if (opened.own) {
    own.textContent = 'your own model (give it)';
    own.hidden = false;
    $('scene').value = '';
  } else {
    $('scene').value = opened.scene;
  }
  startRun({script: opened.script, fast: opened.fast, hold: opened.hold});
})();
