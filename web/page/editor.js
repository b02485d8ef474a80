// The editor view: a plan drawn on the map, built and checked after every
// change, walked at once. E (or "edit") opens it from the walk; W walks the
// world being drawn from its start, P from a point picked on the map.
// The plan (editor-plan.js) is the model; the map (editor-map.js) shows
// the engine's build and checks (editor-engine.js); open, save, share and
// the copy kept in the browser are editor-files.js's.
import { $, events, isRunning, query, start } from './walk.js';
import * as plan from './editor-plan.js';
import { MapView, distanceTo, drawMap } from './editor-map.js';
import { Engine, TEXTURES } from './editor-engine.js';
import * as files from './editor-files.js';

const GRIDS = [1, 2, 4, 8, 16, 32, 64];
const STEPS = [8, 16, 32];
const NEAR = 8; // pixels within which a pointer is on an end, a wall or a mark

const TOOLS = [
  ['select', '1', 'pick and move', 'pick a wall; drag an end to move it (Alt: that wall alone); drag the start; drag elsewhere to pan'],
  ['wall', '2', 'wall', 'drag from one end to the other: seen from its right'],
  ['room', '3', 'room', 'drag a box: four walls seen from inside'],
  ['pillar', '4', 'pillar', 'drag a box: four walls seen from outside'],
  ['start', '5', 'start', 'press where the viewer stands, drag the way it faces'],
];

const editor = {
  engine: null,
  view: null,
  text: '',
  lines: [],
  walls: [],
  start: null,
  history: [''],
  at: 0,
  built: null,   // the engine's build of the plan shown
  checked: null, // its checks, once the worker has them
  checkFinal: false,
  id: 0,         // of the plan shown, for the worker's answers
  textures: {},  // of one's own, by name
  grid: 16,
  step: 16,
  rays: 360,
  tool: 'select',
  picked: null, // a wall of the plan
  gesture: null,
  pointers: new Map(),
  lastWalk: null, // the recording of the last walk in the world being drawn
  ready: false,
};

// ---- the markup, built here so that index.html only names the place ----

function element(tag, attributes = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attributes)) {
    if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
    else if (v !== false && v !== undefined) e.setAttribute(k, v === true ? '' : v);
  }
  e.append(...children);
  return e;
}

function button(label, title, action, id) {
  return element('button', { type: 'button', title, id, onclick: action }, label);
}

function buildMarkup() {
  const root = $('editor');
  const tools = element('div', { id: 'edit-tools', role: 'toolbar', 'aria-label': 'editor tools' });
  for (const [name, key, label, title] of TOOLS)
    tools.append(button(label, `${title} (${key})`, () => setTool(name), 'edit-tool-' + name));
  tools.append(element('span', { class: 'gap' }),
    button('undo', 'undo (Ctrl+Z)', undo, 'edit-undo'), button('redo', 'redo (Ctrl+Y)', redo, 'edit-redo'),
    element('span', { class: 'gap' }),
    element('label', {}, 'grid ', element('select', { id: 'edit-grid', title: 'snap to a grid of so many units (G)',
      onchange: e => setGrid(+e.target.value) }, ...GRIDS.map(g => element('option', { value: g }, String(g))))),
    button('fit', 'the whole world in view (0)', fit),
    element('span', { class: 'gap' }),
    button('walk', 'walk the world from its start (W)', () => walk(null), 'edit-walk'),
    button('walk from…', 'pick a point on the map to walk from (P)', () => setTool('pick'), 'edit-tool-pick'),
    element('span', { class: 'gap' }),
    button('open', 'open a plan, a saved zip, or a world\'s files', () => $('edit-open').click(), 'edit-open-files'),
    button('open folder', 'open a world directory', () => $('edit-open-folder').click(), 'edit-open-dir'),
    button('open link', 'open a shared link', openLinkAsked),
    button('shipped world', 'the shipped world, read back as a plan', () => openWorld(
      { 'wall.dat': editor.engine.shipped('wall.dat'), 'render.cfg': editor.engine.shipped('render.cfg') },
      'the shipped world')),
    button('save', 'download the plan and the built world (world.zip)', save, 'edit-save'),
    button('share', 'a link to this world', share, 'edit-share'),
    element('label', { title: 'the link holds the last walk in this world too' },
      element('input', { type: 'checkbox', id: 'edit-share-walk' }), ' with the walk'));
  const where = element('div', { id: 'edit-where' },
    element('canvas', { id: 'edit-map', tabindex: 0, 'aria-label': 'the map of the world being drawn' }),
    element('div', { id: 'edit-tip', hidden: true, role: 'status' }));
  const side = element('div', { id: 'edit-side' },
    element('div', { id: 'edit-status', 'aria-live': 'polite' }),
    element('h2', {}, 'wall'),
    element('div', { id: 'edit-picked' }, 'none picked'),
    element('div', { class: 'row' },
      button('turn face', 'seen from its other side (F)', () => editPicked(plan.turnFace), 'edit-turn'),
      button('both sides', 'seen from both sides, or from one again (B)', () => editPicked(plan.toggleBothSides), 'edit-both'),
      button('blocks only', 'never drawn, only stops the viewer, or drawn again (K)', () => editPicked(plan.toggleBlocks), 'edit-block'),
      button('delete', 'delete the wall (Delete)', () => editPicked(plan.deleteWall), 'edit-delete')),
    element('div', { class: 'row' },
      element('label', {}, 'texture span ', element('input', { id: 'edit-span', type: 'number', min: -32767, max: 32767,
        title: 'texture columns across the wall (T); empty: one texture every 64 units of its length',
        onchange: e => setSpan(e.target.value) }))),
    element('h2', {}, 'start'),
    element('div', { id: 'edit-start' }, 'none'),
    element('div', { class: 'row' },
      button('turn left', 'heading 15 degrees anticlockwise ([; Shift: 1)', () => turnStart(-15)),
      button('turn right', 'heading 15 degrees clockwise (]; Shift: 1)', () => turnStart(15))),
    element('h2', {}, 'findings'),
    element('div', { class: 'row' }, element('label', {}, 'checked on a grid of ',
      element('select', { id: 'edit-step', onchange: e => setStep(+e.target.value) },
        ...STEPS.map(s => element('option', { value: s }, String(s)))), ' units, 360 rays')),
    element('ul', { id: 'edit-findings' }),
    element('h2', {}, 'textures'),
    element('div', { id: 'edit-textures' }),
    element('h2', {}, 'the plan'),
    element('textarea', { id: 'edit-plan', spellcheck: 'false', 'aria-label': 'the plan as text',
      oninput: planTyped }),
    element('input', { id: 'edit-link', readonly: true, hidden: true, 'aria-label': 'the share link' }),
    element('input', { id: 'edit-open', type: 'file', multiple: true, hidden: true,
      onchange: e => openFiles([...e.target.files]) }),
    element('input', { id: 'edit-open-folder', type: 'file', webkitdirectory: true, hidden: true,
      onchange: e => openFiles([...e.target.files]) }),
    element('input', { id: 'edit-texture-file', type: 'file', accept: '.pcx,image/*', hidden: true,
      onchange: e => textureChosen(e.target.files[0]) }));
  root.append(tools, element('div', { id: 'edit-body' }, where, side));
  // In the page from the start, so that nothing moves at load.
  $('walk-edit').addEventListener('click', () => showView('edit'));
}

