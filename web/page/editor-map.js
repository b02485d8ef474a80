// The editor's map: the world from above as worldcheck --map draws it (north
// up, east to the right, in the map's colours), at any zoom, with what the
// editor adds on top: the grid, the picked wall, the ends to drag, what is
// being drawn.

// worldcheck's map palette (DAC scale 0..63), in its order.
const DAC = {
  background: [3, 5, 10], reached: [9, 15, 22], split: [18, 26, 44], leaf: [36, 46, 62],
  wall: [60, 60, 58], undrawn: [62, 40, 8], fault: [63, 12, 10], start: [63, 58, 12],
  walk: [20, 58, 28], text: [48, 48, 50],
};
export const COLOURS = Object.fromEntries(Object.entries(DAC).map(([name, rgb]) =>
  [name, 'rgb(' + rgb.map(v => Math.floor((v * 255 + 31) / 63)).join(',') + ')']));
const PICKED = '#6cf';
const GRID = 'rgba(120,140,170,0.18)';

// Screen pixels per world unit, and the world point at the canvas's centre.
export class MapView {
  constructor(canvas) {
    this.canvas = canvas;
    this.scale = 1;
    this.cx = 0;
    this.cy = 0;
  }

  get width() { return this.canvas.clientWidth; }
  get height() { return this.canvas.clientHeight; }

  toScreen(x, y) {
    return [this.width / 2 + (x - this.cx) * this.scale, this.height / 2 - (y - this.cy) * this.scale];
  }

  toWorld(sx, sy) {
    return [this.cx + (sx - this.width / 2) / this.scale, this.cy - (sy - this.height / 2) / this.scale];
  }

  // The box [west, south, east, north] in view, with a margin.
  fit(box) {
    const [w, s, e, n] = box;
    const width = Math.max(e - w, 64), height = Math.max(n - s, 64);
    this.scale = Math.min(this.width / (width * 1.15), this.height / (height * 1.15));
    this.cx = (w + e) / 2;
    this.cy = (s + n) / 2;
  }

  // Zoom by factor about the screen point (sx, sy), which stays put.
  zoom(factor, sx, sy) {
    const [x, y] = this.toWorld(sx, sy);
    this.scale = Math.min(Math.max(this.scale * factor, 0.02), 64);
    const [x2, y2] = this.toWorld(sx, sy);
    this.cx += x - x2;
    this.cy += y - y2;
  }

  pan(dx, dy) {
    this.cx -= dx / this.scale;
    this.cy += dy / this.scale;
  }
}

function line(g, view, x1, y1, x2, y2, colour, width = 1, dash = null) {
  const [a, b] = view.toScreen(x1, y1), [c, d] = view.toScreen(x2, y2);
  g.strokeStyle = colour;
  g.lineWidth = width;
  g.setLineDash(dash || []);
  g.beginPath();
  g.moveTo(a, b);
  g.lineTo(c, d);
  g.stroke();
  g.setLineDash([]);
}

function disc(g, view, x, y, radius, colour, filled) {
  const [sx, sy] = view.toScreen(x, y);
  g.beginPath();
  g.arc(sx, sy, radius, 0, 2 * Math.PI);
  if (filled) {
    g.fillStyle = colour;
    g.fill();
  } else {
    g.strokeStyle = colour;
    g.lineWidth = 1.5;
    g.stroke();
  }
}

function label(g, view, x, y, text, colour) {
  const [sx, sy] = view.toScreen(x, y);
  g.fillStyle = colour;
  g.font = '11px monospace';
  g.textAlign = 'center';
  g.textBaseline = 'middle';
  g.fillText(text, sx, sy);
}

// A wall's unit vector along it and out of the side it shows.
function frame(w) {
  const length = Math.hypot(w.x2 - w.x1, w.y2 - w.y1) || 1;
  const dx = (w.x2 - w.x1) / length, dy = (w.y2 - w.y1) / length;
  const [nx, ny] = w.side || [dy, -dx];
  return { dx, dy, nx, ny, mx: (w.x1 + w.x2) / 2, my: (w.y1 + w.y2) / 2 };
}

