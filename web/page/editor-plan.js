// The editor's model: the plan, line by line, as mkworld reads it
// (docs/worlds.md). A line keeps its own text until an edit changes it, so
// that a plan opened and saved comes back as it was written. The walls of
// each statement are worked out here only to be drawn and picked; whether
// the plan holds is the builder's to say.

const KINDS = ['start', 'wall', 'both', 'block', 'path', 'room', 'pillar', 'texture'];
const BLANKS = /[ \t\r\v\f]+/;

// A line: its text, and for a statement made of a kind and whole numbers
// also those. Anything else stays as written, for the builder to name.
export function parseLine(text) {
  const hash = text.indexOf('#');
  const words = (hash < 0 ? text : text.slice(0, hash)).split(BLANKS).filter(w => w);
  if (!words.length || !KINDS.includes(words[0])) return { text };
  const nums = words.slice(1).map(w => /^[+-]?[0-9]{1,10}$/.test(w) ? parseInt(w, 10) : NaN);
  if (nums.some(n => Number.isNaN(n))) return { text };
  return { text, kind: words[0], nums, comment: hash < 0 ? '' : text.slice(hash) };
}

export function parsePlan(text) {
  return text === '' ? [] : text.split('\n').map(parseLine);
}

export function planText(lines) {
  return lines.map(l => l.text).join('\n');
}

// A statement written anew from its kind and numbers.
function statement(kind, nums, comment = '') {
  const text = [kind, ...nums].join(' ') + (comment ? '  ' + comment : '');
  return { text, kind, nums: nums.slice(), comment };
}

function changed(line, kind, nums) {
  return statement(kind, nums, line.comment);
}

// The corners of a path, room or pillar as [x, y] pairs; a room or pillar
// of two numbers pairs is the box with those opposite corners.
function corners(line) {
  const n = line.nums, points = [];
  for (let k = 0; k + 1 < n.length; k += 2) points.push([n[k], n[k + 1]]);
  if ((line.kind === 'room' || line.kind === 'pillar') && n.length === 4)
    return [[n[0], n[1]], [n[0], n[3]], [n[2], n[3]], [n[2], n[1]]];
  return points;
}

// The corners in the order the walls go round: a room's clockwise (its
// inside on each wall's right), a pillar's anticlockwise; with the index
// each had in the statement.
function roundOrder(line) {
  const points = corners(line);
  let twice = 0;
  for (let k = 0; k < points.length; k++) {
    const [x1, y1] = points[k], [x2, y2] = points[(k + 1) % points.length];
    twice += x1 * y2 - x2 * y1;
  }
  const order = points.map((p, k) => ({ p, k }));
  if (twice === 0) return [];
  if ((twice < 0) !== (line.kind === 'room')) order.reverse();
  return order;
}

// Every wall the plan draws or blocks with: its ends, its span, the line
// (an index into lines) and which of the statement's walls it is, and the
// statement's corners its ends are (-1 for wall, both and block).
export function wallsOf(lines) {
  const walls = [];
  let units = 64;
  lines.forEach((line, index) => {
    const n = line.nums;
    if (!line.kind) return;
    const add = (a, b, seg, ends, given) => {
      if (a[0] === b[0] && a[1] === b[1]) return;
      const span = given !== undefined ? given : Math.round(Math.hypot(b[0] - a[0], b[1] - a[1]) * 64 / units);
      walls.push({ line: index, seg, kind: line.kind, x1: a[0], y1: a[1], x2: b[0], y2: b[1], span,
                   spanGiven: given !== undefined, blocks: line.kind === 'block', ends });
    };
    switch (line.kind) {
      case 'texture':
        if (n.length === 1 && n[0] >= 1) units = n[0];
        break;
      case 'wall': case 'both': case 'block':
        if (n.length < 4) break;
        add([n[0], n[1]], [n[2], n[3]], 0, [-1, -1], line.kind !== 'block' && n.length === 5 ? n[4] : undefined);
        if (line.kind === 'both')
          add([n[2], n[3]], [n[0], n[1]], 1, [-1, -1], n.length === 5 ? n[4] : undefined);
        break;
      case 'path': {
        const p = corners(line);
        for (let k = 0; k + 1 < p.length; k++) add(p[k], p[k + 1], k, [k, k + 1]);
        break;
      }
      case 'room': case 'pillar': {
        const order = roundOrder(line);
        for (let k = 0; k < order.length; k++) {
          const a = order[k], b = order[(k + 1) % order.length];
          add(a.p, b.p, k, [a.k, b.k]);
        }
        break;
      }
    }
  });
  return walls;
}

export function startOf(lines) {
  const index = lines.findIndex(l => l.kind === 'start' && l.nums.length === 3);
  return index < 0 ? null : { index, x: lines[index].nums[0], y: lines[index].nums[1], heading: lines[index].nums[2] };
}

// ---- edits: each takes the lines and gives new ones ----

export function addWall(lines, a, b, kind = 'wall') {
  return [...lines, statement(kind, [a[0], a[1], b[0], b[1]])];
}

