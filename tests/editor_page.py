"""The page's editor in headless Chromium, driven by real input events.

    editor_page.py ROOT OUT --keys KEYS [--world DIR] [--timeout S]

Serves ROOT and opens index.html?edit with the scripted keys KEYS for the
walks, the virtual timer and frame checksums. With the mouse (and a finger
for the pillar and a pinch) it draws a room with a pillar and a wall seen
from both sides, gives that wall a texture span, places the start; picks a
PNG of its own for the wall texture and a PCX in a palette of its own for
the floor (through the page's file choosers); walks the world (W) and goes
back to the editor (E); saves the world (OUT/world.zip) and shares it with
the walk (OUT/link.txt); walks from a point picked on the map (P); turns a
wall of the room to face out, a fault on purpose, and reads what the map
shows there; undoes every step and redoes them. Then a new tab shows the
copy the browser kept, and a browser of its own opens the shared link and
then the built files of the world directory DIR (without its plan).
Each stage's plan, status, findings, notes, built files and textures of
its own go to OUT/STAGE/; the walks' elements and recordings to OUT/walk/
and OUT/walk-from/ (as webpage.py writes them).
Exit status 0 when every stage was reached, 1 otherwise (OUT/failed.txt
says where).
"""
import argparse
import base64
import json
import os
import sys
import time

# The modules imported from the source tree leave no compiled copies in it.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webpage import Browser, chromium, save_walk, serve  # noqa: E402

# The room, the pillar, the screen seen from both sides, and the start, in world units.
ROOM = ((-192, -160), (208, 160))
PILLAR = ((-48, -48), (48, 48))
SCREEN = ((96, -96), (160, -32))
START = ((-144, 0), (-80, 0))  # pressed there, dragged east: heading 90

KEYS = {'Tab': ('Tab', 9), 'Delete': ('Delete', 46), '0': ('Digit0', 48), '1': ('Digit1', 49), '2': ('Digit2', 50), '3': ('Digit3', 51), '4': ('Digit4', 52),
        '5': ('Digit5', 53), 'b': ('KeyB', 66), 'e': ('KeyE', 69), 'f': ('KeyF', 70),
        'p': ('KeyP', 80), 'w': ('KeyW', 87), 'z': ('KeyZ', 90), 'y': ('KeyY', 89)}