// The wall and, for a drawn one, the barb on the side it shows, slanting
// back from its second end.
function drawWall(g, view, w, colour, width = 1.5) {
  if (w.x1 === w.x2 && w.y1 === w.y2) return;
  line(g, view, w.x1, w.y1, w.x2, w.y2, colour, width, w.drawn ? null : [4, 4]);
  if (!w.drawn) return;
  // The barb stays short beside a short wall on the screen.
  const f = frame(w), barb = Math.min(7, Math.hypot(w.x2 - w.x1, w.y2 - w.y1) * view.scale / 4) / view.scale;
  line(g, view, f.mx, f.my, f.mx + (f.nx - f.dx) * barb, f.my + (f.ny - f.dy) * barb, colour, width);
}

function drawGrid(g, view, step) {
  let s = step;
  while (s * view.scale < 6) s *= 2;
  const [w, n] = view.toWorld(0, 0), [e, south] = view.toWorld(view.width, view.height);
  g.fillStyle = GRID;
  for (let x = Math.ceil(w / s) * s; x <= e; x += s)
    for (let y = Math.ceil(south / s) * s; y <= n; y += s) {
      const [sx, sy] = view.toScreen(x, y);
      g.fillRect(sx - 1, sy - 1, 2, 2);
    }
}

function drawReached(g, view, reached) {
  if (!reached || !reached.points.length) return;
  const size = reached.step * view.scale;
  g.fillStyle = COLOURS.reached;
  const p = reached.points;
  for (let k = 0; k < p.length; k += 2) {
    const [sx, sy] = view.toScreen(p[k], p[k + 1]);
    g.fillRect(sx - size / 2, sy - size / 2, size + 0.5, size + 0.5);
  }
}

// The cells numbered with their leaves' nodes, within the world's box.
function drawCells(g, view, built) {
  for (const [x1, y1, x2, y2] of built.splits) line(g, view, x1, y1, x2, y2, COLOURS.split, 1, [4, 4]);
  const [w, s, e, n] = built.box;
  for (const c of built.cells) {
    const x0 = Math.max(c.x0 ?? -Infinity, w), x1 = Math.min(c.x1 ?? Infinity, e);
    const y0 = Math.max(c.y0 ?? -Infinity, s), y1 = Math.min(c.y1 ?? Infinity, n);
    if (x0 >= x1 || y0 >= y1) continue;
    const [sx0, sy0] = view.toScreen(x0, y1), [sx1, sy1] = view.toScreen(x1, y0);
    if (sx1 - sx0 > 14 && sy1 - sy0 > 10) label(g, view, (x0 + x1) / 2, (y0 + y1) / 2, String(c.leaf), COLOURS.leaf);
  }
}

function drawStart(g, view, start, colour) {
  if (!start) return;
  const { x, y, heading } = start, a = heading * Math.PI / 180, reach = 16 / view.scale;
  disc(g, view, x, y, 4, colour, true);
  line(g, view, x, y, x + Math.sin(a) * reach, y + Math.cos(a) * reach, colour, 2);
}

// The legend and the scale, in the map's top right corner, as the map of
// a built world reads them.
function drawLegend(g, view) {
  const rows = [
    ['wall', COLOURS.wall, 'line'], ['no leaf', COLOURS.undrawn, 'dash'],
    ['fault', COLOURS.fault, 'line'], ['split', COLOURS.split, 'dash'], ['leaf', COLOURS.leaf, 'number'],
    ['reach', COLOURS.reached, 'box'], ['start', COLOURS.start, 'disc'], ['gap', COLOURS.fault, 'ring'],
  ];
  const x = view.width - 96, top = 8;
  g.fillStyle = 'rgba(8,12,24,0.8)';
  g.fillRect(x - 8, top - 4, 100, rows.length * 14 + 52);
  g.font = '11px monospace';
  g.textBaseline = 'middle';
  g.textAlign = 'left';
  rows.forEach(([name, colour, kind], k) => {
    const y = top + 7 + k * 14;
    g.strokeStyle = g.fillStyle = colour;
    g.lineWidth = 1.5;
    if (kind === 'line' || kind === 'dash') {
      g.setLineDash(kind === 'dash' ? [3, 3] : []);
      g.beginPath(); g.moveTo(x, y); g.lineTo(x + 16, y); g.stroke();
      g.setLineDash([]);
    } else if (kind === 'box') g.fillRect(x + 2, y - 5, 12, 10);
    else if (kind === 'number') g.fillText('18', x, y);
    else { g.beginPath(); g.arc(x + 8, y, 4, 0, 2 * Math.PI); kind === 'disc' ? g.fill() : g.stroke(); }
    g.fillStyle = COLOURS.text;
    g.fillText(name, x + 24, y);
  });
  // The scale: the longest round length that fits 80 pixels.
  let length = 1;
  for (const l of [2, 5, 10, 20, 25, 50, 100, 200, 250, 500, 1000, 2000, 5000])
    if (l * view.scale <= 80) length = l;
  const y = top + rows.length * 14 + 16;
  g.fillStyle = COLOURS.text;
  g.fillRect(x, y, length * view.scale, 4);
  g.fillText(length + ' units', x, y + 14);
  g.fillText('N up, heading 0', x - 4, y + 28);
}

