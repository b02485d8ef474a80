"""The page's links, kept walks and captures in headless Chromium.

    sharepage.py ROOT OUT walk KEYS
    sharepage.py ROOT OUT world KEYS DIR
    sharepage.py ROOT OUT keys KEYS

Serves ROOT as webpage.py does and drives one browser through a scenario,
writing what the page gave into OUT for the test to compare with the
native program's:

walk: the scripted walk KEYS (walk/), a screenshot after it (shot.png),
its share link (link.txt), its kept entry's GIF (walk.gif); the tab
closed and the page opened anew (kept.txt: each kept walk's id and its
recording in kept_ID.fil); the link opened in a fresh tab with checksums
(link/); a link too long for a browser (toolong.txt).
world: links of the world in DIR (its render.cfg, wall.dat, tree.dat),
alone and with DIR/demo.fil, each opened in a fresh tab: the first walked
by KEYS (world-walk/), the second replayed (world-replay/); lengths.txt.
keys: KEYS walked paced, Ctrl+Shift+F5 pressed twice during it, then
Ctrl+P and Ctrl+F5 (keys/: the walk's frames, render_0000.gif,
render_0000.png and the canvas's own pixels, canvas.rgb).

Pictures are also written as raw RGB (NAME.rgb, read by Pillow). Exit
status 0 when every step was done in time.
"""
import base64
import io
import os
import shutil
import sys
import threading
import time
import urllib.parse

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'web'))
from serve import make_server  # noqa: E402
from webpage import Browser, save_walk  # noqa: E402

TIMEOUT = 60

# Key events with modifiers (Alt 1, Ctrl 2, Shift 8), for Chromium.
HOST_KEYS = {'F5': ('F5', 116), 'KeyP': ('p', 80)}

# A capture the page offers (#captures), fetched, in base64; null until it is there.
CAPTURE = """(async () => {
  const link = [...document.querySelectorAll('#captures a')].find(a => a.download === %r);
  if (!link) return null;
  const bytes = new Uint8Array(await (await fetch(link.href)).arrayBuffer());
  return btoa(Array.from(bytes, b => String.fromCharCode(b)).join(''));
})()"""

# The page's kept walks, each "ID BASE64" (the page's own storage module).
KEPT = """import('./page/kept.js').then(async m => (await m.keptWalks()).map(w =>
  w.id + ' ' + btoa(Array.from(w.recording, b => String.fromCharCode(b)).join(''))).join('\\n'))"""

# linkFor's link, or its refusal, for a recording and world given in base64.
LINK_FOR = """import('./page/share.js').then(async m => {
  const bytes = text => Uint8Array.from(atob(text), c => c.charCodeAt(0));
  const files = %s;
  const world = files && Object.fromEntries(Object.entries(files).map(([n, b]) => [n, bytes(b)]));
  const recording = %s;
  try {
    return await m.linkFor({ recording: recording && bytes(recording), world });
  } catch (e) {
    return 'refused: ' + e.message;
  }
})"""


class Page:
    def __init__(self, root, out):
        self.out = out
        self.server = make_server(os.path.join(root, 'site'), 0, quiet=True)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        binary = shutil.which('chromium') or shutil.which('chromium-browser')
        self.browser = Browser(binary, '1024,768')
        self.base = f'http://127.0.0.1:{self.server.server_port}/index.html'
        self.target = None

    def open(self, query='', fragment=''):
        # A fresh tab; the one before is closed, as a person closes it.
        if self.target:
            self.browser.call('Target.closeTarget', {'targetId': self.target}, session=False)
        self.target = self.browser.open(self.base + ('?' + query if query else '') + ('#' + fragment if fragment else ''))

    def js(self, expression):
        return self.browser.evaluate(expression)

    def wait(self, expression, what):
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            value = self.js(expression)
            if value:
                return value
            time.sleep(0.05)
        raise RuntimeError('never came: ' + what)

    def wait_walk(self, walk, state='ended'):
        self.wait(f'document.body && document.body.dataset.walk === "{walk}" && '
                  f'document.body.dataset.state === "{state}"', f'walk {walk} {state}')

    def click(self, selector):
        self.js(f'document.querySelector({selector!r}).click()')

    def capture(self, name, saved_as=None):
        data = self.wait(CAPTURE % name, 'the capture ' + name)
        self.save(saved_as or name, base64.b64decode(data))

    def save(self, name, data):
        with open(os.path.join(self.out, name), 'wb') as f:
            f.write(data)
        if name.endswith('.png'):
            with open(os.path.join(self.out, name[:-4] + '.rgb'), 'wb') as f:
                picture = Image.open(io.BytesIO(data))
                f.write(f'{picture.size[0]} {picture.size[1]}\n'.encode() + picture.convert('RGB').tobytes())

    def press(self, code, modifiers):
        key, vk = HOST_KEYS[code]
        for kind in ('rawKeyDown', 'keyUp'):
            self.browser.call('Input.dispatchKeyEvent', {'type': kind, 'code': code, 'key': key,
                                                         'windowsVirtualKeyCode': vk, 'modifiers': modifiers})
            time.sleep(0.05)

    def link_for(self, recording, world):
        files = '{' + ','.join(f'{name!r}: {base64.b64encode(data).decode()!r}' for name, data in world.items()) \
            + '}' if world else 'null'
        rec = repr(base64.b64encode(recording).decode()) if recording else 'null'
        return self.js(LINK_FOR % (files, rec))

    def close(self):
        with open(os.path.join(self.out, 'console.txt'), 'w') as f:
            f.write(''.join(line + '\n' for line in self.browser.console))
        self.browser.close()
        self.server.shutdown()