// ---- the plan, built after every change ----

function say(text) {
  editor.message = text;
  showStatus();
}

// The plan becomes text: built at once; commit makes it a step of its own
// (undone in one), checks it and keeps it.
function setPlan(text, commit = true) {
  editor.text = text;
  editor.lines = plan.parsePlan(text);
  editor.walls = plan.wallsOf(editor.lines);
  editor.start = plan.startOf(editor.lines);
  editor.built = editor.engine.build(text);
  editor.checked = null;
  editor.checkFinal = false;
  if (editor.picked) editor.picked = findWall(editor.picked);
  if (commit) {
    if (editor.history[editor.at] !== text) {
      editor.history = editor.history.slice(0, editor.at + 1);
      editor.history.push(text);
      editor.at++;
    }
    requestCheck();
    keepCopy();
  }
  if (document.activeElement !== $('edit-plan')) $('edit-plan').value = text;
  showAll();
}

function requestCheck() {
  editor.id++;
  if (editor.built.built) editor.engine.check(editor.id, editor.text, editor.step, editor.rays);
}

function checked(id, result, final) {
  if (id !== editor.id) return;
  editor.checked = result;
  editor.checkFinal = final;
  document.body.dataset.editorChecked = final ? String(id) : '';
  showAll();
}

// The same wall after an edit: by its ends (either way round), else none.
function findWall(w) {
  return editor.walls.find(v => v.x1 === w.x1 && v.y1 === w.y1 && v.x2 === w.x2 && v.y2 === w.y2) ||
    editor.walls.find(v => v.x1 === w.x2 && v.y1 === w.y2 && v.x2 === w.x1 && v.y2 === w.y1) || null;
}

function undo() {
  if (editor.at === 0) return;
  editor.at--;
  setPlan(editor.history[editor.at], false);
  requestCheck();
  keepCopy();
}

function redo() {
  if (editor.at + 1 >= editor.history.length) return;
  editor.at++;
  setPlan(editor.history[editor.at], false);
  requestCheck();
  keepCopy();
}

// The plan as the last step left it (a drag shows another until it ends).
function committed() {
  return plan.parsePlan(editor.history[editor.at]);
}

function edit(lines) {
  setPlan(plan.planText(lines));
}

function editPicked(change) {
  if (!editor.picked) return;
  const before = editor.picked;
  edit(change(editor.lines, editor.picked));
  if (change === plan.deleteWall) editor.picked = null;
  else if (!editor.picked) editor.picked = findWall(before);
  showAll();
}

function setSpan(value) {
  if (!editor.picked) return;
  const span = value === '' ? null : Math.max(-32767, Math.min(32767, Math.round(+value)));
  if (span !== null && Number.isNaN(span)) return;
  editPicked((lines, wall) => plan.setSpan(lines, wall, span));
}

function turnStart(degrees) {
  const s = editor.start;
  if (s) edit(plan.setStart(editor.lines, s.x, s.y, s.heading + degrees));
}

let typing = null;
function planTyped(e) {
  clearTimeout(typing);
  typing = setTimeout(() => setPlan(e.target.value), 250);
}

function setGrid(grid) {
  editor.grid = grid;
  $('edit-grid').value = grid;
  keepCopy();
  draw();
}

