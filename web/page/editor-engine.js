// The editor's engine (editor.js, tools/editor/editor.h) twice: one on the
// page's thread, which builds the plan after every change at once (a build
// takes milliseconds), and one in a worker, which checks it (a look round
// takes up to seconds) and is started afresh when a newer plan makes its
// check stale. Both compile the same WebAssembly once.

const SHIPPED = ['trig.dat', 'wall.pcx', 'floor.pcx', 'ceiling.pcx'];
export const TEXTURES = ['wall.pcx', 'floor.pcx', 'ceiling.pcx'];

function loadScript(src) {
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = src;
    script.onload = resolve;
    script.onerror = () => reject(new Error('cannot load ' + src));
    document.head.appendChild(script);
  });
}

// The world's directory of a module: the shipped tables and textures, with
// the textures of one's own ({name: bytes}) over them.
function layTextures(m, textures) {
  for (const name of TEXTURES)
    m.FS.writeFile('/edit/' + name, (textures && textures[name]) || m.FS.readFile('/shipped/' + name));
}

function reply(m, pointer) {
  return JSON.parse(m.UTF8ToString(pointer));
}

export class Engine {
  // compiled: the engine's WebAssembly, when compiled before.
  static async load(compiled = null) {
    const base = new URL('.', document.baseURI).href;
    const [wasm] = await Promise.all([
      compiled || fetch(base + 'editor.wasm').then(r => r.arrayBuffer()).then(bytes => WebAssembly.compile(bytes)),
      typeof createEditor === 'function' ? null : loadScript(base + 'editor.js'),
    ]);
    const m = await createEditor({
      stdin: () => null,
      print: () => {},
      printErr: text => console.warn('editor engine:', text),
      instantiateWasm: (imports, receive) => {
        WebAssembly.instantiate(wasm, imports).then(instance => receive(instance, wasm));
        return {};
      },
    });
    m.FS.mkdir('/edit');
    for (const name of SHIPPED) m.FS.writeFile('/edit/' + name, m.FS.readFile('/shipped/' + name));
    m.FS.chdir('/edit');
    return new Engine(m, wasm, base);
  }

  constructor(m, wasm, base) {
    this.m = m;
    this.wasm = wasm;
    this.base = base;
    this.textures = {};
    this.worker = null;
    this.busy = false;
    this.onChecked = null;
  }

  // The plan built and loaded: the engine's answer (editor.h), and the
  // time the call took on the page, JSON included.
  build(plan) {
    const m = this.m, started = performance.now();
    let text = 0;
    try {
      text = m.allocateUTF8(plan);
      const built = reply(m, m._editor_build(text));
      built.pageMs = performance.now() - started;
      return built;
    } catch (e) {
      // The program's loaders end the program on what they refuse; the
      // builder gives them nothing they refuse, but should one, the engine
      // is started afresh and the plan said to be at fault.
      this.restart();
      return { built: false, faults: [{ line: 0, text: 'the engine stopped on this plan: ' + (e.message || e) }] };
    } finally {
      if (text) m._free(text);
    }
  }

  restart() {
    Engine.load(this.wasm).then(fresh => {
      this.m = fresh.m;
      layTextures(this.m, this.textures);
    });
  }

  setTextures(textures) {
    this.textures = textures;
    layTextures(this.m, textures);
  }

  shipped(name) {
    return this.m.FS.readFile('/shipped/' + name);
  }

  // A picture (ImageData) as the texture name in the world's palette: the
  // PCX file's bytes, or the engine's word why not.
  texture(name, image) {
    const m = this.m;
    const pixels = m._malloc(image.data.length);
    const namePointer = m.allocateUTF8(name);
    try {
      m.HEAPU8.set(image.data, pixels);
      const answer = reply(m, m._editor_texture(namePointer, pixels, image.width, image.height, name === 'wall.pcx' ? 1 : 0));
      if (!answer.written) return { text: answer.text };
      const bytes = m.FS.readFile('/edit/' + name);
      layTextures(m, this.textures); // the picture is not in force until it is taken
      return { bytes };
    } finally {
      m._free(pixels);
      m._free(namePointer);
    }
  }

  // Checks the plan in the worker: onChecked(id, checked, final) for the
  // quick look and then the full one. A check still running for an older
  // plan is stopped.
  check(id, plan, step, rays) {
    if (this.worker && this.busy) {
      this.worker.terminate();
      this.worker = null;
    }
    if (!this.worker) {
      this.worker = new Worker(this.base + 'page/editor-worker.js');
      this.worker.postMessage({ wasm: this.wasm, base: this.base });
      this.worker.onmessage = e => {
        const { id: done, checked, final } = e.data;
        if (final) this.busy = false;
        if (this.onChecked) this.onChecked(done, checked, final);
      };
    }
    this.busy = true;
    this.worker.postMessage({ id, plan, step, rays, textures: this.textures });
  }
}
