// Frames as files: a frame grown for a screenshot or a GIF (whole multiples, 4:3), and the
// animated GIF writer, which lays its file out as tesk-record does (tools/record/record_gif.cpp):
// GIF89a, the first frame's palette global and a frame with another palette carrying its own,
// each frame's indices unchanged, frames equal to the one before lengthening it, only the part
// that changed stored again, played in a loop. A module that needs nothing of a page: the page,
// its worker and the tests import it alike.

// A frame: {width, height, pixels: width * height palette indices, palette: 768 bytes of 6-bit
// DAC values}.

// Every pixel scale x scale and, with aspect, the rows 1.2 times as tall (200 become 240, every
// fifth repeated), by tesk-record's rule: output row y shows source row y * height / grown height.
export function grow(frame, aspect, scale) {
  const width = frame.width * scale, height = (aspect ? Math.floor(frame.height * 6 / 5) : frame.height) * scale;
  if (width === frame.width && height === frame.height) return frame;
  const pixels = new Uint8Array(width * height);
  const columns = new Int32Array(width);
  for (let x = 0; x < width; x++) columns[x] = Math.floor(x / scale);
  for (let y = 0; y < height; y++) {
    const sourceRow = Math.floor(y * frame.height / height) * frame.width, row = y * width;
    if (y > 0 && Math.floor((y - 1) * frame.height / height) * frame.width === sourceRow) {
      pixels.copyWithin(row, row - width, row);
      continue;
    }
    for (let x = 0; x < width; x++) pixels[row + x] = frame.pixels[sourceRow + columns[x]];
  }
  return {width, height, pixels, palette: frame.palette};
}

// Hundredths of a second from the start to output frame j at `rate` frames a second: GIF
// delays are whole hundredths, rounded where each frame begins so that they never drift.
const centisecondsAt = (j, rate) => Math.floor((j * 100 + Math.floor(rate / 2)) / rate);

const expand6 = (c) => ((c & 63) << 2) | ((c & 63) >> 4);

// Bytes appended to growing pages, so that a long animation is never copied whole as it grows.
class Output {
  constructor() {
    this.pages = [];
    this.page = new Uint8Array(1 << 16);
    this.at = 0;
    this.length = 0;
  }
  byte(b) {
    if (this.at === this.page.length) {
      this.pages.push(this.page);
      this.page = new Uint8Array(1 << 16);
      this.at = 0;
    }
    this.page[this.at++] = b;
    this.length++;
  }
  bytes(list) {
    for (const b of list) this.byte(b);
  }
  word(w) {
    this.byte(w & 255);
    this.byte((w >> 8) & 255);
  }
  result() {
    const out = new Uint8Array(this.length);
    let at = 0;
    for (const p of this.pages) {
      out.set(p, at);
      at += p.length;
    }
    out.set(this.page.subarray(0, this.at), at);
    return out;
  }
}

function colourTable(out, palette6) {
  for (let i = 0; i < 768; i++) out.byte(expand6(palette6[i]));
}

// LZW of the rectangle (x, y, w, h) of a frame, 8-bit codes: clear code 256, end 257, codes
// from 9 to 12 bits, least significant bit first, in sub-blocks of up to 255 bytes. A full
// table (its last code, 4095, about to be given out) starts afresh with a clear code.
const dictionary = new Int32Array(4096 * 256), stamps = new Int32Array(4096 * 256);
let generation = 0;

function compress(out, frame, x, y, w, h) {
  const clear = 256, end = 257, largest = 4095;
  let block = new Uint8Array(255), filled = 0;
  let bits = 0, bitCount = 0, width = 9, next = 258;
  const flushBlock = () => {
    out.byte(filled);
    for (let i = 0; i < filled; i++) out.byte(block[i]);
    filled = 0;
  };
  const emit = (code) => {
    bits |= code << bitCount;
    bitCount += width;
    while (bitCount >= 8) {
      block[filled++] = bits & 255;
      if (filled === 255) flushBlock();
      bits >>>= 8;
      bitCount -= 8;
    }
  };
  const reset = () => {
    generation++;
    next = 258;
    width = 9;
  };

  out.byte(8);  // the smallest code size
  reset();
  emit(clear);
  let prefix = -1;
  for (let row = y; row < y + h; row++) {
    const base = row * frame.width + x;
    for (let i = 0; i < w; i++) {
      const c = frame.pixels[base + i];
      if (prefix < 0) {
        prefix = c;
        continue;
      }
      const key = (prefix << 8) | c;
      if (stamps[key] === generation) {
        prefix = dictionary[key];
        continue;
      }
      emit(prefix);
      if (next >= largest) {
        emit(clear);
        reset();
      } else {
        stamps[key] = generation;
        dictionary[key] = next++;
        // The decoder, a code behind, widens once the table holds 1 << width codes.
        if (next > (1 << width) && width < 12) width++;
      }
      prefix = c;
    }
  }
  emit(prefix);
  if (next === 1 << width && width < 12) width++;
  emit(end);
  if (bitCount > 0) {
    block[filled++] = bits & 255;
    if (filled === 255) flushBlock();
  }
  if (filled > 0) flushBlock();
  out.byte(0);
}