function setStep(step) {
  editor.step = step;
  $('edit-step').value = step;
  keepCopy();
  requestCheck();
  showAll();
}

function setTool(tool) {
  editor.tool = tool;
  for (const [name] of [...TOOLS, ['pick']])
    $('edit-tool-' + name).setAttribute('aria-pressed', String(name === tool));
  say(tool === 'pick' ? 'press on the map where the walk is to start' : '');
}

function keepCopy() {
  files.keep({ plan: editor.text, textures: editor.textures, grid: editor.grid, step: editor.step });
}

// ---- what the map shows ----

// The faults of the plan shown, as the map marks them.
function marks() {
  const built = editor.built && editor.built.built ? editor.built : null;
  const m = { faultWalls: new Set(), faultLines: new Set(), gaps: [], places: [], startFault: false };
  if (!built) {
    // A fault names its line, and for walls that cross the line crossed too: both red, a ring where they cross.
    for (const f of (editor.built && editor.built.faults) || []) {
      const named = namedLines(f);
      for (const line of named) m.faultLines.add(line);
      if (named.length === 2 && f.text.includes(' crosses '))
        for (const a of editor.walls.filter(w => w.line === named[0]))
          for (const b of editor.walls.filter(w => w.line === named[1])) {
            const at = crossing(a, b);
            if (at) m.places.push(at);
          }
    }
    return m;
  }
  for (const p of (editor.checked && editor.checked.problems) || []) {
    for (const w of p.walls) m.faultWalls.add(w);
    if (p.gap) m.gaps.push(p.gap);
    if (p.at) m.places.push(p.at);
    if (p.text.startsWith('the start')) m.startFault = true;
  }
  return m;
}

// The lines (indices) a fault of the plan names: its own, and the other
// line it speaks of.
function namedLines(fault) {
  return [...fault.text.matchAll(/line (\d+)/g)].map(n => +n[1] - 1);
}

// Where two walls cross, or null.
function crossing(a, b) {
  const dx = a.x2 - a.x1, dy = a.y2 - a.y1, ex = b.x2 - b.x1, ey = b.y2 - b.y1;
  const den = dx * ey - dy * ex;
  if (!den) return null;
  const t = ((b.x1 - a.x1) * ey - (b.y1 - a.y1) * ex) / den, u = ((b.x1 - a.x1) * dy - (b.y1 - a.y1) * dx) / den;
  return t > 0 && t < 1 && u > 0 && u < 1 ? [a.x1 + t * dx, a.y1 + t * dy] : null;
}

function draw() {
  if (!editor.view || !editor.view.width) return;
  if (!editor.view.fitted) fit();
  const built = editor.built && editor.built.built ? editor.built : null;
  const m = marks();
  const g = editor.gesture;
  const ends = [];
  if (editor.picked) ends.push([editor.picked.x1, editor.picked.y1], [editor.picked.x2, editor.picked.y2]);
  drawMap(editor.view, {
    built, checked: built && editor.checked, model: editor.walls, start: editor.start, grid: editor.grid,
    faultWalls: m.faultWalls, faultLines: m.faultLines, gaps: m.gaps, places: m.places, startFault: m.startFault,
    picked: editor.picked, ends, preview: (g && g.preview) || [],
  });
}

function showStatus() {
  const b = editor.built, c = editor.checked, lines = [];
  if (b && b.built) {
    lines.push(`mkworld: plan.txt: ${b.summary}`, `built in ${b.pageMs.toFixed(1)} ms`);
    if (!c) lines.push('checking…');
    else lines.push(`worldcheck --step ${c.step}: ${c.summary}`,
      `checked in ${c.ms.toFixed(0)} ms${editor.checkFinal ? '' : `; looking closer (step ${editor.step})…`}`);
  } else if (b) {
    lines.push(`mkworld: the plan cannot be built: ${b.faults.length} fault${b.faults.length === 1 ? '' : 's'}`);
  }
  if (!editor.text.trim())
    lines.push('an empty plan: draw a room (3) or walls (2), place the start (5), then walk it (W)');
  if (editor.message) lines.push(editor.message);
  $('edit-status').textContent = lines.join('\n');
}

function place(x, y) {
  return `(${x},${y})`;
}

function showPicked() {
  const w = editor.picked;
  const line = w && editor.lines[w.line];
  $('edit-picked').textContent = w
    ? `${place(w.x1, w.y1)}-${place(w.x2, w.y2)}, span ${w.span}${w.blocks ? ', blocks only' : ''}\nline ${w.line + 1}: ${line.text.trim()}`
    : 'none picked: pick one with the first tool';
  for (const id of ['edit-turn', 'edit-both', 'edit-block', 'edit-delete', 'edit-span']) $(id).disabled = !w;
  $('edit-turn').disabled = !w || w.kind === 'both';
  $('edit-span').disabled = !w || w.blocks;
  if (document.activeElement !== $('edit-span')) $('edit-span').value = w && w.spanGiven ? w.span : '';
  const s = editor.start;
  $('edit-start').textContent = s ? `${place(s.x, s.y)} facing ${s.heading}` : 'none: place it with the start tool';
  $('edit-undo').disabled = editor.at === 0;
  $('edit-redo').disabled = editor.at + 1 >= editor.history.length;
}

