// The page's scene maker at work, off the page's thread: tesk-scene new's own steps
// (scene_maker.wasm) make a scene of a model, reading it through assimp's WebAssembly build and
// simplifying it through meshoptimizer's. The page hands over the files, hears every line the
// steps say, gets the scene's files back, and ends this worker when one step takes too long (a
// reader can spin for ever on a damaged file).
'use strict';

// A classic worker, not a module: assimp's build, the Draco decoder and the scene maker are
// emscripten's plain scripts, which leave their factories (assimpjs, DracoDecoderModule,
// tesk_scene_maker) in the worker's global scope.
importScripts('assimpjs.js', 'draco_decoder_nodejs.js', 'scene_maker.js');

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

// ---- Draco-compressed glTF: decoded here, since assimp's WebAssembly build has no Draco --------

// What is wrong with the file, said as it is; anything else thrown on the way is the decoder's own
// failure (its WebAssembly aborted, out of memory, say).
class FileFault extends Error {}

// The GLB chunks of a file, {json, bin} (bin null when it has none), or null when it is not one.
function glbChunks(bytes) {
  const data = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (bytes.length < 20 || data.getUint32(0, true) !== 0x46546c67) return null;
  const jsonLength = data.getUint32(12, true);
  if (data.getUint32(16, true) !== 0x4e4f534a || 20 + jsonLength > bytes.length) return null;
  const binAt = 20 + jsonLength;
  let bin = null;
  if (binAt + 8 <= bytes.length && data.getUint32(binAt + 4, true) === 0x004e4942) {
    const binLength = data.getUint32(binAt, true);
    if (binAt + 8 + binLength > bytes.length) throw new FileFault('its binary chunk runs past the end of the file');
    bin = bytes.subarray(binAt + 8, binAt + 8 + binLength);
  }
  return {json: bytes.subarray(20, binAt), bin};
}

const dracoExtension = 'KHR_draco_mesh_compression';
const accessorWidths = {SCALAR: 1, VEC2: 2, VEC3: 3, VEC4: 4};

// The bytes of a buffer view: from the GLB's binary chunk, a data URI, or a file handed over
// with the model (a .gltf's .bin).
function bufferViewBytes(gltf, bin, companions, index) {
  const view = gltf.bufferViews && gltf.bufferViews[index];
  const buffer = view && gltf.buffers && gltf.buffers[view.buffer || 0];
  if (!buffer) throw new FileFault(`its Draco data names buffer view ${index}, which it does not have`);
  let bytes;
  if (buffer.uri === undefined) {
    if (!bin) throw new FileFault('its Draco data is in a binary chunk it does not have');
    bytes = bin;
  } else if (buffer.uri.startsWith('data:')) {
    try {
      bytes = Uint8Array.from(atob(buffer.uri.slice(buffer.uri.indexOf(',') + 1)), (c) => c.charCodeAt(0));
    } catch (e) {
      throw new FileFault('its Draco data is in a data URI that is not base64');
    }
  } else {
    let file = String(buffer.uri);
    try {
      file = decodeURIComponent(file);
    } catch (e) {
      // kept as written: no file is named so
    }
    if (!companions.has(file)) throw new FileFault(`its Draco data is in ${file}, which was not given with it`);
    bytes = companions.get(file);
  }
  const start = view.byteOffset || 0;
  if (!Number.isInteger(view.byteLength) || start + view.byteLength > bytes.length)
    throw new FileFault(`its Draco data runs past the end of its buffer (buffer view ${index})`);
  return bytes.subarray(start, start + view.byteLength);
}

