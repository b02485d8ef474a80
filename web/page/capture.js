// Screenshots and GIFs on the page. The program's front end (pc/web/
// capture.cpp, gif.cpp) decides what a GIF holds, with the desktop's own
// plan, and hands each image here as Module.pageCapture; gifenc encodes
// it, and what is made is offered as a download (#captures). The buttons
// do as the window's keys: Ctrl+F5 a PNG of the newest picture, Ctrl+Shift+F5
// starts and stops a GIF of the window. After a walk the screenshot is of
// the picture the page shows.
import { GIFEncoder } from './gifenc.esm.js';
import { $, events, moduleExtras } from './walk.js';

const encoders = [];             // by slot: the run's GIF, the window's recording
const taken = { png: 0, gif: 0 }; // the page's render_NNNN names, across its walks
let running = null;              // the walk's module while it runs

const toPalette = rgb => Array.from({ length: 256 }, (_, i) => [rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]]);

moduleExtras.pageCapture = {
  nextNumber(suffix) {
    return taken[suffix]++;
  },
  gifBegin(slot, rgb) {
    encoders[slot] = { gif: GIFEncoder(), palette: toPalette(rgb), first: true };
    if (slot === 1) showRecording(true);
    return true;
  },
  // The whole screen each time: gifenc writes whole images, which show the
  // same as the changed rectangle over the image before.
  gifImage(slot, pixels, x, y, w, h, delay, rgb) {
    const e = encoders[slot];
    const options = { delay: delay * 10, repeat: 0 };
    if (e.first) options.palette = e.palette;
    else if (rgb) options.palette = toPalette(rgb);
    e.gif.writeFrame(pixels, 320, 200, options);
    e.first = false;
    return true;
  },
  gifEnd(slot) {
    const e = encoders[slot];
    encoders[slot] = null;
    if (slot === 1) showRecording(false);
    if (!e) return null;
    e.gif.finish();
    return e.gif.bytes();
  },
  screenshot(name, pixels, rgb) {
    const canvas = document.createElement('canvas');
    canvas.width = 320;
    canvas.height = 200;
    const context = canvas.getContext('2d');
    const image = context.createImageData(320, 200);
    for (let i = 0; i < 64000; i++) {
      image.data.set(rgb.subarray(3 * pixels[i], 3 * pixels[i] + 3), 4 * i);
      image.data[4 * i + 3] = 255;
    }
    context.putImageData(image, 0, 0);
    canvas.toBlob(blob => offer(name, blob), 'image/png');
  },
  offer,
};

// A capture offered: a link to it among the page's captures, and its download.
export function offer(name, blob) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  link.textContent = name;
  $('captures').append(link, ' ');
  $('captures').hidden = false;
  link.click();
}

function showRecording(on) {
  $('record').textContent = on ? 'stop GIF' : 'record GIF';
  $('record').setAttribute('aria-pressed', on ? 'true' : 'false');
}

events.addEventListener('start', e => {
  running = e.detail.module;
  $('record').disabled = false;
  showRecording(false);
});
events.addEventListener('end', () => {
  running = null;
  $('record').disabled = true;
});

$('shot').addEventListener('click', () => {
  if (running) {
    running._web_screenshot();
  } else {
    // The walk is over: the picture it left on the page.
    const name = 'render_' + String(taken.png++).padStart(4, '0') + '.png';
    $('screen').toBlob(blob => offer(name, blob), 'image/png');
  }
  $('screen').focus();
});
$('record').addEventListener('click', () => {
  if (running) running._web_record();
  $('screen').focus();
});
