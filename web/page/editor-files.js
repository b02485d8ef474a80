// What the editor reads and writes: a world directory read back into a
// plan, the download of a plan and its built world (a zip, stored), the
// share link, and the copy kept in the browser's storage.
import { TEXTURES } from './editor-engine.js';
import * as share from './share.js';

const encoder = new TextEncoder(), decoder = new TextDecoder();
export const text = bytes => decoder.decode(bytes);
export const bytesOf = string => encoder.encode(string);

// ---- the zip: files stored as they are ----

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// files: [name, bytes] pairs, in the order the archive holds them.
export function zip(files) {
  const parts = [], central = [];
  let offset = 0;
  const now = new Date();
  const time = (now.getHours() << 11) | (now.getMinutes() << 5) | (now.getSeconds() >> 1);
  const date = ((now.getFullYear() - 1980) << 9) | ((now.getMonth() + 1) << 5) | now.getDate();
  for (const [name, data] of files) {
    const nameBytes = bytesOf(name), crc = crc32(data);
    const local = new DataView(new ArrayBuffer(30));
    local.setUint32(0, 0x04034b50, true);
    local.setUint16(4, 10, true); // version needed: stored
    local.setUint16(10, time, true);
    local.setUint16(12, date, true);
    local.setUint32(14, crc, true);
    local.setUint32(18, data.length, true);
    local.setUint32(22, data.length, true);
    local.setUint16(26, nameBytes.length, true);
    parts.push(new Uint8Array(local.buffer), nameBytes, data);
    const entry = new DataView(new ArrayBuffer(46));
    entry.setUint32(0, 0x02014b50, true);
    entry.setUint16(4, 20, true);
    entry.setUint16(6, 10, true);
    entry.setUint16(12, time, true);
    entry.setUint16(14, date, true);
    entry.setUint32(16, crc, true);
    entry.setUint32(20, data.length, true);
    entry.setUint32(24, data.length, true);
    entry.setUint16(28, nameBytes.length, true);
    entry.setUint32(42, offset, true);
    central.push(new Uint8Array(entry.buffer), nameBytes);
    offset += 30 + nameBytes.length + data.length;
  }
  const size = central.reduce((n, p) => n + p.length, 0);
  const end = new DataView(new ArrayBuffer(22));
  end.setUint32(0, 0x06054b50, true);
  end.setUint16(8, files.length, true);
  end.setUint16(10, files.length, true);
  end.setUint32(12, size, true);
  end.setUint32(16, offset, true);
  return new Blob([...parts, ...central, new Uint8Array(end.buffer)], { type: 'application/zip' });
}

// The files of a zip by their names (folders left out), stored or deflated.
export async function unzip(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let end = bytes.length - 22;
  while (end >= 0 && view.getUint32(end, true) !== 0x06054b50) end--;
  if (end < 0) throw new Error('not a zip file');
  const count = view.getUint16(end + 10, true);
  let at = view.getUint32(end + 16, true);
  const files = {};
  for (let k = 0; k < count; k++) {
    if (view.getUint32(at, true) !== 0x02014b50) throw new Error('a damaged zip file');
    const method = view.getUint16(at + 10, true), size = view.getUint32(at + 20, true);
    const nameLength = view.getUint16(at + 28, true), extra = view.getUint16(at + 30, true);
    const comment = view.getUint16(at + 32, true), local = view.getUint32(at + 42, true);
    const name = text(bytes.subarray(at + 46, at + 46 + nameLength));
    at += 46 + nameLength + extra + comment;
    if (name.endsWith('/')) continue;
    const start = local + 30 + view.getUint16(local + 26, true) + view.getUint16(local + 28, true);
    const data = bytes.subarray(start, start + size);
    const base = name.slice(name.lastIndexOf('/') + 1);
    if (method === 0) files[base] = data.slice();
    else if (method === 8)
      files[base] = new Uint8Array(await new Response(new Blob([data]).stream()
        .pipeThrough(new DecompressionStream('deflate-raw'))).arrayBuffer());
    else throw new Error(name + ': packed in a way this page cannot read (method ' + method + ')');
  }
  return files;
}

// ---- a world directory as a plan ----

function numbers(bytes) {
  return text(bytes).split(/\s+/).filter(w => w).map(w => parseInt(w, 10));
}

