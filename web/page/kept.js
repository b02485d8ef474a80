// The walks the page keeps, in the browser's storage (IndexedDB), so that a
// closed tab loses none that ended: each walk's recording and the files of
// its world, listed (#walks) with replay, GIF, download, share and delete.
// Also the links: the share button of the walk that ended, and the walk or
// world that a link opened on the page carries.
import { linkFor, readLink } from './share.js';
import { offer } from './capture.js';
import { $, events, start, world } from './walk.js';

// The last 20: a list that reads at a glance, and at most 20 recordings of
// 10 KB (10000 frames, the program's limit) with their worlds' files, far
// below what any browser grants a page.
export const KEPT = 20;
const GIF = '/walk.gif'; // the GIF a kept walk's replay writes, in the page's file system

let current = null; // the walk running: its module, and what to keep of it
let ended = null;   // the recording and world of the walk that ended last

function database() {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open('render', 1);
    request.onupgradeneeded = () => request.result.createObjectStore('walks', { keyPath: 'id', autoIncrement: true });
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

// One transaction on the walks; resolves with what body's last request gave.
async function withWalks(mode, body) {
  const db = await database();
  return new Promise((resolve, reject) => {
    const t = db.transaction('walks', mode);
    let result;
    body(t.objectStore('walks'), r => { r.onsuccess = () => { result = r.result; }; });
    t.oncomplete = () => { db.close(); resolve(result); };
    t.onerror = t.onabort = () => { db.close(); reject(t.error); };
  });
}

export function keptWalks() {
  return withWalks('readonly', (store, take) => take(store.getAll()));
}

async function keep(walk) {
  await withWalks('readwrite', (store, take) => {
    store.add(walk);
    // The oldest give way; ids only grow.
    const keys = store.getAllKeys();
    keys.onsuccess = () => {
      for (const id of keys.result.slice(0, Math.max(0, keys.result.length - KEPT))) store.delete(id);
    };
    take(keys);
  });
  await showKept();
}

async function forget(id) {
  await withWalks('readwrite', (store, take) => take(store.delete(id)));
  await showKept();
}

const nameOf = id => 'walk_' + String(id).padStart(4, '0');

async function showKept() {
  let walks;
  try {
    walks = await keptWalks();
  } catch (e) {
    $('kept-count').textContent = 'cannot be kept here: ' + e.message;
    return;
  }
  const list = $('walks');
  list.replaceChildren();
  for (const walk of walks.reverse()) {
    const item = document.createElement('li');
    item.dataset.id = walk.id;
    const frames = walk.recording.length - 1;
    const files = walk.world ? Object.keys(walk.world).length : 0;
    item.append(`${nameOf(walk.id)} ${new Date(walk.at).toLocaleString()}, ${frames} frames, ` +
                (files ? `a world of its own (${files} files)` : 'the shipped world') + ' ');
    const button = (label, action) => {
      const b = document.createElement('button');
      b.textContent = label;
      b.className = label;
      b.addEventListener('click', action);
      item.append(b, ' ');
    };
    button('replay', () => start({ recording: walk.recording, world: walk.world }));
    button('GIF', () => start({ recording: walk.recording, world: walk.world,
                                env: { RENDER_CAPTURE: GIF, RENDER_FPS: '0' }, gif: nameOf(walk.id) + '.gif' }));
    button('download', () => offer(nameOf(walk.id) + '.fil', new Blob([walk.recording])));
    button('share', () => share(walk));
    button('delete', () => forget(walk.id));
    list.append(item);
  }
  $('kept-count').textContent = String(walks.length);
}

// The link of a walk in the note (#link), copied where the browser lets us;
// or why there is none.
async function share({ recording, world: files }) {
  const note = $('link');
  try {
    const link = await linkFor({ recording, world: files });
    const a = document.createElement('a');
    a.href = link;
    a.textContent = 'the link';
    note.replaceChildren(a, ` to this walk, ${link.length} characters`);
    try {
      await navigator.clipboard.writeText(link);
      note.append(', copied');
    } catch (e) {
      // No clipboard without the page's focus or permission: the link stands in the note.
    }
  } catch (e) {
    note.textContent = 'no link: ' + e.message;
  }
}

// The walk or world a link carries, started; false when the fragment is no
// link, or one that cannot be read (said in the note).
export async function openLink(hash) {
  let carried;
  try {
    carried = await readLink(hash);
  } catch (e) {
    $('link').textContent = 'this link cannot be opened: ' + e.message;
    return false;
  }
  if (!carried) return false;
  if (carried.recording) start({ recording: carried.recording, world: carried.world });
  else start({ world: carried.world });
  return true;
}

events.addEventListener('start', e => {
  current = { module: e.detail.module, replay: e.detail.replay, world, gif: e.detail.options.gif };
  $('share').hidden = true;
});

events.addEventListener('end', e => {
  const walk = current;
  current = null;
  const { module, recording } = e.detail;
  if (!walk || walk.module !== module || !recording) return;
  ended = { recording, world: walk.world };
  $('share').hidden = false;
  if (walk.gif) {
    try {
      offer(walk.gif, new Blob([module.FS.readFile(GIF)], { type: 'image/gif' }));
    } catch (err) {
      // The program said on standard error why it wrote none.
    }
  }
  if (!walk.replay) keep({ at: Date.now(), recording, world: walk.world }).catch(err => {
    $('kept-count').textContent = 'not kept: ' + err.message;
  });
});

$('share').addEventListener('click', () => { if (ended) share(ended); });
window.addEventListener('hashchange', () => openLink(location.hash));
showKept();
