"""Loads the built page in headless Chromium, as a person's browser would.

    webpage.py BUILD QUERY OUT [--press KEY[:MS],...] [--screenshot] [--drop FILE [--drops N]]
               [--size W,H] [--timeout S]

Serves the page built in BUILD (its site/, as scripts/web serve does) on
127.0.0.1 and opens index.html?QUERY. Optionally presses
keys once the walk runs (real key events by KeyboardEvent.code, each held
MS milliseconds) and takes a screenshot (OUT/page.png). Waits until the walk
has ended; with --drop, then drops FILE on the page and waits for the
replay it starts to end too (N times over with --drops N, each drop once
the walk before has ended). For walk N it writes the page's elements
stdout, stderr, frames and status to OUT/N/NAME.txt, the recording the
page offers for download (shadow.fil, and dump.out after D) to OUT/N/ and the canvas's pixels (RGBA)
to OUT/N/canvas.rgba; the page's console goes to
OUT/console.txt. Exit status 0 when every walk ended in time, 1 otherwise.
The page's crossOriginIsolated goes to OUT/isolated.txt.

Chromium is driven over its DevTools pipe (fds 3 and 4), which needs no
client library.
"""
import argparse
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'web'))
from serve import make_server  # noqa: E402

# Windows virtual key codes of the keys a walk uses, for Chromium's key events.
KEYS = {
    'ArrowUp': ('ArrowUp', 38), 'ArrowDown': ('ArrowDown', 40),
    'ArrowLeft': ('ArrowLeft', 37), 'ArrowRight': ('ArrowRight', 39),
    'Escape': ('Escape', 27), 'KeyD': ('d', 68),
}


def chromium():
    """The browser's program, or None."""
    return shutil.which('chromium') or shutil.which('chromium-browser')


def serve(root):
    """The page built in ROOT (its site/) served on a free port of 127.0.0.1 until shutdown()."""
    server = make_server(os.path.join(root, 'site'), 0, quiet=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class Browser:
    def __init__(self, binary, size):
        self.profile = tempfile.mkdtemp(prefix='render-chromium-')
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        args = [binary, '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                '--disable-background-networking', '--disable-component-update', '--disable-sync',
                '--user-data-dir=' + self.profile, '--remote-debugging-pipe',
                '--window-size=' + size, 'about:blank']
        if os.geteuid() == 0:
            args.insert(1, '--no-sandbox')

        def pipes():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)

        self.process = subprocess.Popen(args, pass_fds=(3, 4), preexec_fn=pipes,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.next_id = 0
        self.buffer = b''
        self.session = None
        self.console = []  # the page's console lines and uncaught exceptions

    def call(self, method, params=None, session=True):
        self.next_id += 1
        message = {'id': self.next_id, 'method': method, 'params': params or {}}
        if session and self.session:
            message['sessionId'] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b'\0')
        while True:
            reply = self.receive()
            self.note(reply)
            if reply.get('id') == self.next_id:
                if 'error' in reply:
                    raise RuntimeError(f'{method}: {reply["error"]}')
                return reply.get('result', {})

    def note(self, event):
        params = event.get('params', {})
        if event.get('method') == 'Runtime.consoleAPICalled':
            self.console.append(' '.join(str(a.get('value', a.get('description', '')))
                                         for a in params.get('args', [])))
        elif event.get('method') == 'Runtime.exceptionThrown':
            details = params.get('exceptionDetails', {})
            self.console.append(details.get('exception', {}).get('description', details.get('text', '')))

    def receive(self):
        while b'\0' not in self.buffer:
            chunk = os.read(self.from_browser, 65536)
            if not chunk:
                raise RuntimeError('Chromium went away')
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b'\0', 1)
        return json.loads(message)

    def open(self, url):
        target = self.call('Target.createTarget', {'url': 'about:blank'}, session=False)
        attached = self.call('Target.attachToTarget',
                             {'targetId': target['targetId'], 'flatten': True}, session=False)
        self.session = attached['sessionId']
        self.call('Page.enable')
        self.call('Runtime.enable')
        self.call('Page.navigate', {'url': url})
        return target['targetId']

    def evaluate(self, expression):
        result = self.call('Runtime.evaluate', {'expression': expression, 'returnByValue': True,
                                                'awaitPromise': True})
        return result.get('result', {}).get('value')

    def press(self, code, held):
        key, vk = KEYS[code]
        for kind, pause in (('rawKeyDown', held), ('keyUp', 0.1)):
            self.call('Input.dispatchKeyEvent', {'type': kind, 'code': code, 'key': key,
                                                 'windowsVirtualKeyCode': vk})
            time.sleep(pause)

    def screenshot(self, path):
        data = self.call('Page.captureScreenshot', {'format': 'png'})['data']
        with open(path, 'wb') as f:
            f.write(base64.b64decode(data))

    def close(self):
        try:
            self.call('Browser.close', session=False)
            self.process.wait(timeout=10)
        except Exception:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)