const samePalette = (a, b) => {
  for (let i = 0; i < 768; i++) if (a[i] !== b[i]) return false;
  return true;
};
const samePixels = (a, b) => {
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
};

// The smallest rectangle holding every pixel in which a and b differ; null where none does.
function changedPart(a, b) {
  let left = a.width, right = -1, top = a.height, bottom = -1;
  for (let row = 0; row < a.height; row++) {
    const base = row * a.width;
    let first = 0, last = a.width - 1;
    while (first < a.width && a.pixels[base + first] === b.pixels[base + first]) first++;
    if (first === a.width) continue;
    while (a.pixels[base + last] === b.pixels[base + last]) last--;
    if (top > row) top = row;
    bottom = row;
    if (left > first) left = first;
    if (right < last) right = last;
  }
  return bottom < 0 ? null : {x: left, y: top, w: right - left + 1, h: bottom - top + 1};
}

export class Writer {
  // For frames shown `rate` a second (1 to 70).
  constructor(rate) {
    this.rate = rate;
    this.out = new Output();
    this.global = null;   // the first frame, whose palette is the global colour table
    this.pending = null;  // the frame written once its length is known
    this.pendingStart = 0;
    this.shown = null;    // what a viewer shows once the images so far are drawn
    this.added = 0;
    this.images = 0;
  }

  add(frame) {
    if (frame.width < 1 || frame.height < 1 || frame.width > 65535 || frame.height > 65535)
      throw new Error('a GIF\'s frames are 1 to 65535 pixels a side');
    if (this.added === 0) {
      const out = this.out;
      out.bytes([0x47, 0x49, 0x46, 0x38, 0x39, 0x61]);  // GIF89a
      out.word(frame.width);
      out.word(frame.height);
      out.bytes([0xf7, 0, 0]);  // a global table of 256 entries of 8-bit components; background 0
      colourTable(out, frame.palette);
      // Played in a loop, for ever.
      out.bytes([0x21, 0xff, 11, ...Array.from('NETSCAPE2.0', (c) => c.charCodeAt(0)), 3, 1, 0, 0, 0]);
      this.global = frame;
      this.pending = frame;
      this.pendingStart = 0;
      this.added = 1;
      return;
    }
    if (frame.width !== this.global.width || frame.height !== this.global.height)
      throw new Error('the frames are not all of one size');
    if (samePalette(frame.palette, this.pending.palette) && samePixels(frame.pixels, this.pending.pixels)) {
      this.added++;
      return;
    }
    this.writePending(this.added);
    this.pending = frame;
    this.pendingStart = this.added++;
  }

  writePending(end) {
    const out = this.out, f = this.pending;
    const delay = centisecondsAt(end, this.rate) - centisecondsAt(this.pendingStart, this.rate);
    // Drawn over the image before (disposal: leave it), no transparent colour.
    out.bytes([0x21, 0xf9, 4, 0x04]);
    out.word(delay);
    out.bytes([0xff, 0]);
    // Over the image before with the same palette only the changed part is needed; a new
    // palette changes the colour of every pixel, so the whole frame goes in with it.
    let part = {x: 0, y: 0, w: f.width, h: f.height};
    if (this.shown && samePalette(this.shown.palette, f.palette)) part = changedPart(this.shown, f) || part;
    const local = !samePalette(f.palette, this.global.palette);
    out.byte(0x2c);
    out.word(part.x);
    out.word(part.y);
    out.word(part.w);
    out.word(part.h);
    out.byte(local ? 0x87 : 0);
    if (local) colourTable(out, f.palette);
    compress(out, f, part.x, part.y, part.w, part.h);
    this.shown = f;
    this.images++;
  }

  // The whole file; the writer takes no more frames.
  finish() {
    if (this.added === 0) throw new Error('no frames to write');
    this.writePending(this.added);
    this.out.byte(0x3b);
    return this.out.result();
  }
}

