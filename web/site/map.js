// The map view: the running program's shading maps drawn in its palette, 256 x 256, with the
// point where the lamp's highlight sits, so that one sees where the pixels' colours come from;
// and the palette's pixel words, which the page's screen shares.

const mapSide = 256;
const littleEndian = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;

// The canvas's pixel word of each palette index: the 6-bit components widened as the capture
// widens them.
export function paletteLut(palette6) {
  const lut = new Uint32Array(256);
  for (let i = 0; i < 256; i++) {
    const r = ((palette6[3 * i] & 63) << 2) | ((palette6[3 * i] & 63) >> 4);
    const g = ((palette6[3 * i + 1] & 63) << 2) | ((palette6[3 * i + 1] & 63) >> 4);
    const b = ((palette6[3 * i + 2] & 63) << 2) | ((palette6[3 * i + 2] & 63) >> 4);
    lut[i] = littleEndian ? (0xff000000 | (b << 16) | (g << 8) | r) >>> 0 : ((r << 24) | (g << 16) | (b << 8) | 0xff) >>> 0;
  }
  return lut;
}

// What each map is, by its number, and what a program without maps does instead.
const mapWords = {
  1: 'env_map. Every pixel\'s normal, turned into the frame of the halfway vector between the lamp ' +
     'and the eye, lands somewhere on this disc and takes the colour there; normals facing that ' +
     'vector land on the cross, the highlight. Outside the disc, colour 0.',
  2: 'env_map2, the diffuse part. The normal in the frame of the lamp\'s direction picks a colour ' +
     'here; normals facing the lamp land on the cross. The two colours are added, capped at 250.',
  none: 'This program has no shading map: it lights every pixel from its normal and the lamp, a ' +
        'diffuse term plus a 12th-power highlight.',
};

// The maps of a run as bytes, once the program has built them (before its first frame); empty
// for a program without maps.
export function shadingMaps(module) {
  const maps = [];
  for (const which of [1, 2]) {
    const address = module._tesk_shading_map(which);
    if (address) maps.push({which, bytes: module.HEAPU8.slice(address, address + mapSide * mapSide)});
  }
  return maps;
}

// Draws the maps into the map view in the 6-bit palette. Entry (i, j) of a map describes the
// unit normal with x = (i - 127.5) / 127.5 and y = (j - 127.5) / 127.5: drawn at column i and row
// j, with x to the right and y down as on the screen.
export function showMaps(maps, palette6) {
  const list = document.getElementById('map-list');
  list.textContent = '';
  const lut = paletteLut(palette6);
  for (const map of maps) {
    const figure = document.createElement('figure');
    const holder = document.createElement('div');
    holder.className = 'map';
    const canvas = document.createElement('canvas');
    canvas.width = canvas.height = mapSide;
    canvas.dataset.map = String(map.which);
    const context = canvas.getContext('2d', {alpha: false});
    const image = context.createImageData(mapSide, mapSide);
    const words = new Uint32Array(image.data.buffer);
    for (let i = 0; i < mapSide; i++)
      for (let j = 0; j < mapSide; j++) words[j * mapSide + i] = lut[map.bytes[i * mapSide + j]];
    context.putImageData(image, 0, 0);
    const cross = document.createElement('span');
    cross.className = 'highlight';
    cross.title = 'where the highlight sits';
    holder.append(canvas, cross);
    const caption = document.createElement('figcaption');
    caption.textContent = mapWords[map.which];
    figure.append(holder, caption);
    list.append(figure);
  }
  if (!maps.length) {
    const words = document.createElement('p');
    words.textContent = mapWords.none;
    list.append(words);
  }
}
