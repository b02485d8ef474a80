"""The page as a person uses it, in headless Chromium: touch, files, windows.

    pageuse.py ROOT QUERY OUT STEPS [--phone] [--unserved] [--size W,H]

Serves ROOT on 127.0.0.1 (as webpage.py does) and opens index.html?QUERY,
or with --unserved opens ROOT/index.html as a file. --phone makes the tab a
touch screen of 390 x 844 at three device pixels a pixel. Then runs STEPS,
a file of one step a line, its words separated by tabs:

    wait STATE [SECONDS]   until body's "walk state" is STATE ("2 ended")
    pause MS
    again                  clicks "walk again"
    pick PATH...           the file picker given these files
    pickworld DIR          the folder picker given DIR
    drop PATH...           files or folders dropped on the picture
    clear                  empties the notice
    notice NAME            waits for a notice; NAME.txt: it, then the walk state
    touch KEY,... MS       the on-screen keys (class names: up, left, end ...)
                           touched together for MS milliseconds
    swipe DX DY            a finger drawn across the picture from its middle
    pinch                  two fingers spread on the picture
    key CODE KEY MS [MODIFIERS]   a key (KeyboardEvent code and key) held
    resize W H RATIO       the window's size and device pixel ratio
    tab N NAME             Tab pressed N times; NAME.txt: what had the focus after each
    look NAME              NAME.txt: facts about the page, one "name value" a line
    crisp NAME             NAME.txt: the picture in a screenshot, its whole
                           factor and its runs of pixels that do not fit it
    watch                  from now on each walk's module is followed (weakly)
    heap NAME              after a garbage collection, NAME.txt: the script
                           heap's bytes used and how many followed modules live
    save N                 walk N's stdout, stderr, frames, status and the
                           files offered (shadow.fil, dump.out) into OUT/N/

Exit status 0 when every step was done, 1 (saying which) otherwise; the
page's console goes to OUT/console.txt.
"""
import argparse
import base64
import io
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webpage import save_walk, serve_and_open  # noqa: E402


class Failed(Exception):
    pass

LOOK = """(async () => {
  const $ = id => document.getElementById(id);
  const rect = e => e.getBoundingClientRect();
  const shifted = [];
  const shifts = await new Promise(resolve => {
    let sum = 0;
    const o = new PerformanceObserver(list => list.getEntries().forEach(e => {
      sum += e.value;
      for (const s of e.sources) shifted.push(s.node ? s.node.id || s.node.nodeName : '?');
    }));
    o.observe({ type: 'layout-shift', buffered: true });
    setTimeout(() => { o.disconnect(); resolve(sum); }, 100);
  });
  const screen = rect($('screen')), stage = rect($('stage')), status = rect($('status'));
  const ratio = devicePixelRatio, active = document.activeElement;
  return {
    state: document.body.dataset.walk + ' ' + document.body.dataset.state,
    status: $('status').textContent,
    status_in_view: status.top >= 0 && status.bottom <= innerHeight && status.height > 0,
    notice: $('notice').textContent,
    stderr: $('stderr').textContent.split('\\n')[0],
    frames_shown: !$('frames').hidden,
    again_shown: !$('again').hidden,
    open_shown: $('open').offsetParent !== null,
    dump_shown: !$('dump').hidden,
    touchkeys_shown: Array.from(document.querySelectorAll('.touchkey')).filter(k => k.offsetParent).length,
    ratio, scale: visualViewport.scale, scroll: scrollX + ',' + scrollY,
    href: location.href, history: history.length,
    focus: active ? active.id || active.nodeName : '',
    fullscreen: document.fullscreenElement ? document.fullscreenElement.nodeName : 'none',
    screen_css: screen.width + 'x' + screen.height,
    screen_device: Math.round(screen.width * ratio) + 'x' + Math.round(screen.height * ratio),
    screen_inside_stage: screen.left >= stage.left - 0.5 && screen.right <= stage.right + 0.5 &&
      screen.top >= stage.top - 0.5 && screen.bottom <= stage.bottom + 0.5,
    stage_device: Math.round(stage.width * ratio) + 'x' + Math.round(stage.height * ratio),
    layout_shift: shifts,
    shifted: shifted.join(','),
    canvas_label: $('screen').getAttribute('aria-label') || '',
    status_role: $('status').getAttribute('role') || '',
    notice_role: $('notice').getAttribute('role') || '',
    favicon: await fetch(document.querySelector('link[rel=icon]').href)
      .then(r => r.status + ' ' + r.headers.get('content-type')).catch(e => 'none'),
  };
})()"""