// What a finding points at: a box to bring into view.
function whereOf(finding) {
  const built = editor.built;
  if (finding.line) {
    const ws = editor.walls.filter(w => w.line === finding.line - 1);
    if (ws.length) return boxOf(ws.flatMap(w => [[w.x1, w.y1], [w.x2, w.y2]]));
  }
  const points = [];
  for (const i of finding.walls || []) if (built.walls[i]) points.push([built.walls[i].x1, built.walls[i].y1], [built.walls[i].x2, built.walls[i].y2]);
  if (finding.gap) points.push(finding.gap);
  if (finding.at) points.push(finding.at);
  return points.length ? boxOf(points) : null;
}

function boxOf(points) {
  const xs = points.map(p => p[0]), ys = points.map(p => p[1]);
  return [Math.min(...xs) - 48, Math.min(...ys) - 48, Math.max(...xs) + 48, Math.max(...ys) + 48];
}

function showFindings() {
  const list = $('edit-findings');
  list.textContent = '';
  const add = (text, fault, finding) => {
    const item = element('li', { class: fault ? 'fault' : 'note' }, text);
    if (finding) item.addEventListener('click', () => {
      const box = whereOf(finding);
      if (box) { editor.view.fit(box); draw(); }
    });
    list.append(item);
  };
  const b = editor.built;
  if (b && !b.built) for (const f of b.faults) add(f.text, true, f);
  const c = editor.checked;
  if (c) {
    for (const p of c.problems)
      add(p.text + (p.more ? ` (and ${p.more} more)` : '') + (p.mend ? '\n  ' + p.mend : ''), true, p);
    for (const n of c.notes) add(n, false, null);
  }
}

function showTextures() {
  const box = $('edit-textures');
  box.textContent = '';
  for (const name of TEXTURES) {
    const own = editor.textures[name];
    box.append(element('div', { class: 'row' }, `${name}: ${own ? `your own (${own.length} bytes)` : 'shipped'} `,
      button('picture…', `a PCX or a picture (PNG...) of your own as ${name}, in the world's palette`, () => {
        editor.textureFor = name;
        $('edit-texture-file').click();
      }, 'edit-picture-' + name.split('.')[0]),
      ' ', own ? button('shipped', 'the shipped texture again', () => setTexture(name, null)) : ''));
  }
}

function showAll() {
  showStatus();
  showPicked();
  showFindings();
  showTextures();
  draw();
}

// ---- pointers: mouse, pen and touch alike ----

function snap(x, y, except = null) {
  const view = editor.view;
  let best = null, bestDistance = NEAR;
  for (const w of editor.walls) {
    if (w === except) continue;
    for (const [ex, ey] of [[w.x1, w.y1], [w.x2, w.y2]]) {
      const [sx, sy] = view.toScreen(ex, ey), [px, py] = view.toScreen(x, y);
      const d = Math.hypot(sx - px, sy - py);
      if (d < bestDistance) {
        best = [ex, ey];
        bestDistance = d;
      }
    }
  }
  if (best) return best;
  const g = editor.grid;
  return [Math.round(x / g) * g, Math.round(y / g) * g];
}

function localPoint(e) {
  const r = editor.view.canvas.getBoundingClientRect();
  return [e.clientX - r.left, e.clientY - r.top];
}

// The wall end, wall or start under a screen point.
function under(sx, sy) {
  const view = editor.view;
  let end = null, endDistance = NEAR;
  for (const w of editor.walls)
    for (const [which, x, y] of [[0, w.x1, w.y1], [1, w.x2, w.y2]]) {
      const [px, py] = view.toScreen(x, y);
      const d = Math.hypot(px - sx, py - sy);
      if (d < endDistance) { end = { wall: w, which, x, y }; endDistance = d; }
    }
  let wall = null, wallDistance = NEAR;
  for (const w of editor.walls) {
    const d = distanceTo(view, w, sx, sy);
    if (d < wallDistance) { wall = w; wallDistance = d; }
  }
  let onStart = false;
  if (editor.start) {
    const [px, py] = view.toScreen(editor.start.x, editor.start.y);
    onStart = Math.hypot(px - sx, py - sy) < NEAR;
  }
  return { end, wall, onStart };
}

// The findings marked at a screen point, as text.
function faultsAt(sx, sy) {
  const view = editor.view, found = [];
  const near = (x, y, r = NEAR) => { const [px, py] = view.toScreen(x, y); return Math.hypot(px - sx, py - sy) < r; };
  const b = editor.built;
  if (b && !b.built) {
    for (const f of b.faults) {
      const named = namedLines(f);
      if (editor.walls.some(w => named.includes(w.line) && distanceTo(view, w, sx, sy) < NEAR)) found.push(f.text);
    }
    return found;
  }
  for (const p of (editor.checked && editor.checked.problems) || []) {
    const hit = p.walls.some(i => b.walls[i] && distanceTo(view, b.walls[i], sx, sy) < NEAR) ||
      (p.gap && near(p.gap[0], p.gap[1], 10)) || (p.at && near(p.at[0], p.at[1], 12));
    if (hit) found.push(p.text + (p.mend ? '\n  ' + p.mend : ''));
  }
  return found;
}

