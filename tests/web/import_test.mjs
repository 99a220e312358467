// A model made into a scene in the page (web/site/import.js, the scene maker in its worker),
// against tesk-scene new of the same file natively: each fixture, written by the test in one of
// the formats, becomes a scene within the programs' capacities whose object at rest covers the
// native scene's object in the program's first frame; a file the page cannot use gets a message
// naming it.
//
//   node --test tests/web/import_test.mjs
//
// TESK_SITE is the page's folder (default build-web/site), TESK_NATIVE_BIN the native programs'
// and tesk-scene's (default build/bin), TESK_CHROMIUM the browser (default: chromium on the PATH).
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import {createRequire} from 'node:module';
import path from 'node:path';
import zlib from 'node:zlib';

import {closeAll, family, giveFiles, launchBrowser, nativeBin, openAll, root, site} from './harness.mjs';

// What a 3DG1 object may hold for a row: the reader stops when the face count reaches faces - 1.
const capacity3dg1 = (row) => ({vertices: row.vertices, faces: row.faces - 2});

const runSeconds = 120;  // the longest any one wait may take
// At rest: '.' is none of the programs' keys. The first frame is drawn over the cleared screen,
// the second over the picture, so the two together show every pixel of the object: those of the
// first that are not black, and those of the second that are not the picture's.
const restKeys = '.a';
const leastOverlap = 0.95;

// ---- fixtures: closed surfaces of more points than any program loads, in four formats -----------

// A closed surface on an n x m grid wrapping both ways (a torus of some shape): points and
// quads of corner indices.
function torusGrid(n, m, at) {
  const points = [], quads = [];
  for (let i = 0; i < n; i++)
    for (let j = 0; j < m; j++) points.push(at((2 * Math.PI * i) / n, (2 * Math.PI * j) / m));
  for (let i = 0; i < n; i++)
    for (let j = 0; j < m; j++) {
      const k = (a, b) => (a % n) * m + (b % m);
      quads.push([k(i, j), k(i, j + 1), k(i + 1, j + 1), k(i + 1, j)]);
    }
  return {points, quads};
}

// A closed surface about the y axis from pole to pole, the radius r(latitude, longitude).
function sphereGrid(n, m, radius) {
  const points = [[0, -radius(-Math.PI / 2, 0), 0]], quads = [], triangles = [];
  for (let i = 1; i < n; i++)
    for (let j = 0; j < m; j++) {
      const lat = -Math.PI / 2 + (Math.PI * i) / n, lon = (2 * Math.PI * j) / m, r = radius(lat, lon);
      points.push([r * Math.cos(lat) * Math.cos(lon), r * Math.sin(lat), r * Math.cos(lat) * Math.sin(lon)]);
    }
  points.push([0, radius(Math.PI / 2, 0), 0]);
  const ring = (i, j) => 1 + (i - 1) * m + (j % m), top = points.length - 1;
  for (let j = 0; j < m; j++) {
    triangles.push([0, ring(1, j + 1), ring(1, j)]);
    triangles.push([top, ring(n - 1, j), ring(n - 1, j + 1)]);
    for (let i = 1; i + 1 < n; i++) quads.push([ring(i, j), ring(i, j + 1), ring(i + 1, j + 1), ring(i + 1, j)]);
  }
  return {points, quads, triangles};
}

function trianglesOf(surface) {
  const t = [...(surface.triangles || [])];
  for (const [a, b, c, d] of surface.quads) t.push([a, b, c], [a, c, d]);
  return t;
}

function objFile(surface) {
  let text = '# written by the page tests\n';
  for (const [x, y, z] of surface.points) text += `v ${x.toFixed(6)} ${y.toFixed(6)} ${z.toFixed(6)}\n`;
  for (const q of surface.quads) text += `f ${q.map((k) => k + 1).join(' ')}\n`;
  for (const t of surface.triangles || []) text += `f ${t.map((k) => k + 1).join(' ')}\n`;
  return Buffer.from(text);
}

function plyFile(surface) {
  const triangles = trianglesOf(surface);
  const header = `ply\nformat binary_little_endian 1.0\nelement vertex ${surface.points.length}\n` +
                 'property float x\nproperty float y\nproperty float z\n' +
                 `element face ${triangles.length}\nproperty list uchar int vertex_indices\nend_header\n`;
  const body = Buffer.alloc(surface.points.length * 12 + triangles.length * 13);
  let at = 0;
  for (const p of surface.points) for (const v of p) at = body.writeFloatLE(v, at);
  for (const t of triangles) {
    at = body.writeUInt8(3, at);
    for (const k of t) at = body.writeInt32LE(k, at);
  }
  return Buffer.concat([Buffer.from(header), body]);
}

// Binary STL: three corners a facet, no sharing, as the format stores them.
function stlFile(surface) {
  const triangles = trianglesOf(surface);
  const out = Buffer.alloc(84 + 50 * triangles.length);
  out.write('binary STL written by the page tests', 0);
  out.writeUInt32LE(triangles.length, 80);
  let at = 84;
  for (const t of triangles) {
    at += 12;  // the facet normal, which readers recompute
    for (const k of t) for (const v of surface.points[k]) at = out.writeFloatLE(v, at);
    at += 2;
  }
  return out;
}

// A glTF scene of the surface whose one node turns the mesh a quarter turn about z and squashes it
// along its own y: the scene is right only when the node's transform is applied. Its JSON and the
// buffer the JSON describes, points then corners.
function gltfParts(surface) {
  const triangles = trianglesOf(surface);
  const positions = Buffer.alloc(surface.points.length * 12), indices = Buffer.alloc(triangles.length * 12);
  let at = 0;
  for (const p of surface.points) for (const v of p) at = positions.writeFloatLE(v, at);
  at = 0;
  for (const t of triangles) for (const k of t) at = indices.writeUInt32LE(k, at);
  const min = [0, 1, 2].map((c) => Math.fround(Math.min(...surface.points.map((p) => p[c]))));
  const max = [0, 1, 2].map((c) => Math.fround(Math.max(...surface.points.map((p) => p[c]))));
  const s = Math.SQRT1_2;
  const gltf = {
    asset: {version: '2.0'},
    scene: 0,
    scenes: [{nodes: [0]}],
    nodes: [{mesh: 0, rotation: [0, 0, s, s], scale: [1, 0.6, 1]}],
    meshes: [{primitives: [{attributes: {POSITION: 0}, indices: 1}]}],
    buffers: [{byteLength: positions.length + indices.length}],
    bufferViews: [{buffer: 0, byteOffset: 0, byteLength: positions.length, target: 34962},
                  {buffer: 0, byteOffset: positions.length, byteLength: indices.length, target: 34963}],
    accessors: [{bufferView: 0, componentType: 5126, count: surface.points.length, type: 'VEC3', min, max},
                {bufferView: 1, componentType: 5125, count: triangles.length * 3, type: 'SCALAR'}],
  };
  return {gltf, bin: Buffer.concat([positions, indices])};
}

