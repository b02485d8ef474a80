// On-screen keys for touch screens. Each holds its key down as long as it
// is touched, by the key events a keyboard gives the picture (the same
// code and key, handled by the same listener), so the program gets the
// same bytes as from the keyboard. Shown where the device has touch.
import { $ } from './walk.js';

const KEYS = [
  { name: 'turn left', label: '\u25c0', code: 'ArrowLeft', key: 'ArrowLeft', place: 'left' },
  { name: 'turn right', label: '\u25b6', code: 'ArrowRight', key: 'ArrowRight', place: 'right' },
  { name: 'faster', label: '\u25b2', code: 'ArrowUp', key: 'ArrowUp', place: 'up' },
  { name: 'slower', label: '\u25bc', code: 'ArrowDown', key: 'ArrowDown', place: 'down' },
  { name: 'end the walk', label: 'Esc', code: 'Escape', key: 'Escape', place: 'end' },
  { name: 'dump the position and end', label: 'D', code: 'KeyD', key: 'd', place: 'dump' },
];

function send(type, k) {
  $('screen').dispatchEvent(new KeyboardEvent(type, { code: k.code, key: k.key, bubbles: true, cancelable: true }));
}

function button(k) {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = 'touchkey ' + k.place;
  b.textContent = k.label;
  b.setAttribute('aria-label', k.name);
  b.tabIndex = -1; // the keyboard has these keys itself
  const touching = new Set(); // the pointers on it
  const down = e => {
    e.preventDefault(); // neither focus taken from the picture nor a click
    b.setPointerCapture(e.pointerId);
    if (!touching.size) send('keydown', k);
    touching.add(e.pointerId);
    b.classList.add('held');
  };
  const up = e => {
    if (!touching.delete(e.pointerId) || touching.size) return;
    send('keyup', k);
    b.classList.remove('held');
  };
  b.addEventListener('pointerdown', down);
  for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) b.addEventListener(type, up);
  b.addEventListener('contextmenu', e => e.preventDefault());
  return b;
}

const keys = document.createElement('div');
keys.id = 'touchkeys';
keys.append(...KEYS.map(button));
$('stage').append(keys);

const coarse = matchMedia('(any-pointer: coarse)');
function showIfTouch() {
  document.body.classList.toggle('touch', coarse.matches || 'ontouchstart' in window || navigator.maxTouchPoints > 0);
}
coarse.addEventListener('change', showIfTouch);
showIfTouch();