function showTip(sx, sy, texts) {
  const tip = $('edit-tip');
  if (!texts.length) {
    tip.hidden = true;
    return;
  }
  tip.textContent = texts.join('\n');
  tip.hidden = false;
  const width = editor.view.width;
  tip.style.left = Math.min(sx + 14, Math.max(0, width - 360)) + 'px';
  tip.style.top = (sy + 14) + 'px';
}

let previewFrame = 0;
// What a drag would make, built while it goes on (once an animation frame).
function preview(text) {
  editor.gesture.text = text;
  if (previewFrame) return;
  previewFrame = requestAnimationFrame(() => {
    previewFrame = 0;
    const g = editor.gesture;
    if (!g || g.text === undefined) return;
    editor.lines = plan.parsePlan(g.text);
    editor.walls = plan.wallsOf(editor.lines);
    editor.start = plan.startOf(editor.lines);
    editor.built = editor.engine.build(g.text);
    editor.checked = null;
    draw();
  });
}

function pointerDown(e) {
  const canvas = editor.view.canvas;
  canvas.focus();
  canvas.setPointerCapture(e.pointerId);
  const [sx, sy] = localPoint(e);
  editor.pointers.set(e.pointerId, [sx, sy]);
  e.preventDefault();
  if (editor.pointers.size === 2) {
    // Two fingers: the drag in hand is let go; pan and pinch.
    cancelGesture();
    const [a, b] = [...editor.pointers.values()];
    editor.gesture = { kind: 'pinch', distance: Math.hypot(a[0] - b[0], a[1] - b[1]), centre: [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2] };
    return;
  }
  if (editor.pointers.size > 2) return;
  if (e.button === 1 || e.button === 2) {
    editor.gesture = { kind: 'pan', last: [sx, sy] };
    return;
  }
  const [wx, wy] = editor.view.toWorld(sx, sy);
  const tool = editor.tool;
  showTip(sx, sy, faultsAt(sx, sy));
  if (tool === 'select') {
    const hit = under(sx, sy);
    if (hit.end) {
      const only = e.altKey ? (hit.end.wall.ends[hit.end.which] < 0 ? { line: hit.end.wall.line, end: hit.end.wall.seg ? 1 - hit.end.which : hit.end.which }
        : { line: hit.end.wall.line, corner: hit.end.wall.ends[hit.end.which] }) : null;
      editor.picked = hit.end.wall;
      editor.gesture = { kind: 'end', from: [hit.end.x, hit.end.y], only, moved: false, down: [sx, sy] };
    } else if (hit.onStart) {
      editor.gesture = { kind: 'start', moved: false, down: [sx, sy] };
    } else if (hit.wall) {
      editor.picked = hit.wall;
      editor.gesture = { kind: 'none' };
    } else {
      editor.picked = null;
      editor.gesture = { kind: 'pan', last: [sx, sy] };
    }
    showAll();
  } else if (tool === 'wall' || tool === 'room' || tool === 'pillar') {
    const a = snap(wx, wy);
    editor.gesture = { kind: tool, a, b: a, preview: [] };
  } else if (tool === 'start') {
    const p = snap(wx, wy);
    editor.gesture = { kind: 'place', p, heading: editor.start ? editor.start.heading : 0, down: [sx, sy] };
    preview(plan.planText(plan.setStart(committed(), p[0], p[1], editor.gesture.heading)));
  } else if (tool === 'pick') {
    editor.gesture = { kind: 'none' };
    setTool('select');
    walk(snap(wx, wy));
  }
}

function boxWalls(a, b) {
  const [x1, y1] = a, [x2, y2] = b;
  return [[x1, y1, x1, y2], [x1, y2, x2, y2], [x2, y2, x2, y1], [x2, y1, x1, y1]].map(([p, q, r, s]) => ({ x1: p, y1: q, x2: r, y2: s }));
}

function pointerMove(e) {
  const [sx, sy] = localPoint(e);
  if (!editor.pointers.has(e.pointerId)) {
    if (e.pointerType === 'mouse') showTip(sx, sy, faultsAt(sx, sy));
    return;
  }
  editor.pointers.set(e.pointerId, [sx, sy]);
  const g = editor.gesture;
  if (!g) return;
  const [wx, wy] = editor.view.toWorld(sx, sy);
  if (g.kind === 'pinch') {
    const [a, b] = [...editor.pointers.values()];
    const distance = Math.hypot(a[0] - b[0], a[1] - b[1]), centre = [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2];
    editor.view.pan(centre[0] - g.centre[0], centre[1] - g.centre[1]);
    if (g.distance > 0 && distance > 0) editor.view.zoom(distance / g.distance, centre[0], centre[1]);
    g.distance = distance;
    g.centre = centre;
    draw();
  } else if (g.kind === 'pan') {
    editor.view.pan(sx - g.last[0], sy - g.last[1]);
    g.last = [sx, sy];
    draw();
  } else if (g.kind === 'end') {
    if (!g.moved && Math.hypot(sx - g.down[0], sy - g.down[1]) < 3) return;
    g.moved = true;
    g.to = snap(wx, wy, editor.picked);
    preview(plan.planText(plan.moveEnd(committed(), g.from, g.to, g.only)));
  } else if (g.kind === 'start') {
    if (!g.moved && Math.hypot(sx - g.down[0], sy - g.down[1]) < 3) return;
    g.moved = true;
    const s = editor.start;
    preview(plan.planText(plan.setStart(committed(), ...snap(wx, wy), s ? s.heading : 0)));
  } else if (g.kind === 'wall' || g.kind === 'room' || g.kind === 'pillar') {
    g.b = snap(wx, wy);
    const [a, b] = [g.a, g.b];
    g.preview = g.kind === 'wall' ? [{ x1: a[0], y1: a[1], x2: b[0], y2: b[1] }] : boxWalls(a, b);
    draw();
  } else if (g.kind === 'place') {
    if (Math.hypot(sx - g.down[0], sy - g.down[1]) < NEAR) return;
    g.heading = Math.round(Math.atan2(wx - g.p[0], wy - g.p[1]) * 180 / Math.PI);
    preview(plan.planText(plan.setStart(committed(), g.p[0], g.p[1], g.heading)));
  }
}