// A room or pillar: the box between two opposite corners.
export function addBox(lines, a, b, kind) {
  return [...lines, statement(kind, [a[0], a[1], b[0], b[1]])];
}

export function setStart(lines, x, y, heading) {
  const start = startOf(lines);
  const h = ((Math.round(heading) % 360) + 360) % 360;
  if (!start) return [statement('start', [x, y, h]), ...lines];
  const out = lines.slice();
  out[start.index] = changed(lines[start.index], 'start', [x, y, h]);
  return out;
}

// Every corner and wall end at `from` moved to `to`; only: one statement's
// end alone ({line, corner} for corners, {line, end} for a wall's ends).
export function moveEnd(lines, from, to, only = null) {
  return lines.map((line, index) => {
    if (!line.kind || line.kind === 'start' || line.kind === 'texture') return line;
    if (only && only.line !== index) return line;
    const n = line.nums.slice();
    let moved = false;
    if (line.kind === 'wall' || line.kind === 'both' || line.kind === 'block') {
      for (const end of [0, 1]) {
        if (only && only.end !== undefined && only.end !== end) continue;
        if (n[2 * end] === from[0] && n[2 * end + 1] === from[1]) {
          n[2 * end] = to[0];
          n[2 * end + 1] = to[1];
          moved = true;
        }
      }
      return moved ? changed(line, line.kind, n) : line;
    }
    const p = corners(line);
    p.forEach((c, k) => {
      if (only && only.corner !== undefined && only.corner !== k) return;
      if (c[0] === from[0] && c[1] === from[1]) {
        p[k] = [to[0], to[1]];
        moved = true;
      }
    });
    // A box with a corner moved is no longer a box: its four corners, in
    // the order that makes the same walls.
    return moved ? changed(line, line.kind, p.flat()) : line;
  });
}

// The statement of a wall split so that the wall stands alone on its own
// line, where the statement was; the rest of the statement's walls stay as
// they were (a path in two, a room or pillar opened into a path). Gives the
// new lines and the index of the wall's line (-1 when drop is set: the
// wall is left out).
function splitOut(lines, wall, drop) {
  const line = lines[wall.line];
  if (line.kind === 'wall' || line.kind === 'both' || line.kind === 'block') {
    if (drop) return { lines: lines.filter((_, i) => i !== wall.line), index: -1 };
    return { lines, index: wall.line };
  }
  const rest = [];
  if (line.kind === 'path') {
    const p = corners(line);
    const k = wall.seg;
    if (k >= 1) rest.push(statement('path', p.slice(0, k + 1).flat(), line.comment));
    if (p.length - k - 2 >= 1) rest.push(statement('path', p.slice(k + 1).flat(), rest.length ? '' : line.comment));
  } else {
    const order = roundOrder(line).map(c => c.p);
    const k = wall.seg, count = order.length;
    const open = [];
    for (let j = 1; j <= count; j++) open.push(order[(k + j) % count]);
    rest.push(statement('path', open.flat(), line.comment));
  }
  const single = drop ? [] : [statement('wall', [wall.x1, wall.y1, wall.x2, wall.y2])];
  const out = [...lines.slice(0, wall.line), ...rest, ...single, ...lines.slice(wall.line + 1)];
  return { lines: out, index: drop ? -1 : wall.line + rest.length };
}

export function deleteWall(lines, wall) {
  return splitOut(lines, wall, true).lines;
}

// The wall's line after an edit of it alone.
function editAlone(lines, wall, edit) {
  const { lines: out, index } = splitOut(lines, wall, false);
  const result = out.slice();
  result[index] = edit(out[index]);
  return result;
}

// Seen from its other side: its ends swapped. A wall seen from both sides
// stays as it is.
export function turnFace(lines, wall) {
  return editAlone(lines, wall, line => {
    if (line.kind === 'both') return line;
    const n = line.nums;
    return changed(line, line.kind, [n[2], n[3], n[0], n[1], ...n.slice(4)]);
  });
}

// One-sided to two-sided and back (a wall that only blocks becomes drawn
// from both sides).
export function toggleBothSides(lines, wall) {
  return editAlone(lines, wall, line => {
    const n = line.nums;
    if (line.kind === 'both') return changed(line, 'wall', n);
    return changed(line, 'both', n.slice(0, line.kind === 'block' ? 4 : 5));
  });
}

// Drawn to only blocking and back; a blocking wall has no span.
export function toggleBlocks(lines, wall) {
  return editAlone(lines, wall, line => {
    const n = line.nums;
    if (line.kind === 'block') return changed(line, 'wall', n);
    return changed(line, 'block', n.slice(0, 4));
  });
}

// span: texture columns across the wall, or null to follow its length.
export function setSpan(lines, wall, span) {
  return editAlone(lines, wall, line => {
    if (line.kind === 'block') return line;
    const n = line.nums.slice(0, 4);
    return changed(line, line.kind, span === null ? n : [...n, Math.round(span)]);
  });
}
