// A walk on the page: one program module at a time, started with the
// query's host settings, its output in the log, its end announced to
// whoever listens (events: 'start' and 'end').
//
// Query parameters are the host's test settings: keys (as RENDER_KEYS),
// timer (RENDER_TIMER, the virtual timer), fps (RENDER_FPS, the pacing; 0
// unpaced), replay (-r on the preloaded or dropped recording), checksums
// (each frame's CRC-32, listed after the run); these two are on bare or as
// 1, off as 0. program=NAME runs another
// program of the page (NAME.js) with args=ARGS, blank-separated.
export const query = new URLSearchParams(location.search);
export const events = new EventTarget();
export const $ = id => document.getElementById(id);

const PROGRAMS = ['render', 'bounce'];
const CHECKSUMS = '/frames.crc'; // the machine's capture file in the page's file system
let walk = 0;                    // the newest walk's number
let running = null;              // its module while it runs

// A walk runs from its start (its program still loading) to its end.
export function isRunning() {
  return ['loading', 'running'].includes(document.body.dataset.state);
}

// The world of the newest walk: null for the shipped one, else its files
// by name (each in place of the shipped file of that name, as ./run
// --world lays a world over data/).
export let world = null;

// What other modules of the page give every program module (capture.js:
// Module.pageCapture, the GIF and PNG encoders).
export const moduleExtras = {};

// options.recording: the bytes of shadow.fil to replay (a replay when
// given); options.replay: replay the preloaded recording; options.world:
// the files of a world of one's own ({ name: Uint8Array }; absent: the
// newest walk's world again, null: the shipped world); options.env: host
// settings over the query's ({ RENDER_CAPTURE: ... }). The 'start' event
// carries the options.
export function start(options = {}) {
  if (options.world !== undefined) world = options.world;
  const files = world;
  // One walk at a time: the one running lets go of the canvas and the keys.
  if (running) running._web_halt();
  running = null;
  const mine = ++walk;
  const program = programName();
  const recording = options.recording;
  const refused = [];
  const replay = program === 'render' && (recording !== undefined || options.replay || flag('replay', refused));
  const checksums = flag('checksums', refused);
  for (const id of ['stdout', 'stderr', 'frames']) $(id).textContent = '';
  $('stderr').textContent = refused.join('');
  for (const id of ['frames', 'download', 'again']) $(id).hidden = true;
  $('status').textContent = replay ? 'replaying' : 'walking';
  document.body.dataset.walk = mine;
  document.body.dataset.state = 'loading'; // running once its program runs
  const ours = f => (...args) => { if (mine === walk) f(...args); };
  const module = {
    canvas: $('screen'),
    thisProgram: program,
    print: ours(text => { $('stdout').textContent += text + '\n'; }),
    printErr: ours(text => { $('stderr').textContent += text + '\n'; }),
    // Nothing can be typed on the console: a key counts as waiting at once.
    stdin: () => null,
    preRun: [m => {
      const settings = { keys: 'RENDER_KEYS', timer: 'RENDER_TIMER', fps: 'RENDER_FPS' };
      for (const [name, variable] of Object.entries(settings))
        if (query.has(name)) m.ENV[variable] = query.get(name);
      if (checksums) m.ENV.RENDER_CAPTURE = CHECKSUMS;
      Object.assign(m.ENV, options.env);
      if (m.FS.analyzePath('/world').exists) m.FS.chdir('/world');
    }],
    onExit: ours(status => finish(module, status, checksums)),
    // Every walk's module instantiates the program's WebAssembly compiled
    // once: the browser's optimized code of the walks before stays with it.
    instantiateWasm: (imports, receive) => {
      compiledProgram(program)
        .then(wasm => WebAssembly.instantiate(wasm, imports).then(instance => [instance, wasm]))
        .then(ours(([instance, wasm]) => receive(instance, wasm)),
              ours(e => stopped('cannot load ' + program + '.wasm: ' + e.message)));
      return {};
    },
    ...moduleExtras,
  };
  loadProgram(program).then(() => createProgram(module)).then(ours(m => {
    running = m;
    // Written once the module is ready: before, the preloaded files may
    // still be on their way, and would meet these in their place.
    for (const [name, bytes] of Object.entries(files || {})) m.FS.writeFile('/world/' + name, bytes);
    if (recording !== undefined) m.FS.writeFile('shadow.fil', recording);
    events.dispatchEvent(new CustomEvent('start', { detail: { module: m, replay, options } }));
    $('screen').focus();
    document.body.dataset.state = 'running';
    m.callMain(replay ? ['-r'] : programArgs(program));
  }));
}

// A setting of the page that is on or off; any other value is said as
// the host says a setting it cannot use, and the setting left off.
function flag(name, refused) {
  const value = query.get(name);
  if (value === null || value === '0') return false;
  if (value === '' || value === '1') return true;
  refused.push(`render: ${name}=${value} ignored: expected 1 or 0; using 0\n`);
  return false;
}

function programName() {
  const name = query.get('program') || 'render';
  return PROGRAMS.includes(name) ? name : 'render';
}

function programArgs(program) {
  return program === 'render' ? [] : (query.get('args') || '').split(' ').filter(a => a);
}

// Each program's script once; every walk makes a new module of it.
let loaded = null;
function loadProgram(program) {
  if (!loaded)
    loaded = new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = program + '.js';
      script.onload = resolve;
      script.onerror = () => reject(new Error('cannot load ' + script.src));
      document.head.appendChild(script);
    });
  return loaded;
}

// Its WebAssembly compiled once too; a failed fetch is tried again by the next walk.
let compiled = null;
function compiledProgram(program) {
  if (!compiled) {
    compiled = fetch(program + '.wasm')
      .then(r => r.ok ? r.arrayBuffer() : Promise.reject(new Error(r.statusText)))
      .then(bytes => WebAssembly.compile(bytes));
    compiled.catch(() => { compiled = null; });
  }
  return compiled;
}

function finish(m, status, checksums) {
  running = null;
  $('status').textContent = 'walk ended' + (status ? ' (exit status ' + status + ')' : '');
  let recording = null;
  try {
    recording = m.FS.readFile('/world/shadow.fil');
  } catch (e) {
    // The walk wrote no recording: there is none to offer.
  }
  if (recording) {
    const link = $('download');
    if (link.href) URL.revokeObjectURL(link.href);
    link.href = URL.createObjectURL(new Blob([recording]));
    link.hidden = false;
  }
  if (checksums) {
    try {
      $('frames').textContent = m.FS.readFile(CHECKSUMS, { encoding: 'utf8' });
    } catch (e) {
      $('frames').textContent = 'no checksums were written';
    }
    $('frames').hidden = false;
  }
  ended({ module: m, status, recording });
}

function ended(detail) {
  $('again').hidden = false;
  $('log').scrollTop = $('log').scrollHeight; // the statistics, last
  document.body.dataset.state = 'ended';
  events.dispatchEvent(new CustomEvent('end', { detail }));
}

// The program's exit unwinds through the page's last wait; that is no
// error. Anything else that escapes the program (a trap, a divide error)
// ends the walk where the page shows it.
window.addEventListener('unhandledrejection', e => {
  if (e.reason && e.reason.name === 'ExitStatus') {
    e.preventDefault();
    return;
  }
  stopped(e.reason && e.reason.message ? e.reason.message : String(e.reason));
});
window.addEventListener('error', e => stopped(e.message));

function stopped(why) {
  if (!isRunning()) return;
  running = null;
  $('stderr').textContent += 'render: the program stopped: ' + why + '\n';
  $('status').textContent = 'walk stopped';
  ended({ module: null, status: null, recording: null });
}