function pointerUp(e) {
  if (!editor.pointers.has(e.pointerId)) return;
  editor.pointers.delete(e.pointerId);
  const g = editor.gesture;
  if (editor.pointers.size > 0) {
    if (g && g.kind === 'pinch') editor.gesture = { kind: 'pan', last: [...editor.pointers.values()][0] };
    return;
  }
  editor.gesture = null;
  if (!g) return;
  const lines = committed();
  if (g.kind === 'end' && g.moved && g.to) setPlan(plan.planText(plan.moveEnd(lines, g.from, g.to, g.only)));
  else if (g.kind === 'start' && g.moved && g.text !== undefined) setPlan(g.text);
  else if (g.kind === 'place') setPlan(plan.planText(plan.setStart(lines, g.p[0], g.p[1], g.heading)));
  else if (g.kind === 'wall' && (g.a[0] !== g.b[0] || g.a[1] !== g.b[1])) setPlan(plan.planText(plan.addWall(lines, g.a, g.b)));
  else if ((g.kind === 'room' || g.kind === 'pillar') && g.a[0] !== g.b[0] && g.a[1] !== g.b[1])
    setPlan(plan.planText(plan.addBox(lines, g.a, g.b, g.kind)));
  else if (g.text !== undefined) setPlan(editor.history[editor.at], false);
  else draw();
}

// A drag given up: the plan as it was before it.
function cancelGesture() {
  const g = editor.gesture;
  editor.gesture = null;
  if (g && g.text !== undefined) setPlan(editor.history[editor.at], false);
  else draw();
}

function wheel(e) {
  e.preventDefault();
  const [sx, sy] = localPoint(e);
  editor.view.zoom(Math.exp(-e.deltaY / 400), sx, sy);
  draw();
}

function fit() {
  const b = editor.built && editor.built.built ? editor.built.box : null;
  const points = editor.walls.flatMap(w => [[w.x1, w.y1], [w.x2, w.y2]]);
  if (editor.start) points.push([editor.start.x, editor.start.y]);
  if (!editor.view.width) return;
  editor.view.fit(b || (points.length ? boxOf(points) : [-256, -256, 256, 256]));
  editor.view.fitted = true;
  draw();
}

// ---- keys ----

function editorKey(e) {
  const target = e.target;
  if (target && (target.tagName === 'TEXTAREA' || target.tagName === 'INPUT' || target.tagName === 'SELECT')) return;
  const ctrl = e.ctrlKey || e.metaKey, key = e.key;
  const run = f => { e.preventDefault(); f(); };
  if (ctrl && (key === 'z' || key === 'Z')) return run(e.shiftKey ? redo : undo);
  if (ctrl && (key === 'y' || key === 'Y')) return run(redo);
  if (ctrl || e.altKey) return;
  const tool = TOOLS.find(t => t[1] === key);
  if (tool) return run(() => setTool(tool[0]));
  const view = editor.view, pan = 48;
  switch (key) {
    case 'Escape': return run(() => { cancelGesture(); setTool('select'); editor.picked = null; showAll(); });
    case 'Delete': case 'Backspace': return run(() => editPicked(plan.deleteWall));
    case 'f': case 'F': return run(() => editPicked(plan.turnFace));
    case 'b': case 'B': return run(() => editPicked(plan.toggleBothSides));
    case 'k': case 'K': return run(() => editPicked(plan.toggleBlocks));
    case 't': case 'T': return run(() => $('edit-span').focus());
    case 'g': case 'G': return run(() => setGrid(GRIDS[(GRIDS.indexOf(editor.grid) + 1) % GRIDS.length]));
    case 'w': case 'W': return run(() => walk(null));
    case 'p': case 'P': return run(() => setTool('pick'));
    case '[': case '{': return run(() => turnStart(e.shiftKey ? -1 : -15));
    case ']': case '}': return run(() => turnStart(e.shiftKey ? 1 : 15));
    case '+': case '=': return run(() => { view.zoom(1.25, view.width / 2, view.height / 2); draw(); });
    case '-': return run(() => { view.zoom(0.8, view.width / 2, view.height / 2); draw(); });
    case '0': case 'Home': return run(fit);
    case 'ArrowLeft': return run(() => { view.pan(pan, 0); draw(); });
    case 'ArrowRight': return run(() => { view.pan(-pan, 0); draw(); });
    case 'ArrowUp': return run(() => { view.pan(0, pan); draw(); });
    case 'ArrowDown': return run(() => { view.pan(0, -pan); draw(); });
  }
}

