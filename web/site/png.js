// The frame as an 8-bit indexed PNG, the same bytes the desktop programs write for it (the
// capture, the F12 screenshot): their libpng gives IHDR, a PLTE of the 256 entries with each 6-bit
// component c written as (c << 2) | (c >> 4), rows unfiltered and deflated by zlib at its default
// level in IDAT chunks of 8192 bytes, and IEND. pako's deflate gives zlib's bytes.

// pako's deflate build is a plain script that leaves pako on the global object, which is how it
// is reached; imported for that, and so that it has run before this module does.
import './pako_deflate.min.js';

const {deflate} = globalThis.pako;

const crcTable = new Uint32Array(256);
for (let n = 0; n < 256; n++) {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  crcTable[n] = c >>> 0;
}

function crc32(bytes) {
  let c = 0xffffffff;
  for (let i = 0; i < bytes.length; i++) c = crcTable[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const out = new Uint8Array(12 + data.length);
  const view = new DataView(out.buffer);
  view.setUint32(0, data.length);
  for (let i = 0; i < 4; i++) out[4 + i] = type.charCodeAt(i);
  out.set(data, 8);
  view.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)));
  return out;
}

const expand6 = (c) => ((c & 63) << 2) | ((c & 63) >> 4);

// pixels: width * height palette indices, row after row; palette6: 768 bytes of the DAC.
export function encodePng(pixels, palette6, width = 320, height = 200) {
  const header = new Uint8Array(13);
  const hv = new DataView(header.buffer);
  hv.setUint32(0, width);
  hv.setUint32(4, height);
  header.set([8, 3, 0, 0, 0], 8);  // depth 8, indexed colour, deflate, no filter method, no interlace

  const plte = new Uint8Array(768);
  for (let i = 0; i < 768; i++) plte[i] = expand6(palette6[i]);

  const rows = new Uint8Array(height * (width + 1));  // each row: filter type 0, then the row
  for (let y = 0; y < height; y++) rows.set(pixels.subarray(y * width, (y + 1) * width), y * (width + 1) + 1);
  const compressed = deflate(rows);

  const parts = [new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header),
                 chunk('PLTE', plte)];
  for (let at = 0; at < compressed.length; at += 8192)
    parts.push(chunk('IDAT', compressed.subarray(at, Math.min(at + 8192, compressed.length))));
  parts.push(chunk('IEND', new Uint8Array(0)));

  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}