// One primitive's Draco data decoded: each attribute the extension names in the type its accessor
// declares, and the triangles' corners as 32-bit indices, added to out ({chunks}, each a multiple
// of 4 bytes long, and the offset in buffer 0 where the next one goes) as new buffer views and
// accessors of buffer 0.
function decodePrimitive(draco, gltf, primitive, compressed, out) {
  const extension = primitive.extensions[dracoExtension];
  const decoder = new draco.Decoder(), buffer = new draco.DecoderBuffer(), mesh = new draco.Mesh();
  const add = (bytes, accessor) => {
    gltf.bufferViews.push({buffer: 0, byteOffset: out.offset, byteLength: bytes.length});
    out.chunks.push(bytes);
    out.offset += bytes.length;
    gltf.accessors.push({...accessor, bufferView: gltf.bufferViews.length - 1});
    return gltf.accessors.length - 1;
  };
  const typed = {5120: [draco.DT_INT8, 1], 5121: [draco.DT_UINT8, 1], 5122: [draco.DT_INT16, 2],
                 5123: [draco.DT_UINT16, 2], 5125: [draco.DT_UINT32, 4], 5126: [draco.DT_FLOAT32, 4]};
  try {
    buffer.Init(new Int8Array(compressed.buffer, compressed.byteOffset, compressed.length), compressed.length);
    // The decoder reads the header itself: a damaged one, or points without triangles, fail here.
    const status = decoder.DecodeBufferToMesh(buffer, mesh);
    if (!status.ok()) throw new FileFault(`its Draco data cannot be decoded (${status.error_msg().replace(/\.$/, '')})`);
    const points = mesh.num_points();
    const take = (size, fill) => {
      const at = draco._malloc(size);
      if (!at) throw new FileFault('the Draco decoder ran out of memory');
      try {
        if (!fill(at)) throw new FileFault('its Draco data cannot be decoded');
        const bytes = new Uint8Array((size + 3) & ~3);
        bytes.set(draco.HEAPU8.subarray(at, at + size));
        return bytes;
      } finally {
        draco._free(at);
      }
    };
    primitive.attributes = primitive.attributes || {};
    for (const [semantic, id] of Object.entries(extension.attributes || {})) {
      const declared = gltf.accessors[primitive.attributes[semantic]];
      if (!declared) continue;
      const width = accessorWidths[declared.type], [type, size] = typed[declared.componentType] || [];
      const attribute = decoder.GetAttributeByUniqueId(mesh, id);
      if (!width || !type || draco.getPointer(attribute) === 0 || attribute.num_components() !== width)
        throw new FileFault(`its Draco data has no ${semantic} of the kind its accessor declares`);
      const bytes = take(points * width * size,
                         (at) => decoder.GetAttributeDataArrayForAllPoints(mesh, attribute, type, points * width * size, at));
      const {sparse, byteOffset, ...rest} = declared;
      primitive.attributes[semantic] = add(bytes, {...rest, count: points});
    }
    const corners = mesh.num_faces() * 3;
    const bytes = take(corners * 4, (at) => decoder.GetTrianglesUInt32Array(mesh, corners * 4, at));
    primitive.indices = add(bytes, {componentType: 5125, count: corners, type: 'SCALAR'});
  } finally {
    draco.destroy(mesh);
    draco.destroy(buffer);
    draco.destroy(decoder);
  }
  delete primitive.extensions[dracoExtension];
}