def fragment(link):
    return urllib.parse.urlsplit(link).fragment


def walk(page, keys):
    page.open('keys=' + urllib.parse.quote(keys) + '&timer=1&fps=0')
    page.wait_walk(1)
    save_walk(page.browser, os.path.join(page.out, 'walk'))
    page.click('#shot')
    page.capture('render_0000.png', 'shot.png')
    page.click('#share')
    link = page.wait('document.querySelector("#link a") && document.querySelector("#link a").href', 'the link')
    page.save('link.txt', link.encode())
    page.wait('!!document.querySelector("#walks li button.GIF")', 'the kept walk')
    page.click('#walks li button.GIF')
    page.wait_walk(2)
    walk_id = page.js('document.querySelector("#walks li").dataset.id')
    page.capture(f'walk_{int(walk_id):04d}.gif', 'walk.gif')

    # Closed and opened anew, replaying the shipped demo so that it ends at once.
    page.open('replay&timer=1&fps=0')
    page.wait_walk(1)
    kept = page.js(KEPT) or ''
    for line in kept.splitlines():
        id_, recording = line.split(' ')
        page.save(f'kept_{id_}.fil', base64.b64decode(recording))
    page.save('kept.txt', ''.join(line.split(' ')[0] + '\n' for line in kept.splitlines()).encode())

    page.open('timer=1&checksums=1&fps=0', fragment(link))
    page.wait_walk(1)
    save_walk(page.browser, os.path.join(page.out, 'link'))

    # Random bytes do not compress: a world file of 1 MiB makes a link over any limit.
    page.save('toolong.txt', page.link_for(b'\0\xff', {'wall.pcx': os.urandom(1 << 20)}).encode())


def world(page, keys, directory):
    files = {}
    for name in ('render.cfg', 'wall.dat', 'tree.dat'):
        with open(os.path.join(directory, name), 'rb') as f:
            files[name] = f.read()
    with open(os.path.join(directory, 'demo.fil'), 'rb') as f:
        demo = f.read()
    page.open('replay&timer=1&fps=0')
    page.wait_walk(1)
    alone = page.link_for(None, files)
    replayed = page.link_for(demo, files)
    page.save('lengths.txt', f'{len(alone)} {len(replayed)}\n'.encode())
    for link, name, query in ((alone, 'world-walk', 'keys=' + urllib.parse.quote(keys) + '&'),
                              (replayed, 'world-replay', '')):
        page.open(query + 'timer=1&checksums=1&fps=0', fragment(link))
        page.wait_walk(1)
        save_walk(page.browser, os.path.join(page.out, name))


def keys(page, walk_keys):
    out = os.path.join(page.out, 'keys')
    os.makedirs(out)
    page.open('keys=' + urllib.parse.quote(walk_keys) + '&timer=1&checksums=1')
    page.wait_walk(1, 'running')
    time.sleep(0.4)
    page.press('F5', 2 | 8)
    time.sleep(0.6)
    page.press('F5', 2 | 8)
    page.press('KeyP', 2)
    page.wait('document.title.includes("paused")', 'the pause')
    time.sleep(0.2)  # the paused picture painted
    page.press('F5', 2)
    page.capture('render_0000.gif', 'keys/render_0000.gif')
    page.capture('render_0000.png', 'keys/render_0000.png')
    canvas = page.js("""(() => {
      const data = document.getElementById('screen').getContext('2d').getImageData(0, 0, 320, 200).data;
      return btoa(Array.from(data.filter((_, i) => i % 4 !== 3), b => String.fromCharCode(b)).join(''));
    })()""")
    page.save('keys/canvas.rgb', b'320 200\n' + base64.b64decode(canvas))
    page.press('KeyP', 2)
    page.wait_walk(1)
    save_walk(page.browser, out)


def main():
    root, out, scenario = sys.argv[1:4]
    os.makedirs(out, exist_ok=True)
    page = Page(root, out)
    try:
        {'walk': walk, 'world': world, 'keys': keys}[scenario](page, *sys.argv[4:])
    except RuntimeError as e:
        print('sharepage.py:', e, file=sys.stderr)
        return 1
    finally:
        page.close()
    return 0


if __name__ == '__main__':
    sys.exit(main())
