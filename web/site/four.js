// The four programs side by side (?program=all): one run of each on the same scene, each on a
// canvas of its own in tesk-compare's grid, taking the same key at the same frame and kept in
// step by one retrace that waits for all of them.

export const name = 'all';  // the program chooser's value, and the address's

// The keys and the retraces the four runs share. A run asks for the key of its n-th frame: the
// first of them to ask takes it (from the script, then from the user's keys), the others get
// the same one, so each program sees every key at the same frame number whatever its own pace.
export class Lockstep {
  // members: the runs whose loops take part; nextRetrace: the page's next retrace (a promise).
  constructor(script, members, nextRetrace) {
    this.script = script;
    this.scriptAt = 0;
    this.keys = [];  // the user's keys, waiting; every run's `keys` is this one array
    this.taken = new Map();  // frame -> {code, fromScript, left: the runs yet to ask}
    this.members = members;
    this.nextRetrace = nextRetrace;
    this.gate = null;  // the retrace the runs are gathering at
    this.runs = [];
  }

  keyAt(frame) {
    let entry = this.taken.get(frame);
    if (!entry) {
      const fromScript = this.scriptAt < this.script.length;
      const code = fromScript ? this.script.charCodeAt(this.scriptAt++) : this.keys.length ? this.keys.shift() : -1;
      entry = {code, fromScript, left: this.members};
      this.taken.set(frame, entry);
    }
    if (--entry.left <= 0) this.taken.delete(frame);
    return entry;
  }

  // A run's retrace: once every run still running has come to it, the page's next retrace lets
  // them all go, so that no program draws a frame ahead of the others.
  retrace() {
    if (!this.gate) {
      let resolve;
      const promise = new Promise((r) => { resolve = r; });
      this.gate = {arrived: 0, promise, resolve};
    }
    const gate = this.gate;
    gate.arrived++;
    this.open();
    return gate.promise;
  }

  open() {
    if (!this.gate || this.gate.arrived < this.members) return;
    const gate = this.gate;
    this.gate = null;
    this.nextRetrace().then(gate.resolve);
  }

  // A run ended (its loop, or its start, failed or finished): the others no longer wait for it.
  leave() {
    this.members--;
    this.open();
  }

  running() {
    return this.runs.some((run) => run.state !== 'ended');
  }

  // The run that speaks for the four (the address, the rate, Save keys): the first that has not
  // ended, as one that stopped at the start took no keys.
  lead() {
    return this.runs.find((run) => run.state !== 'ended') || this.runs[0];
  }
}

// ---- the grid ---------------------------------------------------------------------------------

const frameWidth = 320, frameHeight = 200;
let grid = null;
const cells = new Map();  // program -> {canvas, context, image, words, state}

// The grid's cells, made the first time, one a program in the order given (the family table's,
// which is tesk-compare's: left to right, then down, two a row).
function cellsFor(stage, programs) {
  if (grid) return;
  grid = document.createElement('div');
  grid.id = 'four';
  grid.hidden = true;
  for (const program of programs) {
    const figure = document.createElement('figure');
    const canvas = document.createElement('canvas');
    canvas.width = frameWidth;
    canvas.height = frameHeight;
    canvas.tabIndex = 0;
    canvas.dataset.program = program;
    canvas.setAttribute('aria-label', `${program}'s screen`);
    const caption = document.createElement('figcaption');
    const label = document.createElement('span');
    label.className = 'name';
    label.textContent = program;
    const state = document.createElement('span');
    caption.append(label, ' ', state);
    figure.append(canvas, caption);
    grid.append(figure);
    const context = canvas.getContext('2d', {alpha: false});
    const image = context.createImageData(frameWidth, frameHeight);
    cells.set(program, {canvas, context, image, words: new Uint32Array(image.data.buffer), state});
  }
  stage.prepend(grid);
}

// Shows the grid (on) or the one screen; returns the cells by program.
export function show(on, stage, screen, programs) {
  cellsFor(stage, programs);
  grid.hidden = !on;
  screen.hidden = on;
  document.body.classList.toggle('four', on);
  // The screenshot and the GIF are one program's frames: the four's are each program's own run.
  for (const id of ['screenshot', 'record']) {
    const button = document.getElementById(id);
    button.disabled = on;
    if (on) button.title = 'one program\'s frames: choose the program to save them';
    else button.removeAttribute('title');
  }
  if (on)
    for (const cell of cells.values()) {
      cell.context.fillStyle = '#000';
      cell.context.fillRect(0, 0, frameWidth, frameHeight);
      cell.state.textContent = '';
    }
  return cells;
}

export const firstCanvas = () => grid && !grid.hidden ? grid.querySelector('canvas') : null;

// The output of the four, each under its program's name, as one text; and whether one of them
// failed.
export function output(runs) {
  const text = runs.map((run) => {
    const said = (run.stdout + run.stderr).replace(/\n+$/, '');
    return said ? `${run.program}:\n${said}` : '';
  }).filter((t) => t).join('\n\n');
  const failed = runs.some((run) => run.state === 'ended' && run.exitStatus !== 0);
  const done = runs.every((run) => run.state === 'ended');
  return {text, className: failed ? 'error' : done ? 'report' : ''};
}
