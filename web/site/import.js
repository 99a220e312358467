// A model of one's own: a mesh file dropped on the page or picked as one's own scene becomes a
// scene folder by the steps of `tesk-scene new` (import_worker.js, in a worker), and runs as
// one's own scene. A palette (.pal) or a background (.pic, or an image) dropped with it is
// used as new's --palette and --background would use it.

// What the page reads of a scene's own files, in all (page.js); a model and the files it brings
// are held to less, largestModelBytes.
export const largestSceneBytes = 64 * 1024 * 1024;

// assimp's WebAssembly build runs out of memory on files of some 50 MiB. A model is held to it
// with every file it brings (a glTF's .bin, materials, the picture and palette given with it),
// which are all read with it.
const largestModelBytes = 40 * 1024 * 1024;
const pictureExtensions = ['.pic', '.png', '.jpg', '.jpeg', '.bmp', '.gif'];
// Files a model names and the reader opens beside it: materials, glTF buffers.
const companionExtensions = ['.mtl', '.bin'];
// new's built-in names, which a file named so would stand for: such a file is named by path.
const builtinNames = ['torus', 'sphere', 'cube', 'knot', 'vase', 'gold', 'chrome', 'copper', 'jade', 'ruby',
                      'gradient', 'radial', 'checker', 'stars', 'grid', 'plain'];

// The files dropped or picked last, while they are read or made into a scene: {name, unmade (what
// is left undone of them if a later drop comes), note (what their coming stopped), worker (once a
// model's files are read), watchdog, step}. Each drop or pick takes the place of the one before.
let working = null;
// What the last model handed to the reader was given: {model, bytes (its files' in all),
// readSeconds, stepSeconds}, or null. The tests read it through window.teskPage.
export let budget = null;

const $ = (id) => document.getElementById(id);

const extension = (name) => (name.lastIndexOf('.') > 0 ? name.slice(name.lastIndexOf('.')).toLowerCase() : '');
const given = (name) => (builtinNames.includes(name) ? './' + name : name);

// What the files are: the model, the palette and the background among them, and the rest.
function sort(files) {
  const sorted = {models: [], palettes: [], backgrounds: [], companions: []};
  for (const file of files) {
    const e = extension(file.name);
    if (e === '.pal') sorted.palettes.push(file);
    else if (pictureExtensions.includes(e)) sorted.backgrounds.push(file);
    else if (companionExtensions.includes(e)) sorted.companions.push(file);
    else sorted.models.push(file);
  }
  return sorted;
}

// True for files that hold a model and are none of a scene folder's: no phong.cfg, and no
// object in the programs' own formats, which run as picked (and say what is missing).
export function holdsModel(files) {
  const list = Array.from(files);
  const sceneFile = (f) => f.name === 'phong.cfg' || ['.3dg', '.raw', '.tesk'].includes(extension(f.name));
  return !list.some(sceneFile) && sort(list).models.length > 0;
}

export function showImport(state, log, failed) {
  $('import').hidden = false;
  $('import-state').textContent = state;
  $('import-state').className = failed ? 'error' : '';
  if (log !== undefined) $('import-log').textContent = log;
}

function stop() {
  if (!working) return;
  clearTimeout(working.watchdog);
  if (working.worker) working.worker.terminate();
  working = null;
}

// Files dropped or picked, `name` ("box.obj", "your files"), come: whatever the ones before were
// doing stops, their worker ended, and a note says so. Their record, the latest until the next
// drop or pick (latestFiles) or their end (endFiles).
export function startFiles(name, unmade) {
  const note = working ? `${working.name}: ${working.unmade}: ${name} came later` : '';
  stop();
  working = {name, unmade, note, worker: null, watchdog: 0, step: ''};
  if (note) showImport(note, note, false);
  return working;
}

export const latestFiles = (job) => working === job;

export function endFiles(job) {
  if (working === job) stop();
}

// Names of files: the first three, and how many more.
function names(files) {
  const named = files.slice(0, 3).map((f) => f.name).join(', ');
  return files.length > 3 ? `${named} and ${files.length - 3} more` : named;
}

