// The editor's plan model (web/page/editor-plan.js) under node: a plan read
// and written back is the same text; every edit of every wall of a plan
// of every kind of statement changes that wall as it says and keeps every
// other wall of the plan as it was (its ends and its span). Prints one
// line a fault, and "ok" when there is none.
//
//     node tests/editor_plan_test.mjs
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

// The page's module is an ES module by the page's word; node takes a copy
// of it by its name as one, whatever its version makes of a .js file.
const copy = mkdtempSync(join(tmpdir(), 'editor-plan-'));
writeFileSync(join(copy, 'editor-plan.mjs'), readFileSync(new URL('../web/page/editor-plan.js', import.meta.url)));
const plan = await import(join(copy, 'editor-plan.mjs'));
rmSync(copy, { recursive: true });

const TEXT = [
  'start 10 10 0',
  '# every kind of statement, a comment after one',
  'room 0 0 400 300  # the hall',
  'pillar 40 40 80 40 60 80',
  'path 200 20 200 120 300 120 300 20',
  'texture 32',
  'both 100 200 160 260',
  'wall 20 280 120 280 77',
  'block 300 200 380 200',
  'room 320 230 390 230 390 290 320 290',
  '',
].join('\n');

const faults = [];
const key = w => `${w.x1} ${w.y1} ${w.x2} ${w.y2} ${w.blocks ? 'block' : w.span}`;

function multiset(walls) {
  const m = new Map();
  for (const w of walls) m.set(key(w), (m.get(key(w)) || 0) + 1);
  return m;
}

// What is in a and not in b, as keys, counted.
function missing(a, b) {
  const out = [];
  for (const [k, n] of a) for (let i = (b.get(k) || 0); i < n; i++) out.push(k);
  return out;
}

const lines = plan.parsePlan(TEXT);
if (plan.planText(lines) !== TEXT) faults.push('the plan read and written back differs');
const walls = plan.wallsOf(lines);
if (walls.length !== 18) faults.push(`${walls.length} walls, not 18`);

const reversed = w => ({ ...w, x1: w.x2, y1: w.y2, x2: w.x1, y2: w.y1 });
// Each edit: what it leaves of the wall (walls to find in the new plan).
const EDITS = {
  delete: { edit: plan.deleteWall, becomes: () => [] },
  'turn face': { edit: plan.turnFace, becomes: w => [w.kind === 'both' ? w : reversed(w)] },
  'both sides': {
    edit: plan.toggleBothSides,
    becomes: w => w.kind === 'both' ? [w.seg ? reversed(w) : w] : [{ ...w, blocks: false }, { ...reversed(w), blocks: false }],
  },
  'span 5': { edit: (l, w) => plan.setSpan(l, w, 5), becomes: w => [w.blocks ? w : { ...w, span: 5 }] },
};

for (const w of walls) {
  // A both wall's two faces are one statement: the other face goes too.
  const mate = w.kind === 'both' ? walls.find(v => v.line === w.line && v.seg !== w.seg) : null;
  for (const [name, { edit, becomes }] of Object.entries(EDITS)) {
    const what = `${name} on line ${w.line + 1} wall ${w.seg} (${key(w)})`;
    const after = plan.wallsOf(edit(lines, w));
    let expected = walls.filter(v => v !== w && v !== mate);
    let made = becomes(w);
    // Both sides on a one-sided wall makes the two faces; off, a both wall keeps its first.
    if (mate && name === 'delete') made = [];
    else if (mate && name === 'both sides') made = [w.seg ? reversed(w) : w];
    else if (mate) made = [...made, name === 'span 5' ? { ...mate, span: 5 } : mate];
    expected = [...expected, ...made];
    const lost = missing(multiset(expected), multiset(after)), gained = missing(multiset(after), multiset(expected));
    if (lost.length || gained.length) faults.push(`${what}: lost ${lost.join(', ') || 'none'}; gained ${gained.join(', ') || 'none'}`);
  }
}

// Every end at a point moves together; Alt's one end alone.
const moved = plan.wallsOf(plan.moveEnd(lines, [400, 300], [410, 310]));
if (moved.filter(w => (w.x1 === 410 && w.y1 === 310) || (w.x2 === 410 && w.y2 === 310)).length !== 2)
  faults.push('the hall\'s corner moved: not its two walls');
const alone = plan.wallsOf(plan.moveEnd(lines, [20, 280], [24, 284], { line: 7, end: 0 }));
if (!alone.some(w => key(w) === '24 284 120 280 77')) faults.push('one end of the wall of line 8 alone: not moved');
const started = plan.startOf(plan.setStart(lines, 30, 40, 370));
if (!started || started.x !== 30 || started.y !== 40 || started.heading !== 10) faults.push('the start set: not at (30,40) facing 10');

console.log(faults.length ? faults.join('\n') : 'ok');