// state: built (the engine's build, or null), checked (its checks, or null),
// model (the plan's walls, drawn when no build matches the plan), start,
// faultWalls (built walls at fault), faultLines (plan lines at fault),
// gaps and places ([x, y]), picked (a plan wall), ends ([x, y] to drag),
// preview (walls being drawn), grid.
export function drawMap(view, state) {
  const g = view.canvas.getContext('2d');
  const ratio = window.devicePixelRatio || 1;
  const w = Math.round(view.width * ratio), h = Math.round(view.height * ratio);
  if (view.canvas.width !== w || view.canvas.height !== h) {
    view.canvas.width = w;
    view.canvas.height = h;
  }
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  g.fillStyle = COLOURS.background;
  g.fillRect(0, 0, view.width, view.height);
  if (state.checked) drawReached(g, view, state.checked.reached);
  drawGrid(g, view, state.grid);
  const built = state.built;
  if (built) {
    drawCells(g, view, built);
    built.walls.forEach((w, i) => { if (!state.faultWalls.has(i)) drawWall(g, view, w, w.drawn ? COLOURS.wall : COLOURS.undrawn); });
  } else {
    for (const w of state.model) {
      const drawn = { ...w, drawn: !w.blocks };
      drawWall(g, view, drawn, state.faultLines.has(w.line) ? COLOURS.fault : drawn.drawn ? COLOURS.wall : COLOURS.undrawn);
    }
  }
  if (state.picked) drawWall(g, view, { ...state.picked, drawn: !state.picked.blocks, side: null }, PICKED, 3);
  if (built)
    for (const i of state.faultWalls) {
      const w = built.walls[i];
      if (!w) continue;
      drawWall(g, view, w, COLOURS.fault, 2);
      const f = frame(w), away = 12 / view.scale;
      label(g, view, f.mx - f.nx * away, f.my - f.ny * away, String(i), COLOURS.fault);
    }
  for (const [x, y] of state.gaps) disc(g, view, x, y, 6, COLOURS.fault, false);
  for (const [x, y] of state.places) disc(g, view, x, y, 9, COLOURS.fault, false);
  drawStart(g, view, state.start, state.startFault ? COLOURS.fault : COLOURS.start);
  for (const [x, y] of state.ends) {
    const [sx, sy] = view.toScreen(x, y);
    g.strokeStyle = PICKED;
    g.lineWidth = 1;
    g.strokeRect(sx - 3.5, sy - 3.5, 7, 7);
  }
  for (const w of state.preview) drawWall(g, view, { ...w, drawn: true, side: null }, PICKED, 2);
  drawLegend(g, view);
}

// The distance in screen pixels from (sx, sy) to the wall.
export function distanceTo(view, w, sx, sy) {
  const [ax, ay] = view.toScreen(w.x1, w.y1), [bx, by] = view.toScreen(w.x2, w.y2);
  const dx = bx - ax, dy = by - ay, length2 = dx * dx + dy * dy;
  const t = length2 ? Math.max(0, Math.min(1, ((sx - ax) * dx + (sy - ay) * dy) / length2)) : 0;
  return Math.hypot(sx - ax - t * dx, sy - ay - t * dy);
}