// A glTF's JSON and its buffer as one GLB file.
function glbOf(gltf, bin) {
  let json = Buffer.from(JSON.stringify(gltf));
  json = Buffer.concat([json, Buffer.alloc((4 - (json.length % 4)) % 4, 0x20)]);
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32LE(data.length, 0);
    head.writeUInt32LE(type, 4);
    return Buffer.concat([head, data]);
  };
  const body = Buffer.concat([chunk(0x4e4f534a, json), chunk(0x004e4942, bin)]);
  const head = Buffer.alloc(12);
  head.writeUInt32LE(0x46546c67, 0);
  head.writeUInt32LE(2, 4);
  head.writeUInt32LE(12 + body.length, 8);
  return Buffer.concat([head, body]);
}

// The surface as a GLB file.
const glbFile = (surface) => glbOf(...Object.values(gltfParts(surface)));

// The surface as a .gltf of a few hundred bytes and the .bin it names, written into folder, the
// buffer followed by `padding` bytes the scene does not use (sparse, so a big one costs no disk):
// the paths of the two files.
function writeGltf(surface, folder, name, padding) {
  const {gltf, bin} = gltfParts(surface);
  gltf.buffers[0] = {uri: `${name}.bin`, byteLength: bin.length + padding};
  const files = [path.join(folder, `${name}.gltf`), path.join(folder, `${name}.bin`)];
  fs.writeFileSync(files[0], JSON.stringify(gltf));
  fs.writeFileSync(files[1], bin);
  fs.truncateSync(files[1], bin.length + padding);
  return files;
}

// ---- Draco: a glTF scene whose main mesh is compressed, as the field's encoder writes it -----------

// The tests' encoder and decoder, the npm package the page decodes with; ready after before().
const draco3d = createRequire(import.meta.url)('draco3d');
let dracoEncoder, dracoDecoder;

// The surface's triangles encoded: losslessly, or as exporters write them (`exported`: the
// positions quantized to 14 bits, with normals quantized to 10). The Draco bytes, the attributes'
// ids, and the point and corner counts they decode to, which the encoder may change (it splits
// points along its walk).
function dracoMesh(surface, exported) {
  const e = dracoEncoder, triangles = trianglesOf(surface);
  const mesh = new e.Mesh(), builder = new e.MeshBuilder(), encoder = new e.Encoder(), out = new e.DracoInt8Array();
  builder.AddFacesToMesh(mesh, triangles.length, Uint32Array.from(triangles.flat()));
  const ids = {POSITION: builder.AddFloatAttributeToMesh(mesh, e.POSITION, surface.points.length, 3,
                                                         Float32Array.from(surface.points.flat()))};
  if (exported) {
    // The points' directions from the middle: the normals of a round surface, near enough.
    const normals = surface.points.flatMap((p) => p.map((v) => v / (Math.hypot(...p) || 1)));
    ids.NORMAL = builder.AddFloatAttributeToMesh(mesh, e.NORMAL, surface.points.length, 3, Float32Array.from(normals));
    encoder.SetAttributeQuantization(e.POSITION, 14);
    encoder.SetAttributeQuantization(e.NORMAL, 10);
  }
  const length = encoder.EncodeMeshToDracoBuffer(mesh, out);
  assert.ok(length > 0, 'the encoder wrote the mesh');
  const bytes = Buffer.alloc(length);
  for (let i = 0; i < length; i++) bytes[i] = out.GetValue(i) & 255;
  [mesh, builder, encoder, out].forEach((o) => e.destroy(o));

  const d = dracoDecoder, decoder = new d.Decoder(), buffer = new d.DecoderBuffer(), decoded = new d.Mesh();
  buffer.Init(new Int8Array(bytes), bytes.length);
  assert.ok(decoder.DecodeBufferToMesh(buffer, decoded).ok(), 'the encoded mesh decodes');
  const counts = {points: decoded.num_points(), corners: decoded.num_faces() * 3};
  [decoded, buffer, decoder].forEach((o) => d.destroy(o));
  return {bytes, ids, ...counts};
}

