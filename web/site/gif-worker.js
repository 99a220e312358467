// A recording's GIF written off the page's thread, so that growing and compressing large frames
// never delays the program's frames: the page posts the frames to record, then asks for the file.
import {grow, Writer} from './gif.js';

// Past this many bytes the frames that follow are left out: a minute of large frames would
// otherwise come to more than a browser holds.
const largestBytes = 128 * 1024 * 1024;

let writer = null, aspect = false, scale = 1, frames = 0, width = 0, height = 0, cutShort = false;

onmessage = (event) => {
  const message = event.data;
  try {
    if (message.start) {
      writer = new Writer(message.start.rate);
      ({aspect, scale} = message.start);
    } else if (message.frame) {
      if (cutShort || writer.out.length >= largestBytes) {
        cutShort = true;
        return;
      }
      const f = grow(message.frame, aspect, scale);
      writer.add(f);
      frames++;
      width = f.width;
      height = f.height;
    } else if (message.finish) {
      const bytes = writer.finish();
      postMessage({done: {bytes, frames, images: writer.images, width, height, cutShort: cutShort && largestBytes}},
                  [bytes.buffer]);
    }
  } catch (e) {
    postMessage({failed: e.message});
  }
};