class Editor:
    def __init__(self, browser, out, deadline):
        self.b = browser
        self.out = out
        self.deadline = deadline
        # The page's file choosers come to us, not to a dialog.
        self.choosers = []
        noted = browser.note

        def note(event):
            noted(event)
            if event.get('method') == 'Page.fileChooserOpened':
                self.choosers.append(event['params'])
        browser.note = note

    def evaluate(self, expression):
        return self.b.evaluate(expression)

    def wait(self, expression, what):
        while time.monotonic() < self.deadline:
            if self.evaluate(expression):
                return
            time.sleep(0.05)
        raise RuntimeError('timed out waiting for ' + what)

    def ready(self):
        self.wait('document.body && document.body.dataset.editor === "ready"', 'the editor')

    # The checks of the plan shown are in (or it cannot be built).
    def settle(self):
        self.wait('(e => !e.built.built || (e.checkFinal && document.body.dataset.editorChecked == e.id))'
                  '(renderEditor.editor)', 'the checks')

    def page(self, x, y):
        return self.evaluate(f'renderEditor.pageOf({x}, {y})')

    def mouse(self, kind, point, buttons=0, button='none', modifiers=0):
        self.b.call('Input.dispatchMouseEvent', {
            'type': kind, 'x': point[0], 'y': point[1], 'button': button, 'buttons': buttons,
            'clickCount': 0 if kind == 'mouseMoved' else 1, 'modifiers': modifiers})

    def drag(self, a, c, steps=6):
        pa, pc = self.page(*a), self.page(*c)
        self.mouse('mouseMoved', pa)
        self.mouse('mousePressed', pa, 1, 'left')
        for k in range(1, steps + 1):
            self.mouse('mouseMoved', [pa[0] + (pc[0] - pa[0]) * k / steps, pa[1] + (pc[1] - pa[1]) * k / steps],
                       1, 'left')
        self.mouse('mouseReleased', pc, 0, 'left')

    def click(self, x, y):
        p = self.page(x, y)
        self.mouse('mouseMoved', p)
        self.mouse('mousePressed', p, 1, 'left')
        self.mouse('mouseReleased', p, 0, 'left')

    def touch(self, kind, points):
        self.b.call('Input.dispatchTouchEvent', {
            'type': kind, 'touchPoints': [{'x': x, 'y': y, 'id': k} for k, (x, y) in enumerate(points)]})

    def finger_drag(self, a, c, steps=6):
        pa, pc = self.page(*a), self.page(*c)
        self.touch('touchStart', [pa])
        for k in range(1, steps + 1):
            self.touch('touchMove', [[pa[0] + (pc[0] - pa[0]) * k / steps, pa[1] + (pc[1] - pa[1]) * k / steps]])
        self.touch('touchEnd', [])

    # Two fingers apart about the point: the map zooms in there.
    def pinch(self, x, y, spread):
        cx, cy = self.page(x, y)
        for k in range(0, 6):
            d = 20 + spread * k / 5
            points = [[cx - d, cy], [cx + d, cy]]
            self.touch('touchStart' if k == 0 else 'touchMove', points)
        self.touch('touchEnd', [])

    # A click on a control of the page, by its id.
    def press(self, id):
        x, y = self.evaluate(f'''(e => {{
            e.scrollIntoView({{ block: 'center' }});
            const r = e.getBoundingClientRect();
            return [r.left + r.width / 2, r.top + r.height / 2];
        }})(document.getElementById('{id}'))''')
        self.mouse('mouseMoved', [x, y])
        self.mouse('mousePressed', [x, y], 1, 'left')
        self.mouse('mouseReleased', [x, y], 0, 'left')

    # The button opens a file chooser; these files are chosen in it.
    def choose(self, id, paths):
        self.b.call('Page.setInterceptFileChooserDialog', {'enabled': True})
        self.choosers.clear()
        self.press(id)
        while not self.choosers and time.monotonic() < self.deadline:
            self.evaluate('0')  # the events come with the replies
            time.sleep(0.05)
        if not self.choosers:
            raise RuntimeError('no file chooser opened for ' + id)
        self.b.call('DOM.setFileInputFiles', {'files': paths, 'backendNodeId': self.choosers[0]['backendNodeId']})

    def type(self, text):
        self.b.call('Input.insertText', {'text': text})

    def key(self, name, modifiers=0):
        code, vk = KEYS[name]
        for kind in ('rawKeyDown', 'keyUp'):
            self.b.call('Input.dispatchKeyEvent', {'type': kind, 'code': code, 'key': name,
                                                   'windowsVirtualKeyCode': vk, 'modifiers': modifiers})

    def save_stage(self, stage):
        out = os.path.join(self.out, stage)
        os.makedirs(out, exist_ok=True)
        state = self.evaluate('''(e => JSON.stringify({
            plan: e.text, status: document.getElementById('edit-status').textContent,
            findings: [...document.querySelectorAll('#edit-findings li.fault')].map(li => li.textContent),
            notes: [...document.querySelectorAll('#edit-findings li.note')].map(li => li.textContent),
            files: e.built.built ? e.built.files : null, scale: e.view.scale,
            textures: Object.fromEntries(Object.entries(e.textures).map(([name, bytes]) =>
              [name, btoa(Array.from(bytes, c => String.fromCharCode(c)).join(''))]))}))(renderEditor.editor)''')
        state = json.loads(state)
        with open(os.path.join(out, 'notes.txt'), 'w') as f:
            f.write(''.join(line + '\n' for line in state['notes']))
        for name, body in state['textures'].items():
            with open(os.path.join(out, 'own-' + name), 'wb') as f:
                f.write(base64.b64decode(body))
        with open(os.path.join(out, 'plan.txt'), 'w') as f:
            f.write(state['plan'])
        with open(os.path.join(out, 'status.txt'), 'w') as f:
            f.write(state['status'] + '\n')
        with open(os.path.join(out, 'findings.txt'), 'w') as f:
            f.write(''.join(line + '\n' for line in state['findings']))
        for name, body in (state['files'] or {}).items():
            with open(os.path.join(out, name), 'w') as f:
                f.write(body)
        return state


