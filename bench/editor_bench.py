#!/usr/bin/env python3
"""What a change costs in the page's editor, in headless Chromium.

    bench/editor_bench.py [ROOT] [--rounds N] [--out DIR]

Serves ROOT (build-web/, built by scripts/web build) and opens the editor.
For three plans -- the shipped world as the editor reads it back (49 walls
and its blocks), the abbey of worlds/ (980 walls) and a hall of 1000 walls
(249 pillars in a room) -- it times what every change costs on the page's
thread: the build (mkworld's builder and the program's loaders in the
engine, its answer read), and drawing the map; each the median and the
slowest of N rounds. Then the checks in the worker: the coarse look round
(a grid of 32 units) and the one on the editor's grid of 16, from the
request to the answer. With --out, each plan and the files built from it
go to DIR/NAME/.
"""
import argparse
import json
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# The modules imported from the source tree leave no compiled copies in it.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(HERE, '..', 'tests'))
from webpage import serve_and_open  # noqa: E402


def hall(pillars=249):
    """A room and a square of pillars in it: 4 + 4 * pillars walls."""
    side = 1
    while side * side < pillars:
        side += 1
    pitch = 64
    lines = ['start 8 8 45', f'room -16 -16 {side * pitch} {side * pitch}']
    for k in range(pillars):
        x, y = (k % side) * pitch + 24, (k // side) * pitch + 24
        lines.append(f'pillar {x} {y} {x + 16} {y + 16}')
    return '\n'.join(lines) + '\n'


# Runs in the page: the rounds of one plan, then its checks.
MEASURE = r'''(async (plan, rounds) => {
  const e = renderEditor.editor, engine = e.engine;
  const { drawMap } = await import('./page/editor-map.js');
  const builds = [], maps = [];
  let built = null;
  for (let k = 0; k < rounds; k++) {
    let t = performance.now();
    built = engine.build(plan);
    builds.push(performance.now() - t);
    t = performance.now();
    drawMap(e.view, { built, checked: null, model: [], start: null, grid: 16, faultWalls: new Set(),
                      faultLines: new Set(), gaps: [], places: [], picked: null, ends: [], preview: [] });
    maps.push(performance.now() - t);
  }
  if (!built.built) return JSON.stringify({ faults: built.faults });
  const checks = await new Promise(resolve => {
    const kept = engine.onChecked, times = [], started = performance.now();
    engine.onChecked = (id, checked, final) => {
      if (id !== -1) return;
      times.push({ step: checked.step, ms: performance.now() - started, summary: checked.summary, engineMs: checked.ms });
      if (final) { engine.onChecked = kept; resolve(times); }
    };
    engine.check(-1, plan, 16, 360);
  });
  const stats = v => { const s = [...v].sort((a, b) => a - b); return { median: s[s.length >> 1], max: s[s.length - 1] }; };
  return JSON.stringify({ build: stats(builds), map: stats(maps), summary: built.summary, walls: built.walls.length,
                          engine: built.ms, checks, files: built.files });
})(%s, %d)'''

SHIPPED = '''(async (walls, start) => {
  const files = await import('./page/editor-files.js');
  return files.planOfWorld({ 'wall.dat': files.bytesOf(walls), 'render.cfg': files.bytesOf(start) });
})(%s, %s)'''


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('root', nargs='?', default=os.path.join(HERE, '..', 'build-web'))
    parser.add_argument('--rounds', type=int, default=20)
    parser.add_argument('--out')
    args = parser.parse_args()
    server, browser = serve_and_open(args.root, '1280,800', 'editor_bench.py')
    if not browser:
        return 1
    try:
        browser.open(f'http://127.0.0.1:{server.server_port}/index.html?edit')
        deadline = time.monotonic() + 30
        while browser.evaluate('document.body && document.body.dataset.editor') != 'ready':
            if time.monotonic() > deadline:
                print('editor_bench.py: the editor did not start', file=sys.stderr)
                return 1
            time.sleep(0.1)
        with open(os.path.join(HERE, '..', 'worlds', 'abbey', 'plan.txt')) as f:
            abbey = f.read()
        shipped = [open(os.path.join(HERE, '..', 'data', name)).read() for name in ('wall.dat', 'render.cfg')]
        plans = [('shipped', 'the shipped world, read back as a plan',
                  browser.evaluate(SHIPPED % tuple(json.dumps(t) for t in shipped))),
                 ('abbey', 'the abbey of worlds/', abbey),
                 ('hall', 'a hall of 1000 walls (249 pillars in a room)', hall())]
        print(f'editor rebuild on the page, median and slowest of {args.rounds} rounds; checks in the worker')
        for name, what, plan in plans:
            got = json.loads(browser.evaluate(MEASURE % (json.dumps(plan), args.rounds)))
            if 'faults' in got:
                print(f'{name}: the plan cannot be built: {got["faults"]}', file=sys.stderr)
                return 1
            b, m = got['build'], got['map']
            print(f'{what}: {got["summary"]}')
            print(f'  build {b["median"]:.1f} ms (slowest {b["max"]:.1f}), '
                  f'map {m["median"]:.1f} ms (slowest {m["max"]:.1f}), '
                  f'together {b["median"] + m["median"]:.1f} ms')
            for c in got['checks']:
                print(f'  check on a grid of {c["step"]}: {c["ms"]:.0f} ms from the request ({c["engineMs"]:.0f} in the '
                      f'engine): {c["summary"]}')
            if args.out:
                out = os.path.join(args.out, name)
                os.makedirs(out, exist_ok=True)
                with open(os.path.join(out, 'plan.txt'), 'w') as f:
                    f.write(plan)
                for file, body in got['files'].items():
                    with open(os.path.join(out, file), 'w') as f:
                        f.write(body)
    finally:
        browser.close()
        server.shutdown()
    return 0


if __name__ == '__main__':
    sys.exit(main())
