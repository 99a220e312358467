// The page's scene maker at work, off the page's thread: tesk-scene new's own steps
// (scene_maker.wasm) make a scene of a model, reading it through assimp's WebAssembly build and
// simplifying it through meshoptimizer's. The page hands over the files, hears every line the
// steps say, gets the scene's files back, and ends this worker when one step takes too long (a
// reader can spin for ever on a damaged file).
'use strict';

// A classic worker, not a module: assimp's build and the scene maker are emscripten's plain scripts,
// which leave their factories (assimpjs, tesk_scene_maker) in the worker's global scope.
importScripts('assimpjs.js', 'scene_maker.js');

// ---- what the reader gives: a GLB file of the model as assimp holds it ------------------------

const componentBytes = {5121: 1, 5123: 2, 5125: 4, 5126: 4};
const triangleMode = 4;

// An accessor's values, as numbers: count items of width components each, checked against
// its buffer view and the binary chunk so that nothing is read beyond them.
function accessorValues(gltf, bin, index, width) {
  const accessor = gltf.accessors && gltf.accessors[index];
  if (!accessor || accessor.sparse || accessor.bufferView === undefined) throw new Error('an accessor it cannot take');
  const view = gltf.bufferViews[accessor.bufferView];
  const size = componentBytes[accessor.componentType];
  const components = {SCALAR: 1, VEC3: 3}[accessor.type];
  if (!view || !size || components !== width || (view.buffer || 0) !== 0) throw new Error('an accessor it cannot take');
  const count = accessor.count;
  const stride = view.byteStride || size * width;
  const start = (view.byteOffset || 0) + (accessor.byteOffset || 0);
  const end = count > 0 ? start + stride * (count - 1) + size * width : start;
  if (!Number.isInteger(count) || count < 0 || end > (view.byteOffset || 0) + view.byteLength || end > bin.length)
    throw new Error('an accessor beyond its buffer');
  const data = new DataView(bin.buffer, bin.byteOffset, bin.byteLength);
  const read = {5121: (o) => data.getUint8(o), 5123: (o) => data.getUint16(o, true),
                5125: (o) => data.getUint32(o, true), 5126: (o) => data.getFloat32(o, true)}[accessor.componentType];
  const values = new Float64Array(count * width);
  for (let i = 0; i < count; i++)
    for (let c = 0; c < width; c++) values[i * width + c] = read(start + i * stride + c * size);
  return values;
}

// A node's matrix, column by column as glTF writes it: its own, or from its translation,
// rotation and scale.
function localMatrix(node) {
  if (node.matrix) return node.matrix;
  const [tx, ty, tz] = node.translation || [0, 0, 0];
  const [x, y, z, w] = node.rotation || [0, 0, 0, 1];
  const [sx, sy, sz] = node.scale || [1, 1, 1];
  return [
    (1 - 2 * (y * y + z * z)) * sx, 2 * (x * y + z * w) * sx, 2 * (x * z - y * w) * sx, 0,
    2 * (x * y - z * w) * sy, (1 - 2 * (x * x + z * z)) * sy, 2 * (y * z + x * w) * sy, 0,
    2 * (x * z + y * w) * sz, 2 * (y * z - x * w) * sz, (1 - 2 * (x * x + y * y)) * sz, 0,
    tx, ty, tz, 1,
  ];
}

function multiply(a, b) {
  const m = new Array(16).fill(0);
  for (let column = 0; column < 4; column++)
    for (let row = 0; row < 4; row++)
      for (let k = 0; k < 4; k++) m[column * 4 + row] += a[k * 4 + row] * b[column * 4 + k];
  return m;
}