# What the map shows at a world point: the fault's text under the pointer,
# and whether a pixel near it has the map's fault colour.
MARKED = '''(([x, y]) => {
  const view = renderEditor.editor.view, ratio = window.devicePixelRatio || 1;
  const [sx, sy] = view.toScreen(x, y);
  const pixels = view.canvas.getContext('2d').getImageData(Math.round(sx * ratio) - 2, Math.round(sy * ratio) - 2, 5, 5).data;
  let red = false;
  for (let k = 0; k < pixels.length; k += 4)
    red = red || (pixels[k] === 255 && pixels[k + 1] === 49 && pixels[k + 2] === 40);
  const tip = document.getElementById('edit-tip');
  return JSON.stringify({ red, tip: tip.hidden ? '' : tip.textContent });
})(%s)'''


# A picture for the wall as docs/worlds.md's recipe starts from (63 x 40),
# and a floor in a palette of its own (greys, darkest last).
def make_pictures(out):
    from PIL import Image
    os.makedirs(out, exist_ok=True)
    wall = Image.new('RGB', (63, 40))
    for y in range(40):
        for x in range(63):
            t = x / 62
            wall.putpixel((x, y), (int(160 + 85 * t), int(82 + 140 * t), int(45 + 134 * t * y / 40)))
    wall.save(os.path.join(out, 'my-wall.png'))
    floor = Image.new('P', (64, 64))
    floor.putpalette([v for k in range(256) for v in (255 - k,) * 3])
    for y in range(64):
        for x in range(64):
            floor.putpixel((x, y), (x * 4 + y) % 256)
    floor.save(os.path.join(out, 'my-floor.pcx'))
    return os.path.join(out, 'my-wall.png'), os.path.join(out, 'my-floor.pcx')


# A walk begun by begin() on the page, to its end; then back to the editor.
def walk_to_end(editor, out, begin):
    before = editor.evaluate('document.body.dataset.walk || ""')
    begin()
    editor.wait(f'document.body.dataset.view === "walk" && (document.body.dataset.walk || "") !== "{before}"'
                ' && document.body.dataset.state === "ended"', 'the walk to end')
    save_walk(editor.b, out)
    with open(os.path.join(out, 'render.cfg'), 'w') as f:
        f.write(editor.evaluate("import('./page/walk.js').then(m => new TextDecoder().decode(m.world['render.cfg']))"))
    editor.key('e')
    editor.wait('document.body.dataset.view === "edit"', 'the editor again')