// Two meshes in a node tree, as a model of several parts is: the peanut, Draco-compressed, at a
// node turned a quarter turn about z and squashed along its own y; and, at a child of that node
// moved and shrunk, the bumpy sphere stored plainly. Right only when the Draco data is decoded,
// the plain data kept beside it, and both nodes' transforms applied. `damage` spoils the Draco
// data: 'view' cuts its buffer view to half, 'header' flips its first bytes; `exported` encodes it
// as exporters do (see dracoMesh), its normals an accessor of their own. The JSON and the buffer.
function dracoScene({damage, exported} = {}) {
  const {bytes, ids, points, corners} = dracoMesh(peanut, exported);
  const compressed = Buffer.concat([bytes, Buffer.alloc((4 - (bytes.length % 4)) % 4)]);
  if (damage === 'header') for (let i = 0; i < 5; i++) compressed[i] ^= 0xff;
  const plain = gltfParts(bumpySphere);
  const extent = (surface, pick) => [0, 1, 2].map((c) => Math.fround(pick(...surface.points.map((p) => p[c]))));
  // The corners are declared 16-bit, as exporters write them for fewer than 65536 points: the
  // native tool's assimp (5.2) refuses Draco corners declared 32-bit ('Invalid accessor without data').
  assert.ok(points < 65536);
  const s = Math.SQRT1_2, at = compressed.length;
  const draco = 'KHR_draco_mesh_compression';
  const gltf = {
    asset: {version: '2.0'},
    extensionsUsed: [draco],
    extensionsRequired: [draco],
    scene: 0,
    scenes: [{nodes: [0]}],
    nodes: [{mesh: 0, rotation: [0, 0, s, s], scale: [1, 0.6, 1], children: [1]},
            {mesh: 1, translation: [2, 0, 0], scale: [0.45, 0.45, 0.45]}],
    meshes: [{primitives: [{attributes: {POSITION: 0}, indices: 1,
                            extensions: {[draco]: {bufferView: 0, attributes: ids}}}]},
             {primitives: [{attributes: {POSITION: 2}, indices: 3}]}],
    buffers: [{byteLength: compressed.length + plain.bin.length}],
    bufferViews: [{buffer: 0, byteOffset: 0, byteLength: damage === 'view' ? bytes.length >> 1 : bytes.length},
                  ...plain.gltf.bufferViews.map((v) => ({...v, byteOffset: at + v.byteOffset}))],
    accessors: [{componentType: 5126, count: points, type: 'VEC3', min: extent(peanut, Math.min), max: extent(peanut, Math.max)},
                {componentType: 5123, count: corners, type: 'SCALAR'},
                ...plain.gltf.accessors.map((a) => ({...a, bufferView: a.bufferView + 1}))],
  };
  if (exported) {
    gltf.meshes[0].primitives[0].attributes.NORMAL = gltf.accessors.length;
    gltf.accessors.push({componentType: 5126, count: points, type: 'VEC3'});
  }
  return {gltf, bin: Buffer.concat([compressed, plain.bin])};
}

// The Draco scene as a .gltf and the .bin it names, written into folder: the paths of the two.
function writeDracoGltf(folder, name) {
  const {gltf, bin} = dracoScene();
  gltf.buffers[0].uri = `${name}.bin`;
  const files = [path.join(folder, `${name}.gltf`), path.join(folder, `${name}.bin`)];
  fs.writeFileSync(files[0], JSON.stringify(gltf));
  fs.writeFileSync(files[1], bin);
  return files;
}

const bumpyTorus = torusGrid(64, 32, (u, v) => [(2 + Math.cos(v)) * Math.cos(u), Math.sin(v) + 0.25 * Math.sin(5 * u),
                                               (2 + Math.cos(v)) * Math.sin(u)]);
const bumpySphere = sphereGrid(40, 56, (lat, lon) => 1 + 0.18 * Math.sin(4 * lon) * Math.cos(3 * lat));
// A ring of unequal thickness, tilted, so that its hole shows at rest.
const tiltedRing = torusGrid(90, 20, (u, v) => {
  const r = 0.5 + 0.25 * Math.cos(u);
  const x = (2 + r * Math.cos(v)) * Math.cos(u), y = r * Math.sin(v), z = (2 + r * Math.cos(v)) * Math.sin(u);
  return [x, y * Math.cos(0.8) - z * Math.sin(0.8), y * Math.sin(0.8) + z * Math.cos(0.8)];
});
const peanut = sphereGrid(48, 48, (lat) => 0.7 + 0.5 * Math.abs(Math.sin(lat)) + 0.1 * Math.cos(6 * lat));

// ---- frames -----------------------------------------------------------------------------------