document.addEventListener('keydown', e => {
  if (document.body.dataset.view === 'edit') {
    if (editor.ready) editorKey(e);
    return;
  }
  // In the walk the keys are the program's too; E leaves it for the editor.
  if (!e.ctrlKey && !e.altKey && !e.metaKey && (e.key === 'e' || e.key === 'E')) showView('edit');
});

// ---- the two views ----

// The running walk ends as Esc ends it, so that it is recorded as any walk is.
function endWalk() {
  for (const type of ['keydown', 'keyup'])
    $('screen').dispatchEvent(new KeyboardEvent(type, { code: 'Escape', key: 'Escape', keyCode: 27, bubbles: true }));
}

export function showView(view) {
  document.body.dataset.view = view;
  $('editor').hidden = view !== 'edit';
  if (view === 'edit') {
    if (isRunning()) endWalk();
    if (!editor.ready) {
      startEditor();
      return;
    }
    setTimeout(() => { draw(); editor.view.canvas.focus(); }, 0);
  }
}

// Walks the world being drawn from its start, or from point with the
// start's heading; the walk's own files come from the build.
function walk(point) {
  const b = editor.built;
  if (!b || !b.built) {
    say('nothing to walk: the plan cannot be built (its faults are under findings)');
    return;
  }
  const world = {};
  for (const [name, body] of Object.entries(b.files)) world[name] = files.bytesOf(body);
  if (point) world['render.cfg'] = files.bytesOf(`${point[0]}\n${point[1]}\n${editor.start ? editor.start.heading : 0}\n`);
  Object.assign(world, editor.textures);
  editor.walking = editor.text;
  showView('walk');
  start({ world });
}

events.addEventListener('end', e => {
  if (editor.walking !== undefined && e.detail.recording)
    editor.lastWalk = { plan: editor.walking, recording: e.detail.recording };
});

// ---- textures, open, save, share ----

function setTexture(name, bytes) {
  const textures = { ...editor.textures };
  if (bytes) textures[name] = bytes;
  else delete textures[name];
  editor.textures = textures;
  editor.engine.setTextures(textures);
  setPlan(editor.text, false);
  requestCheck();
  keepCopy();
}

async function textureChosen(file) {
  $('edit-texture-file').value = '';
  const name = editor.textureFor;
  if (!file || !name) return;
  const bytes = new Uint8Array(await file.arrayBuffer());
  const pcx = bytes[0] === 0x0a;
  if (pcx) {
    setTexture(name, bytes);
    say(`${name}: ${file.name}, as it is`);
    return;
  }
  let image;
  try {
    const bitmap = await createImageBitmap(new Blob([bytes]));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const g = canvas.getContext('2d');
    g.drawImage(bitmap, 0, 0);
    image = g.getImageData(0, 0, bitmap.width, bitmap.height);
  } catch (e) {
    say(`${file.name}: neither a PCX file nor a picture the browser can read`);
    return;
  }
  const made = editor.engine.texture(name, image);
  if (!made.bytes) {
    say(`${file.name}: ${made.text}`);
    return;
  }
  setTexture(name, made.bytes);
  say(`${name}: ${file.name}, ${image.width} x ${image.height}, in the palette of ceiling.pcx` +
    (name === 'wall.pcx' ? ', turned about its diagonal' : ''));
}

// The plan of a world's files, or of a plan or a zip alone: a step of its
// own, undone in one.
async function openFiles(list) {
  for (const id of ['edit-open', 'edit-open-folder']) $(id).value = '';
  if (!list.length) return;
  try {
    const got = {};
    for (const f of list) got[f.name] = new Uint8Array(await f.arrayBuffer());
    const names = Object.keys(got);
    let world = got;
    if (names.length === 1) {
      const name = names[0], lower = name.toLowerCase();
      if (TEXTURES.includes(lower)) {
        setTexture(lower, got[name]);
        say(`${lower}: ${name}, as it is`);
        return;
      }
      if (['wall.dat', 'tree.dat', 'render.cfg', 'trig.dat'].includes(lower)) {
        say('a world opens with its files together: wall.dat and render.cfg at least, tree.dat and the textures beside them');
        return;
      }
      world = lower.endsWith('.zip') ? await files.unzip(got[name]) : { 'plan.txt': got[name] };
    }
    openWorld(world, list.length === 1 ? list[0].name : `${list.length} files`);
  } catch (e) {
    say(`cannot open it: ${e.message}`);
  }
}

// The files of a drop: a folder's files (and its folders'), or those dropped.
async function dropped(transfer) {
  const entries = [...transfer.items].map(item => item.webkitGetAsEntry && item.webkitGetAsEntry()).filter(e => e);
  if (!entries.some(e => e.isDirectory)) return [...transfer.files];
  const found = [];
  const walkEntry = async entry => {
    if (entry.isFile) {
      found.push(await new Promise((resolve, reject) => entry.file(resolve, reject)));
      return;
    }
    const reader = entry.createReader();
    for (let batch; (batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject))).length;)
      for (const child of batch) await walkEntry(child);
  };
  for (const entry of entries) await walkEntry(entry);
  return found;
}

