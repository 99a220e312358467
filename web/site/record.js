// The page's files of frames: the scale and shape of a screenshot or GIF, the downloads'
// names, and a GIF recorded from the frames shown, chosen at a rate as tesk-record chooses them.
import {grow} from './gif.js';

const sourceRate = 70;  // the programs' frames a second
const largestSeconds = 60;
const $ = (id) => document.getElementById(id);

// tesk-0001.png, tesk-0002.png, ... and tesk-0001.gif, ...: each kind numbered on its own, as
// the screenshots of a run in one folder are.
const downloaded = {};
export function download(bytes, type, extension) {
  downloaded[extension] = (downloaded[extension] || 0) + 1;
  const name = `tesk-${String(downloaded[extension]).padStart(4, '0')}.${extension}`;
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([bytes], {type}));
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  return name;
}

const fileShape = () => ({scale: Number($('file-scale').value), aspect: $('file-aspect').checked});

// A frame ({width, height, pixels, palette}) as the files are made: scale x scale, 4:3 or not.
export function grown(frame) {
  const {scale, aspect} = fileShape();
  return grow(frame, aspect, scale);
}

// A whole number from the field, within its bounds, or null with the note saying why.
function wholeNumber(id, what, low, high) {
  const text = $(id).value.trim();
  const n = /^\d{1,3}$/.test(text) ? Number(text) : NaN;
  if (n >= low && n <= high) return n;
  say(`${what}: a whole number from ${low} to ${high}, not "${text.slice(0, 20)}".`);
  return null;
}

const say = (text) => { $('record-state').textContent = text; };

let recording = null;  // {run, worker, rate, seconds, taken, written, firstFrame}
export let last = null;  // what the tests look at: the last recording started

function start(run) {
  if (!run || run.state === 'ended') {
    say('Nothing runs: start a run to record it.');
    return;
  }
  const seconds = wholeNumber('record-seconds', 'The seconds to record', 1, largestSeconds);
  const rate = seconds === null ? null : wholeNumber('record-rate', 'The frames a second', 1, sourceRate);
  if (rate === null) return;
  const {scale, aspect} = fileShape();
  const worker = new Worker(new URL('gif-worker.js', import.meta.url), {type: 'module'});
  worker.postMessage({start: {rate, scale, aspect}});
  recording = {run, worker, rate, seconds, taken: 0, written: 0, firstFrame: null, state: 'recording'};
  last = recording;
  $('record').textContent = 'Stop recording';
  say(`Recording ${seconds} s at ${rate} frames a second...`);
}

// A frame the run showed: output frame j, j / rate seconds in, is the frame on the screen then;
// source frame k (from 1) is there from (k - 1) / 70 to k / 70.
export function frame(run, pixels, palette) {
  const r = recording;
  if (!r || run !== r.run) return;
  const k = ++r.taken;
  if (k === 1) r.firstFrame = run.framesShown;
  const first = Math.floor(((k - 1) * r.rate + sourceRate - 1) / sourceRate);
  const end = Math.floor((k * r.rate + sourceRate - 1) / sourceRate);
  for (let j = first; j < end; j++) {
    r.worker.postMessage({frame: {width: 320, height: 200, pixels, palette}});
    r.written++;
  }
  if (k % sourceRate === 0) say(`Recording: ${k / sourceRate} s of ${r.seconds}...`);
  if (k >= r.seconds * sourceRate) finish();
}

function finish() {
  const r = recording;
  if (!r) return;
  recording = null;
  $('record').textContent = 'Record GIF';
  if (r.written === 0) {
    r.worker.terminate();
    r.state = 'empty';
    say('No frame was shown while recording: nothing to write.');
    return;
  }
  r.state = 'writing';
  say(`Writing the GIF of ${r.written} frames...`);
  r.worker.onmessage = (event) => {
    r.worker.terminate();
    if (event.data.failed) {
      r.state = 'failed';
      say('The GIF could not be written: ' + event.data.failed);
      return;
    }
    const {bytes, frames, images, width, height, cutShort} = event.data.done;
    r.name = download(bytes, 'image/gif', 'gif');
    r.state = 'done';
    say(`${r.name}: ${width} x ${height}, ${frames} frames at ${r.rate} a second ` +
        `(${(frames / r.rate).toFixed(2)} s) in ${images} images (unchanged frames merged), ${bytes.length} bytes` +
        (cutShort ? `: the first ${frames} of the ${r.written} frames recorded, as many as fit in the ` +
                    `${cutShort / 1048576} MiB the page writes at most` : ''));
  };
  r.worker.postMessage({finish: true});
}

// The run recorded has ended: the GIF holds what it showed.
export function ended(run) {
  if (recording && recording.run === run) finish();
}

// The Record GIF button: the run shown recorded, or the recording finished.
export function toggle(run) {
  if (recording) finish();
  else start(run);
}