// What a tree.dat says of the walls: those its leaves list, and where
// each wall's texture starts; null without one.
function treeOf(bytes) {
  if (!bytes) return null;
  const listed = new Set(), texStart = new Map();
  for (const line of text(bytes).split('\n')) {
    const words = line.replace(/#.*/, '').trim().split(/\s+/);
    if (words[0] === 'leaf') for (const w of words.slice(3)) listed.add(parseInt(w, 10));
    if (words[0] === 'texstart') texStart.set(parseInt(words[1], 10), parseInt(words[2], 10));
  }
  return { listed, texStart };
}

const TEXTURE_TURN = 64 * 65536; // a texture's columns, in tree.dat's units

// A world's files ({name: bytes}) as a plan: its own plan.txt when it has
// one, else its walls, one statement each. The pieces of a cut wall join
// up again (one going on straight where another ends, its texture going
// on too), a wall and its reverse become one seen from both sides, walls
// no leaf lists (past 48 for a world of the built-in tree) only block, and
// walls without length or drawn twice are left out.
export function planOfWorld(files) {
  if (files['plan.txt']) return text(files['plan.txt']);
  if (!files['wall.dat'] || !files['render.cfg']) throw new Error('a world directory holds wall.dat and render.cfg');
  const n = numbers(files['wall.dat']), [sx, sy, heading] = numbers(files['render.cfg']);
  const tree = treeOf(files['tree.dat']);
  const walls = [];
  for (let i = 0; i < n[0]; i++) {
    const [x1, y1, x2, y2, span] = n.slice(1 + 5 * i, 6 + 5 * i);
    if ([x1, y1, x2, y2, span].some(v => v === undefined || Number.isNaN(v))) break;
    walls.push({ x1, y1, x2, y2, span, blocks: tree ? !tree.listed.has(i) : i >= 49,
                 texStart: tree ? tree.texStart.get(i) || 0 : 0 });
  }
  const key = (...v) => v.join(' ');
  const seen = new Set(), kept = [];
  for (const w of walls) {
    const k = key(w.x1, w.y1, w.x2, w.y2, w.blocks);
    if ((w.x1 === w.x2 && w.y1 === w.y2) || seen.has(k)) continue;
    seen.add(k);
    kept.push(w);
  }
  const byStart = new Map();
  for (const w of kept) {
    const k = key(w.x1, w.y1);
    byStart.set(k, [...(byStart.get(k) || []), w]);
  }
  const goesOn = (a, b) => {
    const dx = a.x2 - a.x1, dy = a.y2 - a.y1, ex = b.x2 - b.x1, ey = b.y2 - b.y1;
    const at = (((a.texStart + a.span * 65536) % TEXTURE_TURN) + TEXTURE_TURN) % TEXTURE_TURN;
    const off = Math.abs(b.texStart - at);
    return !a.blocks && !b.blocks && dx * ey === dy * ex && dx * ex + dy * ey > 0 &&
      Math.min(off, TEXTURE_TURN - off) <= 65536;
  };
  const next = new Map(), follows = new Set();
  for (const w of kept) {
    const b = (byStart.get(key(w.x2, w.y2)) || []).find(c => c !== w && !follows.has(c) && goesOn(w, c));
    if (b) {
      next.set(w, b);
      follows.add(b);
    }
  }
  const joined = [];
  for (const w of kept) {
    if (follows.has(w)) continue;
    const whole = { ...w };
    for (let p = next.get(w), steps = 0; p && p !== w && steps < kept.length; p = next.get(p), steps++) {
      whole.x2 = p.x2;
      whole.y2 = p.y2;
      whole.span += p.span;
    }
    joined.push(whole);
  }
  const lines = [`start ${sx} ${sy} ${heading}`];
  const taken = new Set();
  const reverse = new Map(joined.map(w => [key(w.x2, w.y2, w.x1, w.y1, w.span, w.blocks), w]));
  for (const w of joined) {
    if (taken.has(w)) continue;
    taken.add(w);
    const back = !w.blocks && reverse.get(key(w.x1, w.y1, w.x2, w.y2, w.span, false));
    if (back && !taken.has(back)) {
      taken.add(back);
      lines.push(`both ${w.x1} ${w.y1} ${w.x2} ${w.y2} ${w.span}`);
    } else if (w.blocks) lines.push(`block ${w.x1} ${w.y1} ${w.x2} ${w.y2}`);
    else lines.push(`wall ${w.x1} ${w.y1} ${w.x2} ${w.y2} ${w.span}`);
  }
  return lines.join('\n') + '\n';
}

// The textures of a world's files that are not the shipped ones.
export function texturesOfWorld(files, shipped) {
  const own = {};
  for (const name of TEXTURES)
    if (files[name] && !sameBytes(files[name], shipped(name))) own[name] = files[name];
  return own;
}

function sameBytes(a, b) {
  return a.length === b.length && a.every((v, k) => v === b[k]);
}

// ---- bytes as text, links ----

function base64(bytes) {
  let s = '';
  for (let k = 0; k < bytes.length; k += 0x8000) s += String.fromCharCode(...bytes.subarray(k, k + 0x8000));
  return btoa(s);
}

function unbase64(string) {
  return Uint8Array.from(atob(string), c => c.charCodeAt(0));
}

// A link that opens the editor on the world (its plan, built files and
// own textures), with the recording of a walk in it when one is given: the
// page's own link format (share.js).
export async function linkFor(world, recording) {
  const page = location.origin + location.pathname + '?edit';
  return String(await share.linkFor({ recording: recording || null, world }, page));
}

// The world and recording of a link's fragment ({world, recording}), or null.
export async function readLink(hash) {
  if (hash.length < 2) return null;
  const found = await share.readLink(hash);
  return found && found.world ? { world: found.world, recording: found.recording || null } : null;
}

// ---- the copy kept in the browser ----

const KEPT = 'render-editor';

export function keep(state) {
  const textures = {};
  for (const [name, bytes] of Object.entries(state.textures)) textures[name] = base64(bytes);
  try {
    localStorage.setItem(KEPT, JSON.stringify({ ...state, textures }));
    return true;
  } catch (e) {
    return false; // full, or storage refused: the tab's copy stays
  }
}

export function kept() {
  try {
    const state = JSON.parse(localStorage.getItem(KEPT) || 'null');
    if (!state) return null;
    const textures = {};
    for (const [name, b64] of Object.entries(state.textures || {})) textures[name] = unbase64(b64);
    return { ...state, textures };
  } catch (e) {
    return null;
  }
}