def draw_and_walk(editor, out):
    editor.ready()
    editor.key('3')
    editor.drag(*ROOM)
    editor.key('4')
    editor.finger_drag(*PILLAR)
    editor.key('2')
    editor.drag(SCREEN[0], (SCREEN[1][0] - 16, SCREEN[1][1]))
    editor.drag((0, 112), (64, 112))
    editor.key('1')
    # The screen's second end dragged into place; the wall drawn by the way picked and deleted.
    editor.drag((SCREEN[1][0] - 16, SCREEN[1][1]), SCREEN[1])
    editor.click(32, 112)
    editor.key('Delete')
    editor.click((SCREEN[0][0] + SCREEN[1][0]) / 2, (SCREEN[0][1] + SCREEN[1][1]) / 2)
    editor.key('b')
    editor.press('edit-span')
    editor.type('128')
    editor.key('Tab')
    editor.key('5')
    editor.drag(*START)
    editor.key('1')
    editor.pinch(0, 0, 60)
    editor.settle()
    drawn = editor.save_stage('drawn')
    editor.key('0')
    with open(os.path.join(out, 'drawn', 'zoomed.txt'), 'w') as f:
        f.write(f"{drawn['scale']} {editor.evaluate('renderEditor.editor.view.scale')}\n")

    wall, floor = make_pictures(os.path.join(out, 'pictures'))
    editor.choose('edit-picture-wall', [wall])
    editor.wait('renderEditor.editor.textures["wall.pcx"]', 'the wall texture')
    editor.choose('edit-picture-floor', [floor])
    editor.wait('renderEditor.editor.textures["floor.pcx"]', 'the floor texture')
    editor.settle()
    editor.save_stage('textured')

    walk_to_end(editor, os.path.join(out, 'walk'), lambda: editor.key('w'))

    saved = editor.evaluate('''(async () => {
      const bytes = new Uint8Array(await renderEditor.save().arrayBuffer());
      return btoa(Array.from(bytes, c => String.fromCharCode(c)).join(''));
    })()''')
    with open(os.path.join(out, 'world.zip'), 'wb') as f:
        f.write(base64.b64decode(saved))
    editor.evaluate('document.getElementById("edit-share-walk").checked = true')
    link = editor.evaluate('renderEditor.share()')
    with open(os.path.join(out, 'link.txt'), 'w') as f:
        f.write(link + '\n')

    # "walk from…", then a point on the map: the walk starts there, facing as the start does.
    def pick():
        editor.press('edit-tool-pick')
        editor.click(-96, 96)
    walk_to_end(editor, os.path.join(out, 'walk-from'), pick)

    # The room's east wall turned to face out: a fault drawn on purpose.
    east = ROOM[1][0] // 16 * 16
    editor.press('edit-map')
    editor.click(east, 100)
    editor.key('f')
    editor.settle()
    editor.save_stage('fault')
    p = editor.page(east, 100)
    editor.mouse('mouseMoved', [p[0] + 1, p[1]])
    with open(os.path.join(out, 'fault', 'marked.json'), 'w') as f:
        f.write(editor.evaluate(MARKED % json.dumps([east, 100])))

    steps = 0
    while editor.evaluate('!document.getElementById("edit-undo").disabled') and steps < 50:
        editor.key('z', modifiers=2)
        steps += 1
    editor.settle()
    editor.save_stage('undone')
    with open(os.path.join(out, 'undone', 'steps.txt'), 'w') as f:
        f.write(f'{steps}\n')
    while editor.evaluate('!document.getElementById("edit-redo").disabled') and steps > 0:
        editor.key('y', modifiers=2)
        steps -= 1
    editor.settle()
    editor.save_stage('redone')
    return link


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('root')
    parser.add_argument('out')
    parser.add_argument('--keys', required=True)
    parser.add_argument('--world', help='a world directory whose built files are opened')
    parser.add_argument('--timeout', type=float, default=90)
    args = parser.parse_args()
    binary = chromium()
    if not binary:
        print('editor_page.py: no chromium', file=sys.stderr)
        return 1
    server = serve(args.root)
    base = f'http://127.0.0.1:{server.server_port}/index.html'
    deadline = time.monotonic() + args.timeout
    os.makedirs(args.out, exist_ok=True)
    browsers = []
    stage = 'start'
    try:
        browser = Browser(binary, '1280,800')
        browsers.append(browser)
        editor = Editor(browser, args.out, deadline)
        stage = 'draw'
        browser.open(f'{base}?edit&keys={args.keys}&timer=1&checksums=1&fps=0')
        link = draw_and_walk(editor, args.out)
        # The tab closed, another opened: what was drawn is still there.
        stage = 'kept'
        for target in browser.call('Target.getTargets', session=False)['targetInfos']:
            if target['type'] == 'page':
                browser.call('Target.closeTarget', {'targetId': target['targetId']}, session=False)
        browser.open(f'{base}?edit')
        editor.ready()
        editor.save_stage('kept')
        # A browser of its own, nothing kept in it: the link alone.
        stage = 'link'
        other = Browser(binary, '1280,800')
        browsers.append(other)
        linked = Editor(other, args.out, deadline)
        other.open(link)
        linked.ready()
        linked.wait('renderEditor.editor.text !== ""', 'the linked plan')
        linked.settle()
        linked.save_stage('linked')
        if args.world:
            stage = 'opened'
            linked.choose('edit-open-files', [os.path.abspath(os.path.join(args.world, name))
                                              for name in ('wall.dat', 'tree.dat', 'render.cfg')])
            linked.wait('document.getElementById("edit-status").textContent.includes("opened 3 files")', 'the world')
            linked.settle()
            linked.save_stage('opened')
        stage = 'done'
    except Exception as e:
        with open(os.path.join(args.out, 'failed.txt'), 'w') as f:
            f.write(f'{stage}: {e}\n')
    finally:
        for b in browsers:
            with open(os.path.join(args.out, f'console{browsers.index(b) + 1}.txt'), 'w') as f:
                f.write(''.join(line + '\n' for line in b.console))
            b.close()
        server.shutdown()
    return 0 if stage == 'done' else 1


if __name__ == '__main__':
    sys.exit(main())
