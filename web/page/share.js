// Links that carry a walk, or a world to walk, in the page's address: the
// recording and the world's files packed, compressed and written into the
// fragment, which the browser never sends to the server. docs/page.md has
// the format; the editor shares its worlds with the same two functions.
//
//   #v1.DATA   DATA: base64url (no padding) of the deflate-raw stream of
//              entries, each: kind (1 byte: 'R' the recording, 'F' a file
//              of the world), the name's length (1 byte) and the name
//              (UTF-8; empty for the recording), the size (4 bytes,
//              little-endian) and the bytes.

// The longest link handed out: Firefox takes 1 MiB in an address
// (network.standard-url.max-length), Chromium 2 MiB; the lower of the two.
export const LINK_LIMIT = 1 << 20;
// What a link may unpack to, so that a small link cannot fill the memory.
export const CONTENT_LIMIT = 64 << 20;

const VERSION = 1;
const RECORDING = 0x52; // 'R'
const FILE = 0x46;      // 'F'

// The page's own address, without the query: the query holds the host's
// test settings (keys, timer), which a link must not carry along.
function pageAddress() {
  return location.origin + location.pathname;
}

// A plain file name of the world's directory, as the page writes it there.
function plainName(name) {
  return name.length > 0 && name !== '.' && name !== '..' && !/[/\\\0]/.test(name);
}

// The link (a promise of it) for a recording (Uint8Array), a world's files
// ({ name: Uint8Array }; null for the shipped world), or both. Refused, as
// an Error that says why, when it would be longer than browsers take.
export async function linkFor({ recording = null, world = null } = {}, base = pageAddress()) {
  const names = Object.keys(world || {});
  if (!recording && names.length === 0) throw new Error('there is nothing to share: no recording and no world');
  const encoder = new TextEncoder();
  const parts = [];
  const entry = (kind, name, bytes) => {
    const encoded = encoder.encode(name);
    if (kind === FILE && (!plainName(name) || encoded.length > 255))
      throw new Error(`a world's file cannot be named "${name}" in a link`);
    const head = new Uint8Array(6 + encoded.length);
    head[0] = kind;
    head[1] = encoded.length;
    head.set(encoded, 2);
    new DataView(head.buffer).setUint32(2 + encoded.length, bytes.length, true);
    parts.push(head, bytes);
  };
  if (recording) entry(RECORDING, '', recording);
  for (const name of names) entry(FILE, name, world[name]);
  const packed = new Blob(parts).stream().pipeThrough(new CompressionStream('deflate-raw'));
  const compressed = new Uint8Array(await new Response(packed).arrayBuffer());
  const link = `${base}#v${VERSION}.${base64url(compressed)}`;
  if (link.length > LINK_LIMIT)
    throw new Error(`the link would be ${link.length} characters, and browsers take ${LINK_LIMIT} at most` +
                    (names.length ? ': the world is too large for a link; share its files instead' : ''));
  return link;
}

// What a link's fragment (location.hash, with or without its '#') holds:
// { recording: Uint8Array or null, world: { name: Uint8Array } or null },
// or null when the fragment is no link of ours. A link that cannot be read
// is refused, as an Error that says why.
export async function readLink(hash) {
  const m = /^#?v(\d+)\.(.*)$/s.exec(hash || '');
  if (!m) return null;
  if (Number(m[1]) !== VERSION)
    throw new Error(`the link is of format v${m[1]}, and this page reads v${VERSION}: open it with a newer page`);
  let bytes;
  try {
    bytes = await inflate(fromBase64url(m[2]));
  } catch (e) {
    throw new Error('the link is damaged (cut short, or changed on the way): ' + e.message);
  }
  const decoder = new TextDecoder('utf-8', { fatal: true });
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let recording = null;
  let world = null;
  for (let at = 0; at < bytes.length;) {
    const kind = bytes[at];
    const nameLength = bytes[at + 1];
    const sizeAt = at + 2 + nameLength;
    if (sizeAt + 4 > bytes.length) throw new Error('the link is damaged: an entry is cut short');
    const name = decoder.decode(bytes.subarray(at + 2, sizeAt));
    const size = view.getUint32(sizeAt, true);
    const start = sizeAt + 4;
    if (start + size > bytes.length) throw new Error('the link is damaged: an entry is cut short');
    const content = bytes.slice(start, start + size);
    at = start + size;
    if (kind === RECORDING && !recording && name === '') {
      recording = content;
    } else if (kind === FILE && plainName(name)) {
      world = world || {};
      world[name] = content;
    } else {
      throw new Error('the link is damaged: an entry of an unknown kind or name');
    }
  }
  if (!recording && !world) throw new Error('the link holds neither a recording nor a world');
  return { recording, world };
}

function base64url(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000)
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function fromBase64url(text) {
  if (/[^A-Za-z0-9_-]/.test(text)) throw new Error('a character that base64url has not');
  const binary = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
  return Uint8Array.from(binary, c => c.charCodeAt(0));
}

async function inflate(compressed) {
  const reader = new Blob([compressed]).stream().pipeThrough(new DecompressionStream('deflate-raw')).getReader();
  const chunks = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.length;
    if (size > CONTENT_LIMIT) {
      reader.cancel();
      throw new Error(`it unpacks to more than ${CONTENT_LIMIT} bytes`);
    }
    chunks.push(value);
  }
  const bytes = new Uint8Array(size);
  let at = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, at);
    at += chunk.length;
  }
  return bytes;
}