// A glTF or GLB file whose meshes are Draco-compressed, as a GLB file without the compression,
// its decoded data appended to the binary chunk (or made the binary chunk, buffer 0), for assimp
// to read as any other; null for any other file, which assimp reads as it is. The decoder's
// failures and the file's faults throw, naming what is wrong.
function withoutDraco(draco, name, bytes, companions) {
  let chunks = null, gltf;
  try {
    chunks = glbChunks(bytes);
    if (!chunks && !name.toLowerCase().endsWith('.gltf')) return null;
    gltf = JSON.parse(new TextDecoder().decode(chunks ? chunks.json : bytes));
  } catch (e) {
    if (e instanceof SyntaxError) return null;  // assimp says what is wrong with it
    throw e;
  }
  const list = (value) => (Array.isArray(value) ? value : []);
  const compressed = [];
  for (const mesh of list(gltf && gltf.meshes))
    for (const primitive of list(mesh && mesh.primitives))
      if (primitive && primitive.extensions && primitive.extensions[dracoExtension]) compressed.push(primitive);
  if (compressed.length === 0) return null;

  for (const key of ['bufferViews', 'accessors', 'buffers']) {
    if (gltf[key] !== undefined && !Array.isArray(gltf[key])) throw new FileFault(`its ${key} is not a list`);
    gltf[key] = gltf[key] || [];
  }
  const bin = chunks && chunks.bin;
  // The decoded data goes after a GLB's binary chunk, which is buffer 0; else it is a new buffer 0.
  const appended = Boolean(bin && gltf.buffers[0] && gltf.buffers[0].uri === undefined);
  const views = gltf.bufferViews.length, base = appended ? (bin.length + 3) & ~3 : 0;
  const out = {chunks: [], offset: base};
  for (const primitive of compressed) {
    const index = primitive.extensions[dracoExtension].bufferView;
    decodePrimitive(draco, gltf, primitive, bufferViewBytes(gltf, bin, companions, index), out);
  }
  for (const primitive of compressed)
    if (Object.keys(primitive.extensions).length === 0) delete primitive.extensions;
  for (const key of ['extensionsUsed', 'extensionsRequired'])
    if (Array.isArray(gltf[key])) gltf[key] = gltf[key].filter((e) => e !== dracoExtension);

  if (appended) {
    gltf.buffers[0].byteLength = out.offset;
  } else {
    for (let k = 0; k < views; k++) gltf.bufferViews[k].buffer = (gltf.bufferViews[k].buffer || 0) + 1;
    gltf.buffers.unshift({byteLength: out.offset});
  }
  const binChunk = new Uint8Array(out.offset);
  if (appended) binChunk.set(bin);
  for (let k = 0, at = base; k < out.chunks.length; at += out.chunks[k].length, k++) binChunk.set(out.chunks[k], at);

  let json = new TextEncoder().encode(JSON.stringify(gltf));
  const padded = new Uint8Array((json.length + 3) & ~3).fill(0x20);
  padded.set(json);
  json = padded;
  const glb = new Uint8Array(12 + 8 + json.length + 8 + binChunk.length);
  const data = new DataView(glb.buffer);
  data.setUint32(0, 0x46546c67, true);
  data.setUint32(4, 2, true);
  data.setUint32(8, glb.length, true);
  data.setUint32(12, json.length, true);
  data.setUint32(16, 0x4e4f534a, true);
  glb.set(json, 20);
  data.setUint32(20 + json.length, binChunk.length, true);
  data.setUint32(24 + json.length, 0x004e4942, true);
  glb.set(binChunk, 28 + json.length);
  return glb;
}

// ---- formats assimp's WebAssembly build was built without, which the native tool's reads ------

// Each known from the file's first 4 KiB (its first bytes and, of an XML file, the words in them),
// or else from its name.
const formatsOnlyNativeReads = [
  {format: 'IFC', extensions: ['.ifc', '.ifczip'], starts: 'ISO-10303-21;', says: "FILE_SCHEMA(('IFC"},
  {format: 'X3D', extensions: ['.x3d', '.x3db'], starts: '<', says: '<X3D'},
  {format: 'Irrlicht', extensions: ['.irr', '.irrmesh'], starts: '<', says: '<irr_scene'},
  {format: 'Terragen terrain', extensions: ['.ter'], starts: 'TERRAGEN', says: ''},
];

function formatOnlyNativeReads(name, bytes) {
  const head = new TextDecoder('latin1').decode(bytes.subarray(0, 4096));
  const lower = name.toLowerCase();
  const known = formatsOnlyNativeReads.find((f) => head.trimStart().startsWith(f.starts) && head.includes(f.says)) ||
                formatsOnlyNativeReads.find((f) => f.extensions.some((e) => lower.endsWith(e)));
  return known ? known.format : null;
}

// Reads the model through assimp, which looks up the files it names (materials, buffers) among
// those handed over, and writes it out as GLB for the triangles to be taken from. A glTF's
// Draco-compressed meshes are decoded first, into a GLB that assimp reads.
function readModel(reader, draco, name, bytes, companions) {
  const format = formatOnlyNativeReads(name, bytes);
  if (format) return {error: `the page does not read ${format} files; tesk-scene new does`};
  let read = {name, bytes};
  try {
    const decoded = withoutDraco(draco, name, bytes, companions);
    if (decoded) read = {name: /\.gltf$/i.test(name) ? name.slice(0, -5) + '.glb' : name, bytes: decoded};
  } catch (e) {
    return {error: e instanceof FileFault ? e.message : `the Draco decoder failed (${(e && e.message) || e})`};
  }
  const result = reader.ConvertFile(read.name, 'glb2', read.bytes, (other) => companions.has(other),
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
    const [reader, draco, {MeshoptSimplifier}] =
        await Promise.all([assimpjs(), DracoDecoderModule(), import('./meshopt_simplifier.js')]);
    await MeshoptSimplifier.ready;
    const companions = new Map(files.map((f) => [f.name, f.bytes]));
    const made = [];
    const maker = await tesk_scene_maker({
      teskReadModel: (name, bytes) => readModel(reader, draco, name, bytes, companions),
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
