// The editor's checks off the page's thread (editor-engine.js starts it):
// each plan is built again here and looked round, first on a coarse grid
// (an answer in a moment even for a thousand walls), then on the grid asked
// for, unless a newer plan has come in by then.
'use strict';

const COARSE_STEP = 32;
let engine = null;
let waiting = null;

function call(m, fn, ...args) {
  return JSON.parse(m.UTF8ToString(m['_editor_' + fn](...args)));
}

function build(m, request) {
  for (const name of ['wall.pcx', 'floor.pcx', 'ceiling.pcx'])
    m.FS.writeFile('/edit/' + name, (request.textures && request.textures[name]) || m.FS.readFile('/shipped/' + name));
  const text = m.allocateUTF8(request.plan);
  try {
    return call(m, 'build', text);
  } finally {
    m._free(text);
  }
}

function run() {
  const request = waiting;
  waiting = null;
  const m = engine;
  if (!build(m, request).built) {
    postMessage({ id: request.id, checked: null, final: true });
    return;
  }
  const coarse = Math.max(request.step, COARSE_STEP);
  postMessage({ id: request.id, checked: call(m, 'check', coarse, request.rays), final: coarse === request.step });
  if (coarse === request.step) return;
  setTimeout(() => {
    if (waiting) return run();
    postMessage({ id: request.id, checked: call(m, 'check', request.step, request.rays), final: true });
  }, 0);
}

onmessage = e => {
  const message = e.data;
  if (message.wasm) {
    importScripts(message.base + 'editor.js');
    createEditor({
      stdin: () => null,
      print: () => {},
      printErr: () => {},
      locateFile: path => message.base + path,
      instantiateWasm: (imports, receive) => {
        WebAssembly.instantiate(message.wasm, imports).then(instance => receive(instance, message.wasm));
        return {};
      },
    }).then(m => {
      m.FS.mkdir('/edit');
      m.FS.writeFile('/edit/trig.dat', m.FS.readFile('/shipped/trig.dat'));
      m.FS.chdir('/edit');
      engine = m;
      if (waiting) run();
    });
    return;
  }
  waiting = message;
  if (engine) run();
};