# A file as the page's download link offers it, in base64.
OFFERED = """(async () => {
  const link = document.getElementById('%s');
  if (!link || link.hidden || !link.href) return null;
  const bytes = new Uint8Array(await (await fetch(link.href)).arrayBuffer());
  return btoa(Array.from(bytes, b => String.fromCharCode(b)).join(''));
})()"""

# What a drop of the file brings: the same event a person's drop raises.
DROP = """(() => {
  const bytes = Uint8Array.from(atob('%s'), c => c.charCodeAt(0));
  const data = new DataTransfer();
  data.items.add(new File([bytes], '%s'));
  document.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true }));
})()"""


# The canvas's pixels (RGBA, 320 x 200) once the browser has painted its
# next frame, in base64.
CANVAS = """new Promise(painted => requestAnimationFrame(() => requestAnimationFrame(painted))).then(() => {
  const data = document.getElementById('screen').getContext('2d').getImageData(0, 0, 320, 200).data;
  let text = '';
  for (let i = 0; i < data.length; i += 8192) text += String.fromCharCode(...data.subarray(i, i + 8192));
  return btoa(text);
})"""


def save_walk(browser, out):
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, 'canvas.rgba'), 'wb') as f:
        f.write(base64.b64decode(browser.evaluate(CANVAS)))
    for name in ('stdout', 'stderr', 'frames', 'status'):
        text = browser.evaluate(f'document.getElementById("{name}").textContent') or ''
        with open(os.path.join(out, name + '.txt'), 'w') as f:
            f.write(text)
    for link, name in (('download', 'shadow.fil'), ('dump', 'dump.out')):
        offered = browser.evaluate(OFFERED % link)
        if offered is not None:
            with open(os.path.join(out, name), 'wb') as f:
                f.write(base64.b64decode(offered))


def serve_and_open(root, size, caller):
    """A server of the page built in root (its site/) on a free port and a browser, or (None, None) without chromium."""
    binary = chromium()
    if not binary:
        print(f'{caller}: no chromium', file=sys.stderr)
        return None, None
    return serve(root), Browser(binary, size)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('root')
    parser.add_argument('query')
    parser.add_argument('out')
    parser.add_argument('--press', default='')
    parser.add_argument('--screenshot', action='store_true')
    parser.add_argument('--drop')
    parser.add_argument('--drops', type=int, default=1)
    parser.add_argument('--size', default='1024,768')
    parser.add_argument('--timeout', type=float, default=60)
    args = parser.parse_args()

    server, browser = serve_and_open(args.root, args.size, 'webpage.py')
    if not browser:
        return 1
    deadline = time.monotonic() + args.timeout
    walks = 1 + args.drops if args.drop else 1
    ended = 0
    try:
        browser.open(f'http://127.0.0.1:{server.server_port}/index.html?{args.query}')
        state = lambda: browser.evaluate(
            'document.body && document.body.dataset.walk + " " + document.body.dataset.state')
        if args.press or args.screenshot:
            while state() != '1 running' and time.monotonic() < deadline:
                time.sleep(0.05)
            time.sleep(0.5)  # past the start-up, into the frame loop
            for press in filter(None, args.press.split(',')):
                code, _, held = press.partition(':')
                browser.press(code, float(held or 150) / 1000)
            if args.screenshot:
                browser.screenshot(os.path.join(args.out, 'page.png'))
        for walk in range(1, walks + 1):
            if walk >= 2:
                with open(args.drop, 'rb') as f:
                    browser.evaluate(DROP % (base64.b64encode(f.read()).decode(),
                                             os.path.basename(args.drop)))
            while state() != f'{walk} ended' and time.monotonic() < deadline:
                time.sleep(0.05)
            save_walk(browser, os.path.join(args.out, str(walk)))
            if state() != f'{walk} ended':
                break
            ended = walk
        with open(os.path.join(args.out, 'console.txt'), 'w') as f:
            f.write(''.join(line + '\n' for line in browser.console))
        with open(os.path.join(args.out, 'isolated.txt'), 'w') as f:
            f.write(str(browser.evaluate('crossOriginIsolated')).lower())
    finally:
        browser.close()
        server.shutdown()
    return 0 if ended == walks else 1


if __name__ == '__main__':
    sys.exit(main())