// Every triangle of the scene's meshes, placed by its nodes' transforms, as the native reader
// gives them: points (x, y, z floats) and corners (three a triangle). Points and lines are left
// out; only triangles can be shown.
function trianglesOfGlb(glb) {
  const data = new DataView(glb.buffer, glb.byteOffset, glb.byteLength);
  if (glb.length < 20 || data.getUint32(0, true) !== 0x46546c67 || data.getUint32(16, true) !== 0x4e4f534a)
    throw new Error('the reader gave back no GLB file');
  const jsonLength = data.getUint32(12, true);
  const gltf = JSON.parse(new TextDecoder().decode(glb.subarray(20, 20 + jsonLength)));
  const binAt = 20 + jsonLength;
  const bin = binAt + 8 <= glb.length ? glb.subarray(binAt + 8, binAt + 8 + data.getUint32(binAt, true)) : new Uint8Array(0);

  const xyz = [], corners = [];
  const nodes = gltf.nodes || [];
  const place = (index, parent, depth) => {
    const node = nodes[index];
    if (!node || depth > 1000) throw new Error('a node tree it cannot take');
    const world = multiply(parent, localMatrix(node));
    const mesh = node.mesh !== undefined ? gltf.meshes[node.mesh] : null;
    for (const primitive of mesh ? mesh.primitives : []) {
      if ((primitive.mode === undefined ? triangleMode : primitive.mode) !== triangleMode) continue;
      const points = accessorValues(gltf, bin, primitive.attributes.POSITION, 3);
      const count = points.length / 3, base = xyz.length / 3;
      for (let i = 0; i < count; i++) {
        const x = points[3 * i], y = points[3 * i + 1], z = points[3 * i + 2];
        for (let row = 0; row < 3; row++)
          xyz.push(world[row] * x + world[4 + row] * y + world[8 + row] * z + world[12 + row]);
      }
      const order = primitive.indices !== undefined ? accessorValues(gltf, bin, primitive.indices, 1)
                                                    : Float64Array.from({length: count}, (_, i) => i);
      for (let k = 0; k + 2 < order.length; k += 3)
        for (let c = 0; c < 3; c++) {
          if (order[k + c] >= count) throw new Error('a corner beyond its points');
          corners.push(base + order[k + c]);
        }
    }
    for (const child of node.children || []) place(child, world, depth + 1);
  };
  const identity = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
  const scene = gltf.scenes && gltf.scenes[gltf.scene || 0];
  for (const root of scene ? scene.nodes || [] : []) place(root, identity, 0);
  return {xyz: new Float32Array(xyz), corners: new Uint32Array(corners)};
}

// Reads the model through assimp, which looks up the files it names (materials, buffers) among
// those handed over, and writes it out as GLB for the triangles to be taken from.
function readModel(reader, name, bytes, companions) {
  const result = reader.ConvertFile(name, 'glb2', bytes, (other) => companions.has(other),
                                    (other) => companions.get(other));
  if (!result.IsSuccess() || result.FileCount() === 0)
    return {error: 'the reader finds no model in it (not a format it reads, or a damaged file)'};
  try {
    return trianglesOfGlb(result.GetFile(0).GetContent());
  } catch (e) {
    return {error: `the reader gave back a model the page cannot take (${e.message})`};
  }
}

// ---- one scene made ------------------------------------------------------------------------

// {files: [{name, bytes}], model, palette, background}: the model and the files beside it (what
// it names, a palette, a background), and which of them are the palette and the background ('' for
// new's defaults). Answers with lines ({kind: 'line', stream, text}) and at the end {kind: 'done',
// status, files} or {kind: 'failed', text}.
onmessage = async (event) => {
  const {files, model, palette, background} = event.data;
  try {
    const [reader, {MeshoptSimplifier}] = await Promise.all([assimpjs(), import('./meshopt_simplifier.js')]);
    await MeshoptSimplifier.ready;
    const companions = new Map(files.map((f) => [f.name, f.bytes]));
    const made = [];
    const maker = await tesk_scene_maker({
      teskReadModel: (name, bytes) => readModel(reader, name, bytes, companions),
      teskSimplifier: MeshoptSimplifier,
      teskLine: (stream, text) => postMessage({kind: 'line', stream, text}),
      teskFile: (name, bytes) => made.push({name, bytes}),
      print: (text) => postMessage({kind: 'line', stream: 'out', text}),
      printErr: (text) => postMessage({kind: 'line', stream: 'err', text}),
    });
    maker.FS.mkdir('/model');
    for (const f of files) maker.FS.writeFile('/model/' + f.name, f.bytes);
    maker.FS.chdir('/model');
    const status = maker.ccall('tesk_make_scene', 'number', ['string', 'string', 'string'], [model, palette, background]);
    postMessage({kind: 'done', status, files: made}, made.map((f) => f.bytes.buffer));
  } catch (e) {
    postMessage({kind: 'failed', text: String((e && e.message) || e)});
  }
};