// The palette indices of an 8-bit indexed PNG, as the captures write them.
function pngIndices(png) {
  let at = 8, width = 0, height = 0;
  const data = [];
  while (at < png.length) {
    const length = png.readUInt32BE(at), type = png.toString('latin1', at + 4, at + 8);
    if (type === 'IHDR') {
      width = png.readUInt32BE(at + 8);
      height = png.readUInt32BE(at + 12);
      assert.equal(png[at + 16], 8, 'an 8-bit PNG');
      assert.equal(png[at + 17], 3, 'an indexed PNG');
    } else if (type === 'IDAT') data.push(png.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const pixels = new Uint8Array(width * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (width + 1)];
    for (let x = 0; x < width; x++) {
      const left = x > 0 ? pixels[y * width + x - 1] : 0, up = y > 0 ? pixels[(y - 1) * width + x] : 0;
      const corner = x > 0 && y > 0 ? pixels[(y - 1) * width + x - 1] : 0;
      const p = left + up - corner, pa = Math.abs(p - left), pb = Math.abs(p - up), pc = Math.abs(p - corner);
      const predicted = [0, left, up, (left + up) >> 1,
                         pa <= pb && pa <= pc ? left : pb <= pc ? up : corner][filter];
      pixels[y * width + x] = (raw[y * (width + 1) + 1 + x] + predicted) & 255;
    }
  }
  return pixels;
}

// Of two frames over the same background, the object's pixels (those that differ from the
// background) in both over those in either.
function overlap(a, b, background) {
  let both = 0, either = 0;
  for (let i = 0; i < background.length; i++) {
    const inA = a[i] !== background[i], inB = b[i] !== background[i];
    both += inA && inB;
    either += inA || inB;
  }
  return {both, either, share: either ? both / either : 0};
}

// The counts a 3DG1 object holds: its points, and its faces (lines of "3 a b c colour").
function objectCounts(text) {
  const lines = text.split('\n').filter((l) => l.trim());
  assert.equal(lines[0], '3DG1');
  const vertices = +lines[1];
  return {vertices, faces: lines.slice(2 + vertices).filter((l) => /^3 \d+ \d+ \d+ \d+$/.test(l)).length};
}

// ---- the page ---------------------------------------------------------------------------------

let opened, browser, base, scratch;

before(async () => {
  for (const file of ['scene_maker.js', 'import_worker.js', 'assimpjs.wasm', 'meshopt_simplifier.js'])
    if (!fs.existsSync(path.join(site, file))) throw new Error(`${site}/${file} is missing: build the page first (./build.sh web)`);
  for (const tool of ['tesk-scene', ...family.map((r) => r.name)])
    if (!fs.existsSync(path.join(nativeBin, tool))) throw new Error(`${nativeBin}/${tool} is missing: build the programs and tools first`);
  [dracoEncoder, dracoDecoder] = await Promise.all([draco3d.createEncoderModule({}), draco3d.createDecoderModule({})]);
  opened = await openAll('tesk-import-');
  ({scratch, base, browser} = opened);
});

after(() => closeAll(opened));

// The page with a bundled scene run to its end, every frame of later runs recorded; options go
// to the page before its scripts run, and so does setUp, a function run there first.
async function openPage(program, options = {}, setUp = null) {
  const page = await browser.newPage();
  page.setDefaultTimeout(runSeconds * 1000);
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.evaluateOnNewDocument((o) => {
    window.teskRecordFrames = true;
    Object.assign(window, o);
  }, options);
  if (setUp) await page.evaluateOnNewDocument(setUp);
  await page.goto(`${base}?program=${program}&scene=torus&keys=${encodeURIComponent(restKeys)}`);
  await page.waitForFunction(() => window.teskPage.run && window.teskPage.run.state === 'ended');
  return {page, errors};
}

// The run of the scene made of the model, once it has ended: its files and first two frames.
async function madeRun(page, model) {
  // A model made starts at rest: once it has shown its first two frames it is stopped (an a).
  await page.waitForFunction((label) => {
    const run = window.teskPage.run;
    return document.getElementById('import-state').className === 'error' ||
           (run && run.scene === label && (run.frames.length >= 2 || run.state === 'ended'));
  }, {}, `your model ${model}`);
  if (await page.evaluate(() => window.teskPage.run.state !== 'ended' &&
                                document.getElementById('import-state').className !== 'error')) {
    await page.click('#stop');
    await page.waitForFunction(() => window.teskPage.run.state === 'ended');
  }
  return page.evaluate(() => {
    const run = window.teskPage.run;
    return {
      scene: run.scene, exitStatus: run.exitStatus, output: run.stdout + run.stderr,
      state: document.getElementById('import-state').textContent,
      log: document.getElementById('import-log').textContent,
      files: Object.fromEntries([...run.files].map(([name, bytes]) => [name, Array.from(bytes)])),
      frames: run.frames.slice(0, 2).map((f) => Array.from(f.pixels)),
    };
  });
}

// tesk-scene new of the file natively, and the first two frames the program draws of it at rest.
function nativeScene(program, model) {
  const folder = path.join(scratch, 'native-' + path.basename(model).replace(/\W/g, '-'));
  const made = spawnSync(path.join(nativeBin, 'tesk-scene'), ['new', folder, '--mesh', model], {encoding: 'utf8'});
  assert.equal(made.status, 0, made.stderr);
  const capture = fs.mkdtempSync(path.join(scratch, 'capture-'));
  const run = spawnSync(path.join(nativeBin, program), [], {
    cwd: folder, env: {...process.env, TESK_VIDEO: 'headless', TESK_KEYS: restKeys, TESK_CAPTURE: capture},
    encoding: 'latin1', timeout: runSeconds * 1000,
  });
  assert.equal(run.status, 0, run.stdout);
  const files = {};
  for (const name of fs.readdirSync(folder)) files[name] = fs.readFileSync(path.join(folder, name));
  const frames = ['000001.png', '000002.png'].map((f) => pngIndices(fs.readFileSync(path.join(capture, f))));
  return {files, frames};
}

describe('a model made into a scene in the page', () => {
  // A fixture in each format, each handed to another program, two of them picked rather than
  // dropped; the Draco scene as a GLB, as a .gltf with its .bin (written by `write` into a
  // folder, the model first), and quantized with normals as exporters write it.
  const cases = [
    {file: 'bumpy-torus.obj', bytes: () => objFile(bumpyTorus), how: 'dropped'},
    {file: 'bumpy-sphere.ply', bytes: () => plyFile(bumpySphere), how: 'dropped'},
    {file: 'ring.stl', bytes: () => stlFile(tiltedRing), how: 'picked'},
    {file: 'peanut.glb', bytes: () => glbFile(peanut), how: 'dropped'},
    {file: 'engine.glb', bytes: () => glbOf(...Object.values(dracoScene())), how: 'dropped'},
    {file: 'engine.gltf', write: (folder) => writeDracoGltf(folder, 'engine'), how: 'picked'},
    {file: 'exported.glb', bytes: () => glbOf(...Object.values(dracoScene({exported: true}))), how: 'dropped'},
  ];
  for (const [i, c] of cases.entries()) {
    const program = family[i % family.length].name;
    test(`${c.file} ${c.how}, in ${program}: within every program's capacity, at rest the native scene's object`,
         async () => {
      const folder = fs.mkdtempSync(path.join(scratch, 'model-'));
      const files = c.write ? c.write(folder) : [path.join(folder, c.file)];
      if (!c.write) fs.writeFileSync(files[0], c.bytes());
      const model = files[0];
      const native = nativeScene(program, model);
      const {page, errors} = await openPage(program);
      await giveFiles(page, c.how, files);
      const made = await madeRun(page, c.file);
      assert.equal(made.scene, `your model ${c.file}`, `the page says: ${made.state}\n${made.log}`);
      assert.deepEqual(errors, []);
      assert.equal(made.exitStatus, 0, made.output);

      // phong.cfg, the picture and the palette are new's, byte for byte; the object is named as new names it.
      assert.deepEqual(Object.keys(made.files).sort(), Object.keys(native.files).sort());
      for (const name of Object.keys(native.files).filter((n) => !n.endsWith('.3dg')))
        assert.ok(Buffer.from(made.files[name]).equals(native.files[name]), `${name} as tesk-scene new writes it`);

      const objectName = Object.keys(native.files).find((n) => n.endsWith('.3dg'));
      const counts = objectCounts(Buffer.from(made.files[objectName]).toString('latin1'));
      for (const row of family) {
        const most = capacity3dg1(row);
        assert.ok(counts.vertices <= most.vertices && counts.faces <= most.faces,
                  `${counts.vertices} vertices, ${counts.faces} faces: more than ${row.name} loads`);
      }
      // Simplified, not crushed: the fixtures all have more points than any program loads.
      const least = Math.min(...family.map((r) => capacity3dg1(r).vertices));
      assert.ok(counts.vertices * 2 >= least, `${counts.vertices} vertices of the ${least} it may have`);
      assert.match(made.log, new RegExp(`-> ${objectName}: ${counts.vertices} vertices, ${counts.faces} faces`));

      assert.equal(made.frames.length, 2, 'the page showed two frames');
      const backgrounds = [new Uint8Array(native.frames[0].length), native.files['gradient.pic']];
      for (const k of [0, 1]) {
        const shared = overlap(made.frames[k], native.frames[k], backgrounds[k]);
        const percent = (100 * shared.share).toFixed(2);
        console.log(`${c.file} in ${program}: ${counts.vertices} vertices, ${counts.faces} faces; frame ${k + 1}: ` +
                    `object pixels ${shared.both} in both of ${shared.either} in either, ${percent}%`);
        assert.ok(shared.either > 2000, `frame ${k + 1}: the object covers ${shared.either} pixels`);
        assert.ok(shared.share >= leastOverlap, `frame ${k + 1}: the object's pixels overlap the native's by ${percent}%`);
      }
      await page.close();
    });
  }
});

describe('a model with its own palette and background', () => {
  test('a .pal and a PNG dropped with the model make the palette and picture new makes of them', async () => {
    const model = path.join(scratch, 'sphere.ply'), palette = path.join(scratch, 'jade.pal');
    const image = path.join(scratch, 'knot.png');
    fs.writeFileSync(model, plyFile(bumpySphere));
    const tool = path.join(nativeBin, 'tesk-scene');
    for (const args of [['palette', 'jade', palette], ['show', path.join(root, 'scenes', 'knot'), image]]) {
      const r = spawnSync(tool, args, {encoding: 'utf8'});
      assert.equal(r.status, 0, r.stderr);
    }
    const native = path.join(scratch, 'native-own');
    const r = spawnSync(tool, ['new', native, '--mesh', model, '--palette', palette, '--background', image],
                        {encoding: 'utf8'});
    assert.equal(r.status, 0, r.stderr);

    const {page} = await openPage('tesk_env');
    await giveFiles(page, 'dropped', [model, palette, image]);
    const made = await madeRun(page, 'sphere.ply');
    assert.equal(made.exitStatus, 0, `${made.state}\n${made.log}\n${made.output}`);
    assert.deepEqual(Object.keys(made.files).sort(), ['jade.pal', 'knot.pic', 'phong.cfg', 'sphere.3dg']);
    for (const name of ['phong.cfg', 'jade.pal', 'knot.pic'])
      assert.ok(Buffer.from(made.files[name]).equals(fs.readFileSync(path.join(native, name))),
                `${name} as tesk-scene new writes it`);
    await page.close();
  });
});

// A .gltf is a few hundred bytes; what it brings (its .bin, the picture and palette given with it)
// is read with it, so the size cap and the reading time go by all of its files.
describe('a model budgeted by all of its files', () => {
  const mib = 2 ** 20;
  test('a .gltf whose .bin takes it past 40 MiB is refused with the cap\'s message, before it is read', async () => {
    const folder = fs.mkdtempSync(path.join(scratch, 'gltf-'));
    const files = writeGltf(peanut, folder, 'big', 40 * mib);
    const total = files.reduce((sum, f) => sum + fs.statSync(f).size, 0);
    assert.ok(fs.statSync(files[0]).size < 4096, 'the .gltf itself is small');
    const {page, errors} = await openPage('tesk_env');
    await giveFiles(page, 'picked', files);
    const made = await madeRun(page, 'big.gltf');
    assert.equal(made.state, `big.gltf: ${total} bytes with big.bin is more than the 41943040 bytes a model may have here`);
    assert.equal(made.scene, 'torus', 'the scene chosen before stays');
    assert.equal(await page.evaluate(() => window.teskPage.importBudget), null, 'nothing was handed to the reader');
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('a .gltf with a .bin of 10 MiB is given the reading time of all its bytes, 25 s, and made', async () => {
    const folder = fs.mkdtempSync(path.join(scratch, 'gltf-'));
    const files = writeGltf(peanut, folder, 'padded', 10 * mib);
    const total = files.reduce((sum, f) => sum + fs.statSync(f).size, 0);
    const {page, errors} = await openPage('teskreal');
    await giveFiles(page, 'picked', files);
    const made = await madeRun(page, 'padded.gltf');
    assert.equal(made.exitStatus, 0, `${made.state}\n${made.log}\n${made.output}`);
    assert.equal(made.scene, 'your model padded.gltf');
    const budget = await page.evaluate(() => window.teskPage.importBudget);
    assert.deepEqual(budget, {model: 'padded.gltf', bytes: total, readSeconds: 25, stepSeconds: 60});
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe('a file the page cannot make a scene of', () => {
  // Each is refused with a message naming the file and what is wrong, and the scene that ran
  // before stays chosen.
  const box = 'v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n';
  const cases = [
    // Garbage is refused by the reader or read as nothing, as the bytes fall.
    {name: 'garbage bytes', files: {'x.obj': Buffer.from(Array.from({length: 5000}, (_, i) => (i * 7919 + 13) % 256))},
     says: /^x\.obj: (cannot be read: .+|holds no triangles)$/},
    {name: 'a face corner beyond the points', files: {'far.obj': 'v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 99\n'},
     says: /^far\.obj: cannot be read: the reader finds no model in it/},
    {name: 'a model without triangles', files: {'lines.obj': 'v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2\nl 2 3\n'},
     says: /^lines\.obj: holds no triangles$/},
    {name: 'a coordinate that is no number', files: {'nan.obj': box.replace('v 1 0 0', 'v 1 0 nan')},
     says: /^nan\.obj: has a coordinate that is not a finite number$/},
    {name: 'a PLY header cut short, on which the reader spins', files: {'spins.ply': 'ply\nformat ascii 1.0\nelement vertex 3\nproperty fl'},
     options: {teskImportStepSeconds: 3}, says: /^spins\.ply: cannot be read: the reader took longer than 3 s$/},
    {name: 'a model larger than the page takes', files: {'huge.stl': 40 * 1024 * 1024 + 1},
     says: /^huge\.stl: 41943041 bytes is more than the 41943040 bytes a model may have here$/},
    {name: 'two models at once', files: {'a.obj': box, 'b.obj': box}, says: /^a\.obj, b\.obj: one model at a time/},
    // Damaged Draco data is the decoder's to find: it names what it could not decode.
    {name: 'a Draco GLB whose compressed buffer view is cut to half', files: {'cut.glb': () => glbOf(...Object.values(dracoScene({damage: 'view'})))},
     says: /^cut\.glb: cannot be read: its Draco data cannot be decoded \(.+\)$/},
    {name: 'a Draco GLB whose compressed data has its header flipped', files: {'flipped.glb': () => glbOf(...Object.values(dracoScene({damage: 'header'})))},
     says: /^flipped\.glb: cannot be read: its Draco data cannot be decoded \(.+\)$/},
    {name: 'a Draco GLB cut short in its compressed data', files: {'short.glb': () => {
      const {gltf, bin} = dracoScene(), glb = glbOf(gltf, bin);
      return glb.subarray(0, glb.length - bin.length + (gltf.bufferViews[0].byteLength >> 1));
    }},
     says: /^short\.glb: cannot be read: its binary chunk runs past the end of the file$/},
    {name: 'a Draco .gltf without the .bin it names', files: {'alone.gltf': () => JSON.stringify({...dracoScene().gltf, buffers: [{uri: 'alone.bin', byteLength: 4}]})},
     says: /^alone\.gltf: cannot be read: its Draco data is in alone\.bin, which was not given with it$/},
    // Formats the page's reader was built without are named, known by their first bytes or their name.
    {name: 'an IFC file', files: {'wall.ifc': "ISO-10303-21;\nHEADER;\nFILE_SCHEMA(('IFC2X3'));\nENDSEC;\nDATA;\nENDSEC;\nEND-ISO-10303-21;\n"},
     says: /^wall\.ifc: cannot be read: the page does not read IFC files; tesk-scene new does$/},
    {name: 'an X3D file named .xml', files: {'scene.xml': '<?xml version="1.0"?>\n<X3D version="3.3"><Scene></Scene></X3D>\n'},
     says: /^scene\.xml: cannot be read: the page does not read X3D files; tesk-scene new does$/},
    {name: 'an Irrlicht mesh known by its name alone', files: {'part.irrmesh': '<?xml version="1.0"?>\n<mesh></mesh>\n'},
     says: /^part\.irrmesh: cannot be read: the page does not read Irrlicht files; tesk-scene new does$/},
  ];
  for (const c of cases) {
    test(`${c.name}: the message names the file`, async () => {
      const folder = fs.mkdtempSync(path.join(scratch, 'refused-'));
      const files = Object.entries(c.files).map(([name, content]) => {
        const file = path.join(folder, name);
        if (typeof content === 'number') {
          fs.writeFileSync(file, '');
          fs.truncateSync(file, content);  // sparse: the page refuses it by its size alone
        } else {
          fs.writeFileSync(file, typeof content === 'function' ? content() : content);
        }
        return file;
      });
      const {page, errors} = await openPage('tesk_env', c.options);
      await giveFiles(page, typeof Object.values(c.files)[0] === 'number' ? 'picked' : 'dropped', files);
      await page.waitForFunction(() => document.getElementById('import-state').className === 'error');
      const state = await page.$eval('#import-state', (e) => e.textContent);
      assert.match(state, c.says);
      assert.equal(await page.evaluate(() => window.teskPage.run.scene), 'torus', 'the scene chosen before stays');
      assert.deepEqual(errors, []);
      await page.close();
    });
  }
});

describe('a drop that comes while a model is being made', () => {
  // The page's import workers, each marked once it is ended; and the reading of the file named
  // window.teskHoldReading, which waits until the test lets it go: a drop made while the first
  // one's files are still being read, whatever the machine's speed.
  function watchImports() {
    const RealWorker = window.Worker;
    window.teskImportWorkers = [];
    window.Worker = class extends RealWorker {
      constructor(url, options) {
        super(url, options);
        this.ended = false;
        if (String(url).includes('import_worker')) window.teskImportWorkers.push(this);
      }

      terminate() {
        this.ended = true;
        super.terminate();
      }
    };
    const read = Blob.prototype.arrayBuffer;
    window.teskHeld = [];
    Blob.prototype.arrayBuffer = function () {
      if (this.name !== window.teskHoldReading) return read.call(this);
      return new Promise((resolve) => window.teskHeld.push(() => {
        const bytes = read.call(this);
        resolve(bytes);
        return bytes;
      }));
    };
  }

  const box = 'v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n';
  const spins = 'ply\nformat ascii 1.0\nelement vertex 3\nproperty fl';
  const torus = path.join(root, 'scenes', 'torus');
  const torusFiles = Object.fromEntries(fs.readdirSync(torus).map((f) => [f, fs.readFileSync(path.join(torus, f))]));
  // The first drop is held while its reader spins (a PLY header cut short, which never ends) or
  // while its file is read; the second is a model, a scene's files, or files the page refuses.
  const cases = [
    {name: 'a model while the reader spins on the first', first: {'spins.ply': spins}, second: {'box.obj': box},
     scene: 'your model box.obj', log: 'spins.ply: not made into a scene: box.obj came later'},
    {name: 'a model while the first model\'s file is still read', first: {'held.obj': box}, hold: 'held.obj',
     second: {'box.obj': box}, scene: 'your model box.obj', log: 'held.obj: not made into a scene: box.obj came later'},
    {name: 'a scene\'s files while the reader spins on the first', first: {'spins.ply': spins}, second: torusFiles,
     scene: 'your files', state: 'spins.ply: not made into a scene: your files came later'},
    {name: 'a model while the first, a scene\'s files, is still read', first: torusFiles, hold: 'torus.3dg',
     second: {'box.obj': box}, scene: 'your model box.obj', log: 'your files: not run: box.obj came later'},
    {name: 'a bundled scene chosen while the reader spins on the first', first: {'spins.ply': spins}, choose: 'knot',
     scene: 'knot', log: 'spins.ply: not made into a scene: the scene knot came later'},
    {name: 'two models at once while the reader spins on the first', first: {'spins.ply': spins},
     second: {'a.obj': box, 'b.obj': box}, scene: 'torus', state: 'a.obj, b.obj: one model at a time, please',
     log: 'spins.ply: not made into a scene: a.obj, b.obj came later'},
  ];
  for (const c of cases) {
    test(`${c.name}: the latest drop is made or refused, the first's work ended, and the page says so`, async () => {
      // Each drop's files in a folder of their own: both may have a file of the same name.
      const write = (files) => {
        const folder = fs.mkdtempSync(path.join(scratch, 'drop-'));
        return Object.entries(files).map(([name, content]) => {
          fs.writeFileSync(path.join(folder, name), content);
          return path.join(folder, name);
        });
      };
      const {page, errors} = await openPage('tesk_env', {teskHoldReading: c.hold || ''}, watchImports);
      await giveFiles(page, 'dropped', write(c.first));
      // The first is being made: its file held in reading, or its reader at work.
      if (c.hold) await page.waitForFunction(() => window.teskHeld.length === 1);
      else await page.waitForFunction(() => /: reading spins\.ply$/.test(document.getElementById('import-state').textContent));
      if (c.choose) await page.select('#scene', c.choose);
      else await giveFiles(page, 'dropped', write(c.second));
      // The latest runs, at rest.
      await page.waitForFunction((scene) => {
        const run = window.teskPage.run, state = document.getElementById('import-state');
        return scene === 'torus' ? state.className === 'error' : run.scene === scene && run.framesShown > 0;
      }, {}, c.scene);
      // A file held in reading comes now: the drop after it has taken its place all the same.
      if (c.hold) {
        await page.evaluate(async () => {
          await Promise.all(window.teskHeld.map((release) => release()));
          await new Promise((resolve) => setTimeout(resolve, 0));
        });
      }
      const seen = await page.evaluate(() => ({
        scene: window.teskPage.run.scene,
        state: document.getElementById('import-state').textContent,
        log: document.getElementById('import-log').textContent,
        workers: window.teskImportWorkers.map((w) => w.ended),
      }));
      assert.equal(seen.scene, c.scene, `the page says: ${seen.state}\n${seen.log}`);
      // The first's worker, unless it was held before its reader started; the second's, if a model's.
      const made = (c.hold ? 0 : 1) + (c.scene.startsWith('your model') ? 1 : 0);
      assert.deepEqual(seen.workers, Array(made).fill(true), 'import workers made, each of them ended');
      if (c.state) assert.equal(seen.state, c.state);
      if (c.log) assert.equal(seen.log.split('\n')[0], c.log);
      assert.deepEqual(errors, []);
      await page.close();
    });
  }
});

describe('a model given after another run, or to a link that waits for it', () => {
  const box = 'v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n';
  const cases = [
    {name: 'dropped after keys were typed on a bundled scene: it starts at rest', query: '?program=tesk_env&scene=torus',
     typed: 'fgh', how: 'dropped', script: '', asked: false},
    {name: 'dropped on a link to a model of its maker\'s own: the link\'s frames are played in it',
     query: '?program=teskenv2&own=1&frames=fg.20k', how: 'dropped', script: 'fg' + '.'.repeat(20) + 'k', asked: true},
    {name: 'picked on the picture of such a link: the link\'s frames are played in it',
     query: '?program=teskfake&own=1&frames=.3h', how: 'asked', script: '...h', asked: true},
  ];
  for (const c of cases) {
    test(`a model ${c.name}`, async () => {
      const page = await browser.newPage();
      page.setDefaultTimeout(runSeconds * 1000);
      const errors = [];
      page.on('pageerror', (e) => errors.push(e.message));
      await page.goto(base + c.query);
      if (c.asked) {
        await page.waitForFunction(() => !document.getElementById('ask').hidden);
      } else {
        await page.waitForFunction(() => window.teskPage.run && window.teskPage.run.framesShown > 1);
        await page.focus('#screen');
        await page.keyboard.type(c.typed);
        await page.waitForFunction(() => window.teskPage.run.keys.length === 0);
      }
      const folder = fs.mkdtempSync(path.join(scratch, 'given-'));
      fs.writeFileSync(path.join(folder, 'box.obj'), box);
      if (c.how === 'asked') await (await page.$('#ask-files')).uploadFile(path.join(folder, 'box.obj'));
      else await giveFiles(page, 'dropped', [path.join(folder, 'box.obj')]);
      await page.waitForFunction((n) => window.teskPage.run && window.teskPage.run.scene === 'your model box.obj' &&
                                        window.teskPage.run.caughtUp && window.teskPage.run.framesShown > n,
                                 {}, c.script.length + 1);
      const seen = await page.evaluate(() => ({
        script: window.teskPage.run.script, form: window.teskPage.run.session.text(),
        hint: !document.getElementById('hint').hidden, ask: !document.getElementById('ask').hidden,
      }));
      assert.equal(seen.script, c.script);
      assert.ok(seen.form.startsWith(c.script === '' ? '.' : new URL(base + c.query).searchParams.get('frames')),
                `the run's frames ${seen.form}`);
      if (c.script === '') assert.match(seen.form, /^\.\d*$/, 'no key of the run before');
      assert.deepEqual([seen.hint, seen.ask], [c.script === '', false], 'the hint at rest only; the request gone');
      assert.deepEqual(errors, []);
      await page.close();
    });
  }
});

describe('a model of one\'s own in its link', () => {
  test('a model made in the page, spun and held, reopens from its link in a fresh browser on the same frame; ' +
       'Download this scene gives one scene file, which tesk_env runs to the same frames and the page takes dropped', async () => {
    const page = await browser.newPage();
    page.setDefaultTimeout(runSeconds * 1000);
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.evaluateOnNewDocument(() => { window.teskRecordFrames = true; });
    await page.goto(base + '?program=tesk_env&scene=torus');
    await page.waitForFunction(() => window.teskPage.run && window.teskPage.run.framesShown > 0);
    const folder = fs.mkdtempSync(path.join(scratch, 'own-'));
    fs.writeFileSync(path.join(folder, 'ring.stl'), stlFile(tiltedRing));
    await giveFiles(page, 'dropped', [path.join(folder, 'ring.stl')]);
    await page.waitForFunction(() => window.teskPage.run.scene === 'your model ring.stl' && window.teskPage.run.framesShown > 1);
    await page.focus('#screen');
    await page.keyboard.type('gh');
    await page.waitForFunction(() => window.teskPage.run.keys.length === 0);
    await page.waitForFunction((n) => window.teskPage.run.framesShown > n, {}, await page.evaluate(() => window.teskPage.run.framesShown + 30));
    await page.click('#hold');
    await page.waitForFunction(() => window.teskPage.run.release !== null && !window.teskPage.link.pending());
    const made = await page.evaluate(() => ({
      link: location.href, note: document.getElementById('link-note').textContent,
      files: Object.fromEntries([...window.teskPage.run.files].map(([name, bytes]) => [name, Array.from(bytes)])),
      shown: Array.from(window.teskPage.png(window.teskPage.run.shown)),
    }));
    assert.match(made.link, /[?&]own=1&frames=[^#]*gh[^#]*&hold=1#scene=[A-Za-z0-9_-]+$/);
    assert.match(made.note, /Your own scene travels in the link, after its # \(\d+ characters\)/);

    // Its files downloaded in one scene file, ring.tesk: a scene tesk_env runs.
    const downloads = fs.mkdtempSync(path.join(scratch, 'downloads-'));
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads});
    await page.click('#download-scene');
    const sceneFile = path.join(downloads, 'ring.tesk');
    const deadline = Date.now() + runSeconds * 1000;
    // The download is done when its file is there under its own name (Chromium renames its .crdownload).
    while (!fs.existsSync(sceneFile)) {
      assert.ok(Date.now() < deadline, `downloaded only ${fs.readdirSync(downloads)}`);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    assert.deepEqual(fs.readdirSync(downloads), ['ring.tesk']);
    const packed = [Buffer.from('tesk scene 1\n')];
    for (const [name, bytes] of Object.entries(made.files)) {
      const size = Buffer.alloc(4);
      size.writeUInt32LE(bytes.length);
      packed.push(Buffer.from([name.length]), Buffer.from(name), size, Buffer.from(bytes));
    }
    assert.ok(fs.readFileSync(sceneFile).equals(Buffer.concat(packed)), 'the scene\'s files as the page ran them, packed');
    await page.click('#hold');
    await page.focus('#screen');
    await page.keyboard.type('a');
    await page.waitForFunction(() => window.teskPage.run.state === 'ended');
    const played = await page.evaluate(() => window.teskPage.run.played.text());
    const capture = fs.mkdtempSync(path.join(scratch, 'capture-'));
    const tmp = fs.mkdtempSync(path.join(scratch, 'tmp-'));
    const native = spawnSync(path.join(nativeBin, 'tesk_env'), [sceneFile], {
      env: {...process.env, TESK_VIDEO: 'headless', TESK_KEYS: played, TESK_CAPTURE: capture, TMPDIR: tmp}, encoding: 'latin1',
      timeout: runSeconds * 1000});
    assert.equal(native.status, 0, native.stdout + native.stderr);
    const nativeFrames = fs.readdirSync(capture).filter((f) => /^\d{6}\.png$/.test(f)).sort()
                           .map((f) => pngIndices(fs.readFileSync(path.join(capture, f))));
    const pageFrames = await page.evaluate(() => window.teskPage.run.frames.map((f) => Array.from(f.pixels)));
    assert.ok(nativeFrames.length > 30, `${nativeFrames.length} frames`);
    assert.equal(pageFrames.length, nativeFrames.length);
    for (let i = 0; i < nativeFrames.length; i++)
      assert.ok(Buffer.from(pageFrames[i]).equals(Buffer.from(nativeFrames[i])), `frame ${i + 1}`);
    assert.deepEqual(fs.readdirSync(tmp), [], 'the folder it was unpacked into is gone');

    // Dropped on the page, the scene file runs the scene; one cut short is refused with its cause.
    await page.goto(base + '?program=tesk_env&scene=torus');
    await page.waitForFunction(() => window.teskPage.run && window.teskPage.run.framesShown > 0);
    await giveFiles(page, 'dropped', [sceneFile]);
    await page.waitForFunction(() => window.teskPage.run.scene === 'your files' && window.teskPage.run.framesShown > 1);
    const dropped = await page.evaluate(
        () => Object.fromEntries([...window.teskPage.run.files].map(([name, bytes]) => [name, Array.from(bytes)])));
    assert.deepEqual(dropped, made.files, 'the scene\'s files, byte for byte');
    const cut = path.join(folder, 'cut.tesk');
    fs.writeFileSync(cut, fs.readFileSync(sceneFile).subarray(0, 40));
    await giveFiles(page, 'dropped', [cut]);
    await page.waitForFunction(() => !document.getElementById('import').hidden &&
                                     /cut\.tesk is not a scene file/.test(document.getElementById('import').textContent));
    assert.match(await page.$eval('#import', (e) => e.textContent), /cut\.tesk is not a scene file: "[^"]*" is cut short\./);
    assert.deepEqual(errors, []);
    await page.close();

    // A fresh browser, a profile of its own: the link alone brings the scene.
    const fresh = await launchBrowser(fs.mkdtempSync(path.join(scratch, 'fresh-profile-')));
    try {
      const opened = await fresh.newPage();
      opened.setDefaultTimeout(runSeconds * 1000);
      await opened.goto(made.link);
      await opened.waitForFunction(() => window.teskPage.run && window.teskPage.run.caughtUp && window.teskPage.run.release !== null);
      const seen = await opened.evaluate(() => ({
        scene: window.teskPage.run.scene, link: location.href, ask: !document.getElementById('ask').hidden,
        note: document.getElementById('address-note').textContent,
        files: Object.fromEntries([...window.teskPage.run.files].map(([name, bytes]) => [name, Array.from(bytes)])),
        shown: Array.from(window.teskPage.png(window.teskPage.run.shown)),
      }));
      assert.deepEqual([seen.scene, seen.link, seen.ask, seen.note], ['the link\'s scene', made.link, false, '']);
      assert.deepEqual(seen.files, made.files, 'the scene\'s files, byte for byte');
      assert.ok(Buffer.from(seen.shown).equals(Buffer.from(made.shown)), 'the frame the link was made on');
    } finally {
      await fresh.close();
    }
  });
});