function openWorld(world, what) {
  const text = files.planOfWorld(world);
  const own = files.texturesOfWorld(world, name => editor.engine.shipped(name));
  editor.textures = own;
  editor.engine.setTextures(own);
  editor.picked = null;
  setPlan(text);
  fit();
  say(`opened ${what}`);
}

async function openLink(link) {
  const hash = link.includes('#') ? link.slice(link.indexOf('#')) : '';
  const found = hash ? await files.readLink(hash) : null;
  if (!found) {
    say('that link holds no world');
    return false;
  }
  openWorld(found.world, 'the shared link');
  if (found.recording) editor.lastWalk = { plan: editor.text, recording: found.recording };
  return true;
}

function openLinkAsked() {
  const link = prompt('a shared link');
  if (link) openLink(link).catch(e => say(`cannot open the link: ${e.message}`));
}

// The world's files: the plan and, when it builds, everything render -w
// reads (the built files, the tables, the textures).
function worldFiles() {
  const world = { 'plan.txt': files.bytesOf(editor.text) };
  const b = editor.built;
  if (b && b.built) {
    for (const [name, body] of Object.entries(b.files)) world[name] = files.bytesOf(body);
    world['trig.dat'] = editor.engine.shipped('trig.dat');
    for (const name of TEXTURES) world[name] = editor.textures[name] || editor.engine.shipped(name);
  } else {
    Object.assign(world, editor.textures);
  }
  return world;
}

function save() {
  const blob = files.zip(Object.entries(worldFiles()));
  const link = element('a', { href: URL.createObjectURL(blob), download: 'world.zip' });
  document.body.append(link);
  link.click();
  link.remove();
  editor.saved = blob;
  say(editor.built && editor.built.built ? 'saved world.zip: the plan and the built world' : 'saved world.zip: the plan alone, as it cannot be built');
}

async function share() {
  const world = worldFiles();
  for (const name of ['trig.dat', ...TEXTURES]) if (!editor.textures[name]) delete world[name];
  const withWalk = $('edit-share-walk').checked && editor.lastWalk && editor.lastWalk.plan === editor.text;
  const link = await files.linkFor(world, withWalk ? editor.lastWalk.recording : null);
  const field = $('edit-link');
  field.value = link;
  field.hidden = false;
  field.select();
  say(`the link (${link.length} characters${withWalk ? ', with the last walk' : ''}) is under the plan`);
  try {
    await navigator.clipboard.writeText(link);
  } catch (e) {
    // No clipboard here: the link stands in its field.
  }
  return link;
}

// ---- start-up ----

// The engine and what needs it, loaded when the editor first opens: a
// walk alone never waits for it.
let starting = null;
function startEditor() {
  if (!starting)
    starting = setUp().catch(e => {
      console.error(e);
      document.body.dataset.editor = 'failed: ' + e.message;
    });
  return starting;
}

async function setUp() {
  const engine = editor.engine = await Engine.load();
  engine.onChecked = checked;
  editor.view = new MapView($('edit-map'));
  const canvas = editor.view.canvas;
  canvas.addEventListener('pointerdown', pointerDown);
  canvas.addEventListener('pointermove', pointerMove);
  canvas.addEventListener('pointerup', pointerUp);
  canvas.addEventListener('pointercancel', e => { editor.pointers.delete(e.pointerId); cancelGesture(); });
  canvas.addEventListener('pointerleave', e => { if (e.pointerType === 'mouse' && !editor.pointers.size) $('edit-tip').hidden = true; });
  canvas.addEventListener('wheel', wheel, { passive: false });
  canvas.addEventListener('contextmenu', e => e.preventDefault());
  new ResizeObserver(() => draw()).observe(canvas);
  // A drop on the editor opens it here; the walk's own drop is for recordings.
  const root = $('editor');
  root.addEventListener('dragover', e => { e.preventDefault(); e.stopPropagation(); });
  root.addEventListener('drop', e => {
    e.preventDefault();
    e.stopPropagation();
    dropped(e.dataTransfer).then(openFiles);
  });
  const copy = files.kept();
  if (copy) {
    editor.grid = GRIDS.includes(copy.grid) ? copy.grid : editor.grid;
    editor.step = STEPS.includes(copy.step) ? copy.step : editor.step;
    editor.textures = copy.textures || {};
    engine.setTextures(editor.textures);
  }
  $('edit-grid').value = editor.grid;
  $('edit-step').value = editor.step;
  editor.ready = true;
  setTool('select');
  const text = copy ? copy.plan || '' : '';
  editor.history = [text];
  editor.at = 0;
  setPlan(text, false);
  requestCheck();
  fit();
  if (query.has('edit') && location.hash.length > 1)
    await openLink(location.href).catch(e => say(`cannot open the link: ${e.message}`));
  document.body.dataset.editor = 'ready';
  if (document.body.dataset.view === 'edit') {
    draw();
    canvas.focus();
  }
}

// For the page's tests and for people at the console: the editor's state
// and where a world point is on the page.
window.renderEditor = {
  editor,
  pageOf(x, y) {
    const [sx, sy] = editor.view.toScreen(x, y), r = editor.view.canvas.getBoundingClientRect();
    return [r.left + sx, r.top + sy];
  },
  save: () => { save(); return editor.saved; },
  share,
};

// Loaded by edit.js when the editor is first opened, which then shows it.
buildMarkup();