class Page:
    def __init__(self, browser, out):
        self.browser = browser
        self.out = out

    def evaluate(self, expression):
        return self.browser.evaluate(expression)

    def state(self):
        return self.evaluate('document.body && document.body.dataset.walk + " " + document.body.dataset.state')

    def write(self, name, text):
        with open(os.path.join(self.out, name + '.txt'), 'w') as f:
            f.write(text)

    def box(self, selector):
        return json.loads(self.evaluate(f'JSON.stringify(document.querySelector("{selector}").getBoundingClientRect())'))

    def middle(self, selector):
        r = self.box(selector)
        return r['x'] + r['width'] / 2, r['y'] + r['height'] / 2

    def touches(self, kind, points):
        self.browser.call('Input.dispatchTouchEvent', {'type': kind, 'touchPoints': [
            {'x': x, 'y': y, 'id': i + 1} for i, (x, y) in enumerate(points)]})

    def node(self, selector):
        root = self.browser.call('DOM.getDocument')['root']['nodeId']
        return self.browser.call('DOM.querySelector', {'nodeId': root, 'selector': selector})['nodeId']

    # ---- the steps ----

    def wait(self, state, seconds='60'):
        deadline = time.monotonic() + float(seconds)
        while self.state() != state and time.monotonic() < deadline:
            time.sleep(0.05)
        if self.state() != state:
            raise Failed(f'the page is "{self.state()}", not "{state}"')

    def pause(self, ms):
        time.sleep(float(ms) / 1000)

    def again(self):
        self.evaluate('document.getElementById("again").click()')

    def pick(self, *paths):
        self.browser.call('DOM.setFileInputFiles', {'nodeId': self.node('#pick'), 'files': list(paths)})

    def pickworld(self, directory):
        self.browser.call('DOM.setFileInputFiles', {'nodeId': self.node('#pickworld'), 'files': [directory]})

    def drop(self, *paths):
        x, y = self.middle('#screen')
        data = {'items': [], 'files': list(paths), 'dragOperationsMask': 1}
        for kind in ('dragEnter', 'dragOver', 'drop'):
            self.browser.call('Input.dispatchDragEvent', {'type': kind, 'x': x, 'y': y, 'data': data})

    def clear(self):
        self.evaluate('document.getElementById("notice").textContent = ""')

    def notice(self, name):
        deadline = time.monotonic() + 20
        text = ''
        while not text and time.monotonic() < deadline:
            time.sleep(0.05)
            text = self.evaluate('document.getElementById("notice").textContent')
        self.write(name, f'{text}\n{self.state()}\n')

    def touch(self, keys, ms):
        points = []
        for key in keys.split(','):
            points.append(self.middle(f'.touchkey.{key}'))
            self.touches('touchStart', points)
        time.sleep(float(ms) / 1000)
        self.touches('touchEnd', [])

    def swipe(self, dx, dy):
        x, y = self.middle('#screen')
        self.touches('touchStart', [(x, y)])
        for i in range(1, 11):
            self.touches('touchMove', [(x + float(dx) * i / 10, y + float(dy) * i / 10)])
            time.sleep(0.016)
        self.touches('touchEnd', [])

    def pinch(self):
        x, y = self.middle('#screen')
        self.touches('touchStart', [(x - 20, y), (x + 20, y)])
        for i in range(1, 11):
            self.touches('touchMove', [(x - 20 - 10 * i, y), (x + 20 + 10 * i, y)])
            time.sleep(0.016)
        self.touches('touchEnd', [])

    def key(self, code, key, ms, modifiers='0'):
        # Chromium takes the Windows key code; for a letter it is the label's.
        vk = ord(key.upper()) if len(key) == 1 else {'Tab': 9, 'Enter': 13, 'Escape': 27, 'Alt': 18}.get(key, 0)
        event = {'code': code, 'key': key, 'windowsVirtualKeyCode': vk, 'modifiers': int(modifiers)}
        self.browser.call('Input.dispatchKeyEvent', {'type': 'rawKeyDown', **event})
        time.sleep(float(ms) / 1000)
        self.browser.call('Input.dispatchKeyEvent', {'type': 'keyUp', **event})

    def resize(self, width, height, ratio):
        self.browser.call('Emulation.setDeviceMetricsOverride', {
            'width': int(width), 'height': int(height), 'deviceScaleFactor': float(ratio), 'mobile': False})
        time.sleep(0.3)  # past the refit and a paint

    def tab(self, count, name):
        focused = []
        for _ in range(int(count)):
            self.key('Tab', 'Tab', '20')
            focused.append(self.evaluate('document.activeElement.id || document.activeElement.nodeName'))
        self.write(name, ''.join(f + '\n' for f in focused))

    def look(self, name):
        facts = self.evaluate(LOOK)
        self.write(name, ''.join(f'{k} {v}\n' for k, v in facts.items()))

    def crisp(self, name):
        from PIL import Image
        self.evaluate('document.activeElement.blur()')  # no focus ring in the picture
        time.sleep(0.1)
        ratio = self.evaluate('devicePixelRatio')
        r = self.box('#screen')
        shot = Image.open(io.BytesIO(base64.b64decode(
            self.browser.call('Page.captureScreenshot', {'format': 'png'})['data']))).convert('RGB')
        factor = round(r['width'] * ratio / 320)
        # Inside the picture's edges, every run of one colour along a row is
        # a whole number of the factor's columns (the first and last run of
        # a row may be cut by the edges).
        left, right = round(r['x'] * ratio) + factor, round((r['x'] + r['width']) * ratio) - factor
        top, bottom = round(r['y'] * ratio) + 2, round((r['y'] + r['height']) * ratio) - 2
        pixels = shot.load()
        misfits = 0
        for y in range(top, bottom):
            runs, length, before = [], 0, None
            for x in range(left, right):
                if pixels[x, y] != before and length:
                    runs.append(length)
                    length = 0
                before = pixels[x, y]
                length += 1
            misfits += sum(1 for n in runs[1:] if n % factor)
        self.write(name, f'factor {factor}\nmisfits {misfits}\n')

    def watch(self):
        self.evaluate("""import('./page/walk.js').then(walk => {
          window.followed = [];
          walk.events.addEventListener('start', e => followed.push(new WeakRef(e.detail.module)));
        })""")

    def heap(self, name):
        self.browser.call('HeapProfiler.enable')
        for _ in range(2):
            self.browser.call('HeapProfiler.collectGarbage')
        used = self.browser.call('Runtime.getHeapUsage')['usedSize']
        alive = self.evaluate('followed.filter(r => r.deref()).length')
        self.write(name, f'used {used}\nmodules {alive}\n')

    def save(self, walk):
        save_walk(self.browser, os.path.join(self.out, walk))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('root')
    parser.add_argument('query')
    parser.add_argument('out')
    parser.add_argument('steps')
    parser.add_argument('--phone', action='store_true')
    parser.add_argument('--unserved', action='store_true')
    parser.add_argument('--size', default='1024,768')
    args = parser.parse_args()

    server, browser = serve_and_open(args.root, '390,844' if args.phone else args.size, 'pageuse.py')
    if not browser:
        return 1
    page = Page(browser, args.out)
    status = 0
    try:
        target = browser.call('Target.createTarget', {'url': 'about:blank'}, session=False)
        browser.session = browser.call('Target.attachToTarget',
                                       {'targetId': target['targetId'], 'flatten': True}, session=False)['sessionId']
        browser.call('Page.enable')
        browser.call('Runtime.enable')
        if args.phone:
            browser.call('Emulation.setTouchEmulationEnabled', {'enabled': True, 'maxTouchPoints': 5})
            browser.call('Emulation.setDeviceMetricsOverride',
                         {'width': 390, 'height': 844, 'deviceScaleFactor': 3, 'mobile': True})
        if args.unserved:
            url = 'file://' + os.path.join(os.path.abspath(args.root), 'site', 'index.html')
        else:
            url = f'http://127.0.0.1:{server.server_port}/index.html?{args.query}'
        browser.call('Page.navigate', {'url': url})
        with open(args.steps) as f:
            steps = [line.rstrip('\n').split('\t') for line in f if line.strip()]
        for words in steps:
            try:
                getattr(page, words[0])(*words[1:])
            except Failed as why:
                print(f'pageuse.py: {" ".join(words)}: {why}', file=sys.stderr)
                status = 1
                break
        with open(os.path.join(args.out, 'console.txt'), 'w') as f:
            f.write(''.join(line + '\n' for line in browser.console))
    finally:
        browser.close()
        server.shutdown()
    return status


if __name__ == '__main__':
    sys.exit(main())
