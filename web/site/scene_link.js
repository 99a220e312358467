// A scene of one's own in a link: its files packed, deflated and base64url-encoded after the
// address's #scene=, which a browser keeps to itself and never sends to a server. A fragment is
// outside input like the rest of the address: every length in it is checked, and one that cannot
// be a scene is refused with the cause.
import './pako_deflate.min.js';

const {deflate} = globalThis.pako;

// The most a fragment may hold, in characters after "#scene=": a made model (a few hundred
// vertices, the gradient picture, the palette) takes some 20 KB; a scene beyond this is given by
// "Download this scene" instead, and the address stays short enough to rewrite as the run goes.
export const largestFragment = 256 * 1024;
// The packed files, inflated, at most: as much as the page reads of a scene picked as files.
const largestPacked = 64 * 1024 * 1024;
const largestFiles = 64;
const magic = 'tesk scene 1\n';

// The files (a Map of name to bytes) packed: the magic line, then of each file its name's length
// (one byte), its name in UTF-8, its size (4 bytes, little-endian) and its bytes. Undeflated, it
// is a scene file (NAME.tesk), which the programs take for a scene folder (docs/settings.md).
export function pack(files) {
  const encoder = new TextEncoder();
  const parts = [encoder.encode(magic)];
  for (const [name, bytes] of files) {
    const encodedName = encoder.encode(name);
    const head = new Uint8Array(1 + encodedName.length + 4);
    head[0] = encodedName.length;
    head.set(encodedName, 1);
    new DataView(head.buffer).setUint32(1 + encodedName.length, bytes.length, true);
    parts.push(head, bytes);
  }
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

function toBase64url(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 8192) text += String.fromCharCode(...bytes.subarray(i, i + 8192));
  return btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

// The fragment of the files, and its length; fragment null when it is longer than a link holds.
export function encodeScene(files) {
  if (files.size > largestFiles || [...files.keys()].some((name) => new TextEncoder().encode(name).length > 255))
    return {fragment: null, length: Infinity};
  const text = toBase64url(deflate(pack(files), {level: 9}));
  return {fragment: text.length <= largestFragment ? text : null, length: text.length};
}

// The bytes a stream inflates to, or null once they pass `largest`.
async function inflateBounded(bytes, largest) {
  const reader = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate')).getReader();
  const chunks = [];
  let total = 0;
  for (;;) {
    const {done, value} = await reader.read();
    if (done) break;
    total += value.length;
    if (total > largest) {
      await reader.cancel();
      return null;
    }
    chunks.push(value);
  }
  const out = new Uint8Array(total);
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}

// The fragment's files: {files} (a Map of name to bytes), or {why} naming what is wrong.
export async function decodeScene(text) {
  if (text.length > largestFragment)
    return {why: `${text.length} characters, more than the ${largestFragment} a link holds`};
  if (!/^[A-Za-z0-9_-]*$/.test(text) || text.length % 4 === 1) return {why: 'it is not base64url'};
  const binary = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
  const deflated = Uint8Array.from(binary, (c) => c.charCodeAt(0));
  let packed;
  try {
    packed = await inflateBounded(deflated, largestPacked);
  } catch (e) {
    return {why: 'it is not deflated data, or it is cut short'};
  }
  if (packed === null) return {why: `its files come to more than the ${largestPacked} bytes the page reads`};
  return unpack(packed);
}

// A scene file's files (packed as pack packs them): {files}, or {why} naming what is wrong, as
// for a fragment.
export function unpack(packed) {
  if (packed.length > largestPacked) return {why: `its files come to more than the ${largestPacked} bytes the page reads`};
  const decoder = new TextDecoder('utf-8', {fatal: true});
  if (packed.length < magic.length || new TextDecoder().decode(packed.subarray(0, magic.length)) !== magic)
    return {why: 'it does not hold a scene\'s files'};
  const view = new DataView(packed.buffer, packed.byteOffset, packed.byteLength);
  const files = new Map();
  for (let at = magic.length; at < packed.length;) {
    if (files.size === largestFiles) return {why: `it holds more than ${largestFiles} files`};
    const nameLength = packed[at];
    if (at + 1 + nameLength + 4 > packed.length) return {why: 'its files are cut short'};
    let name;
    try {
      name = decoder.decode(packed.subarray(at + 1, at + 1 + nameLength));
    } catch (e) {
      return {why: 'a file\'s name is not UTF-8'};
    }
    // The programs open plain names in their folder.
    if (name === '' || name === '.' || name === '..' || /[/\\\0]/.test(name))
      return {why: `${JSON.stringify(name.slice(0, 40))} is not a file's name`};
    if (files.has(name)) return {why: `it holds ${JSON.stringify(name.slice(0, 40))} twice`};
    const size = view.getUint32(at + 1 + nameLength, true);
    const start = at + 1 + nameLength + 4;
    if (start + size > packed.length) return {why: `${JSON.stringify(name.slice(0, 40))} is cut short`};
    files.set(name, packed.slice(start, start + size));
    at = start + size;
  }
  if (files.size === 0) return {why: 'it holds no files'};
  return {files};
}
