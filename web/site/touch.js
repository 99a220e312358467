// The picture under a finger or a mouse: a drag types the spin keys, a tap gives the picture the
// keyboard as a click does; and the help's words for a touch screen.
//
// The drag types through the same buffer as the keyboard and only while that buffer is empty, so
// the program takes each of its keys at a frame of its own, the key the keyboard would give, and
// a fast drag never queues keys that would go on spinning it after the finger stops.

// CSS pixels of movement a key stands for: a slow drag types now and then, a fast one a key a frame.
export const pixelsPerKey = 12;

// The key of a movement along one axis, chosen so that the face towards the eye follows the
// finger: y turns it to the right about the vertical axis and h to the left, g turns it down
// about the horizontal axis and t up (programs/mainloop.cpp, src/rotation.cpp).
export function keyOf(dx, dy) {
  if (Math.max(Math.abs(dx), Math.abs(dy)) < pixelsPerKey) return null;
  if (Math.abs(dx) >= Math.abs(dy)) return dx > 0 ? 'y' : 'h';
  return dy > 0 ? 'g' : 't';
}

let drag = null;  // {id, x, y, dx, dy}: the pointer, where it was, its movement since the last key
let typeKey = null, bufferEmpty = null;

// stage holds the picture (and the hint over it); type(code) is the keyboard's way in;
// empty() says whether the program has taken every key typed.
export function attach(stage, canvas, type, empty) {
  typeKey = type;
  bufferEmpty = empty;
  stage.addEventListener('pointerdown', (e) => {
    if (e.target.closest('button') || (e.pointerType === 'mouse' && e.button !== 0)) return;
    // What a click does: the picture takes the keyboard.
    canvas.focus({preventScroll: true});
    drag = {id: e.pointerId, x: e.clientX, y: e.clientY, dx: 0, dy: 0};
    stage.setPointerCapture(e.pointerId);
    e.preventDefault();
  });
  stage.addEventListener('pointermove', (e) => {
    if (!drag || e.pointerId !== drag.id) return;
    drag.dx += e.clientX - drag.x;
    drag.dy += e.clientY - drag.y;
    drag.x = e.clientX;
    drag.y = e.clientY;
    typeFromDrag();
  });
  // A tap's mouse events come after the pointer's: the one at its start would take the focus
  // from the picture again, to the hint's words or to nothing.
  stage.addEventListener('mousedown', (e) => {
    if (!e.target.closest('button')) e.preventDefault();
  });
  const end = (e) => {
    if (drag && e.pointerId === drag.id) drag = null;
  };
  stage.addEventListener('pointerup', end);
  stage.addEventListener('pointercancel', end);
  stage.addEventListener('lostpointercapture', end);
  helpForTouch();
}

// One key for the movement so far, once the program has taken the one before; the movement it
// stood for is spent, so a drag that stops types nothing more.
function typeFromDrag() {
  if (!drag || !bufferEmpty()) return;
  const key = keyOf(drag.dx, drag.dy);
  if (!key) return;
  drag.dx = drag.dy = 0;
  typeKey(key.charCodeAt(0));
}

// At each frame the program shows: a drag that moved further while the last key waited types now.
export function frame() {
  typeFromDrag();
}

// A finger's tap on a key of the pad types the key when the finger lifts over it. Chromium makes
// no click of a tap that stops what it took for a fling, as the end of a drag on the picture is,
// so the pad does not wait for one; the click of a finger's tap that does come is left alone
// (fingerClick).
export function attachPad(buttons, type) {
  for (const button of buttons) {
    button.addEventListener('pointerup', (e) => {
      if (!fingerClick(e)) return;
      const r = button.getBoundingClientRect();
      if (e.clientX >= r.left && e.clientX <= r.right && e.clientY >= r.top && e.clientY <= r.bottom)
        type(button.dataset.key.charCodeAt(0));
    });
  }
}

// Whether a click or a pointer's event comes from a finger or a pen, rather than a mouse or the
// keyboard (whose clicks have no pointer type).
export const fingerClick = (e) => e.pointerType === 'touch' || e.pointerType === 'pen';

// The help speaks of taps and drags where the main pointer is a finger, of clicks and keys
// elsewhere; index.html holds both, marked for-touch and for-pointer.
function helpForTouch() {
  const coarse = window.matchMedia('(pointer: coarse)');
  const show = () => document.documentElement.classList.toggle('touch', coarse.matches);
  show();
  coarse.addEventListener('change', show);
}