// Makes the scene of the model among files and hands it to made(label, files) to run; a file it
// cannot use is named in the message and nothing runs. A drop or pick after it takes its place.
export async function makeScene(files, made) {
  const list = Array.from(files);
  const {models, palettes, backgrounds, companions} = sort(list);
  const job = startFiles(names(models.length ? models : list), 'not made into a scene');
  const fail = (text) => {
    endFiles(job);
    showImport(text, job.note, true);
  };
  if (models.length !== 1)
    return fail(`${models.map((f) => f.name).join(', ')}: one model at a time, please`);
  if (palettes.length > 1 || backgrounds.length > 1)
    return fail(`${palettes.concat(backgrounds).map((f) => f.name).join(', ')}: one palette and one background at most`);
  const model = models[0];
  if (model.size === 0) return fail(`${model.name}: the file is empty`);
  const chosen = [model, ...palettes, ...backgrounds, ...companions];
  const total = chosen.reduce((sum, f) => sum + f.size, 0);
  if (total > largestModelBytes)
    return fail(`${model.name}: ${total} bytes${withOthers(chosen.slice(1))} is more than the ${largestModelBytes} ` +
                'bytes a model may have here');
  showImport(`making a scene of ${model.name}`, job.note);
  const handed = [];
  for (const f of chosen) {
    let bytes;
    try {
      bytes = new Uint8Array(await f.arrayBuffer());
    } catch (e) {
      if (latestFiles(job)) fail(`${f.name}: cannot be read (${e.message})`);
      return;
    }
    if (!latestFiles(job)) return;  // a later drop or pick took its place
    handed.push({name: f.name, bytes});
  }
  run(job, handed, palettes[0] ? given(palettes[0].name) : '', backgrounds[0] ? given(backgrounds[0].name) : '', made);
}

// " with a.bin, b.png" of the files beside the model.
const withOthers = (files) => (files.length ? ` with ${names(files)}` : '');

function run(job, handed, palette, background, made) {
  const name = job.name;
  // The longest one step may take; reading, by the tool's rule, 5 s and 2 s a MiB of what the reader
  // reads: the model and every file beside it. The tests shorten both with
  // window.teskImportStepSeconds, set before the page's scripts run.
  const bytes = handed.reduce((sum, f) => sum + f.bytes.length, 0);
  const stepSeconds = window.teskImportStepSeconds || 60;
  const readSeconds = window.teskImportStepSeconds || Math.min(60, 5 + Math.round(2 * bytes / 2 ** 20));
  budget = {model: name, bytes, readSeconds, stepSeconds};
  // A classic worker: assimp's WebAssembly build is a plain script, which only importScripts loads.
  const worker = job.worker = new Worker(new URL('import_worker.js', import.meta.url));
  const lines = job.note ? [job.note] : [];
  let lastError = '';
  const log = () => lines.join('\n');
  const finish = (text, failed) => {
    if (working !== job) return;
    stop();
    showImport(text, log(), failed);
  };
  // Each line the steps say starts a step; a step longer than stepSeconds ends the work.
  const watch = () => {
    clearTimeout(job.watchdog);
    const reading = job.step.startsWith('reading ');
    const seconds = reading ? readSeconds : stepSeconds;
    job.watchdog = setTimeout(() => {
      const why = reading ? `cannot be read: the reader took longer than ${seconds} s`
                          : `${job.step || 'starting'} took longer than ${seconds} s`;
      lines.push(`${name}: ${why}`);
      finish(`${name}: ${why}`, true);
    }, seconds * 1000);
  };
  worker.onmessage = (event) => {
    const m = event.data;
    if (working !== job) return;
    if (m.kind === 'line') {
      const text = m.text.replace(/^tesk-scene: /, '');
      lines.push(text);
      job.step = text;
      if (m.stream === 'err') lastError = text;
      showImport(`making a scene of ${name}: ${text}`, log(), false);
      watch();
    } else if (m.kind === 'failed') {
      lines.push(`${name}: the scene could not be made: ${m.text}`);
      finish(lines[lines.length - 1], true);
    } else if (m.kind === 'done') {
      if (m.status !== 0) {
        // The last thing the steps said is why, naming the file.
        finish(lastError || `${name}: the scene could not be made`, true);
        return;
      }
      const scene = new Map(m.files.map((f) => [f.name, f.bytes]));
      lines.push(`scene made: ${m.files.map((f) => f.name).join(', ')}`);
      finish(`${name}: made into a scene`, false);
      made(`your model ${name}`, scene);
    }
  };
  worker.onerror = (event) => {
    event.preventDefault();
    lines.push(`${name}: the scene could not be made: ${event.message || 'the worker stopped'}`);
    finish(lines[lines.length - 1], true);
  };
  watch();
  worker.postMessage({files: handed, model: given(name), palette, background},
                     handed.map((f) => f.bytes.buffer));
}
