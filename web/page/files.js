// Files a person gives the page, dropped or picked: a recording to replay,
// or a world (its folder, or some of its files) to walk. Each is checked
// before the walk that runs is touched: what the program cannot take gets
// one notice, and that walk goes on.
import { $, start } from './walk.js';
import { say } from './shell.js';

// The files the program reads from its world; the others in a world's
// folder (its plan, its demo walk) are left aside.
export const WORLD_FILES = ['render.cfg', 'trig.dat', 'wall.dat', 'tree.dat', 'wall.pcx', 'floor.pcx', 'ceiling.pcx'];
// Far beyond any recording (the program reads at most 10000 frames of one)
// and any world the program takes; what a tab holds without strain.
export const LARGEST = 64 * 1024 * 1024;

// Why bytes are no recording, or null. A recording is one flag byte per
// frame (0 to 31: the arrows and Esc, through a DOS text stream) and the
// end byte 255; a replay ended by the end byte writes it back as the last
// frame's, so two may end it.
export function notARecording(bytes) {
  const n = bytes.length;
  if (n === 0) return 'it is empty; a recording holds at least its end byte 255';
  const frames = n >= 2 && bytes[n - 2] === 255 ? n - 2 : n - 1;
  for (let i = 0; i < frames; i++)
    if (bytes[i] > 31)
      return `its byte ${i} is ${bytes[i]}; a recording is one byte per frame, 0 to 31, and the end byte 255`;
  if (bytes[n - 1] !== 255) return 'it does not end with the end byte 255';
  return null;
}

function tooLarge(file) {
  return file.size > LARGEST
    ? `"${file.name}" is too large: ${file.size} bytes; the page takes files up to ${LARGEST / (1024 * 1024)} MiB`
    : null;
}

async function bytesOf(file) {
  return new Uint8Array(await file.arrayBuffer());
}

async function replay(file) {
  const refused = tooLarge(file);
  if (refused) return say(refused);
  let bytes;
  try {
    bytes = await bytesOf(file);
  } catch (error) {
    // A folder dropped where the browser gives no entries reads as nothing.
    return say(`"${file.name}" cannot be read (a folder?): ${error.message}`);
  }
  const why = notARecording(bytes);
  if (why) return say(`"${file.name}" is not a recording: ${why}`);
  start({ recording: bytes });
}

async function walkWorld(files, others, folder) {
  for (const file of files) {
    const refused = tooLarge(file);
    if (refused) return say(refused);
  }
  const world = {};
  try {
    for (const file of files) world[file.name] = await bytesOf(file);
  } catch (error) {
    return say(`the world's files cannot be read: ${error.message}`);
  }
  start({ world });
  const names = files.map(f => f.name).sort().join(', ');
  const aside = others.length ? '; left aside: ' + others.map(f => f.name).sort().join(', ') : '';
  say(`walking ${folder ? `the world of "${folder}"` : 'a world'}: ${names} over the shipped world${aside}`);
}

// A set of files given at once, and the folder they were in (if any).
export function take(files, folder = null) {
  const world = files.filter(f => WORLD_FILES.includes(f.name));
  const others = files.filter(f => !WORLD_FILES.includes(f.name));
  if (world.length) return walkWorld(world, others, folder);
  if (folder !== null)
    return say(`"${folder}" is a folder without a world: a world's folder holds ${WORLD_FILES.join(', ')} (any of them)`);
  if (files.length === 1) return replay(files[0]);
  if (files.length > 1)
    return say(`${files.length} files and none of a world's: give one recording, or a world's files (${WORLD_FILES.join(', ')})`);
}

// The files directly in a dropped folder.
async function filesIn(directory) {
  const reader = directory.createReader();
  const entries = [];
  for (;;) {
    const some = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
    if (!some.length) break;
    entries.push(...some);
  }
  const files = entries.filter(e => e.isFile);
  return Promise.all(files.map(e => new Promise((resolve, reject) => e.file(resolve, reject))));
}

async function dropped(transfer) {
  // The entries exist only while the drop event is handled: taken first.
  const entries = Array.from(transfer.items || [])
    .filter(item => item.kind === 'file')
    .map(item => (item.webkitGetAsEntry ? item.webkitGetAsEntry() : null));
  const files = Array.from(transfer.files);
  const folders = entries.filter(e => e && e.isDirectory);
  if (!folders.length) return take(files);
  if (entries.length > 1) return say('drop one folder, or files without a folder');
  try {
    return take(await filesIn(folders[0]), folders[0].name);
  } catch (error) {
    return say(`"${folders[0].name}" cannot be read: ${error.message}`);
  }
}

document.addEventListener('dragover', e => { e.preventDefault(); document.body.classList.add('dropping'); });
document.addEventListener('dragleave', () => document.body.classList.remove('dropping'));
document.addEventListener('drop', e => {
  e.preventDefault();
  document.body.classList.remove('dropping');
  dropped(e.dataTransfer);
});

// The pickers: files (a recording, or some of a world's), or a world's folder.
$('open').addEventListener('click', () => $('pick').click());
$('openworld').addEventListener('click', () => $('pickworld').click());
$('pick').addEventListener('change', e => {
  take(Array.from(e.target.files));
  e.target.value = ''; // the same file picked again is a change too
});
$('pickworld').addEventListener('change', e => {
  const files = Array.from(e.target.files);
  e.target.value = '';
  if (!files.length) return say('the folder picked is empty');
  const folder = files[0].webkitRelativePath.split('/')[0];
  take(files.filter(f => f.webkitRelativePath.split('/').length === 2), folder);
});
