// A recording's GIF written off the page's thread, so that growing and compressing large frames
// never delays the program's frames: the page posts the frames to record, then asks for the file.
'use strict';
importScripts('gif.js');

let writer = null, aspect = false, scale = 1, frames = 0, width = 0, height = 0;

onmessage = (event) => {
  const message = event.data;
  try {
    if (message.start) {
      writer = new teskGif.Writer(message.start.rate);
      ({aspect, scale} = message.start);
    } else if (message.frame) {
      const f = teskGrow(message.frame, aspect, scale);
      writer.add(f);
      frames++;
      width = f.width;
      height = f.height;
    } else if (message.finish) {
      const bytes = writer.finish();
      postMessage({done: {bytes, frames, images: writer.images, width, height}}, [bytes.buffer]);
    }
  } catch (e) {
    postMessage({failed: e.message});
  }
};
