"""How the page loads over a slow line, in headless Chromium.

    pageload.py [BUILD | --url URL] [--kbps N] [--latency MS] [--query Q]

Serves BUILD's page (default build-web/, its site/) as scripts/web serve
does, once it has compressed every file, or loads URL from a server already running, with the browser's
cache off; the line is throttled to N kbit/s down and up (default 1600)
with MS milliseconds of latency per request (default 0). Says the bytes
received for the first load (headers and bodies as sent, each file's
encoding), the time from navigation to the first frame on the canvas, the
layout shift at load (the sum of 'layout-shift' entries without input, up
to a second after the first frame), whether the page is cross-origin
isolated and the finest step of its clock; then loads the page again with
the cache on and says the bytes of that revalidation.
"""
import argparse
import os
import shutil
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests'))
sys.path.insert(0, os.path.join(HERE, '..', 'web'))
from webpage import Browser  # noqa: E402

# Before the page's own script: the first picture put on a canvas and the layout shifts.
PROBE = """
window.loadProbe = { firstFrame: null, shift: 0 };
new PerformanceObserver(list => {
  for (const entry of list.getEntries())
    if (!entry.hadRecentInput) loadProbe.shift += entry.value;
}).observe({ type: 'layout-shift', buffered: true });
const put = CanvasRenderingContext2D.prototype.putImageData;
CanvasRenderingContext2D.prototype.putImageData = function (...args) {
  if (loadProbe.firstFrame === null) loadProbe.firstFrame = performance.now();
  return put.apply(this, args);
};
"""

# The smallest step performance.now() takes, in microseconds, over 50 ms.
CLOCK_STEP = """(() => {
  let step = Infinity, last = performance.now();
  for (const end = last + 50; last < end;) {
    const now = performance.now();
    if (now > last) { step = Math.min(step, now - last); last = now; }
  }
  return Math.round(step * 1000 * 10) / 10;
})()"""


class Recorder(Browser):
    """The browser, also keeping what each response was and how many bytes it took."""

    def __init__(self, binary, size):
        super().__init__(binary, size)
        self.responses = {}

    def note(self, event):
        super().note(event)
        params = event.get('params', {})
        method = event.get('method')
        if method == 'Network.responseReceived':
            response = params['response']
            headers = {k.lower(): v for k, v in response.get('headers', {}).items()}
            self.responses[params['requestId']] = {
                'url': response['url'], 'status': response['status'],
                'encoding': headers.get('content-encoding', '-'), 'bytes': 0}
        elif method == 'Network.loadingFinished' and params['requestId'] in self.responses:
            self.responses[params['requestId']]['bytes'] = params['encodedDataLength']

    def wait(self, expression, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = self.evaluate(expression)
            if value:
                return value
            time.sleep(0.05)
        return None

    def load(self, url, timeout):
        """Navigates and waits for the first frame; the probe's findings."""
        self.responses = {}
        self.call('Page.navigate', {'url': url})
        self.wait('window.loadProbe && loadProbe.firstFrame !== null', timeout)
        time.sleep(1)  # a shift that follows the first frame is the load's too
        probe = self.evaluate('window.loadProbe') or {}
        time.sleep(0.2)  # the last loadingFinished
        self.evaluate('1')
        return probe


def report(title, responses):
    print(title)
    total = 0
    for r in sorted(responses.values(), key=lambda r: r['url']):
        name = r['url'].split('/', 3)[-1].split('?')[0] or '/'
        print(f'  {r["status"]} {r["bytes"]:>9,} {r["encoding"]:<5} {name}')
        total += r['bytes']
    print(f'  {total:,} bytes received in {len(responses)} responses')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('build', nargs='?', default=os.path.join(HERE, '..', 'build-web'))
    parser.add_argument('--url')
    parser.add_argument('--kbps', type=float, default=1600)
    parser.add_argument('--latency', type=float, default=0)
    parser.add_argument('--query', default='')
    args = parser.parse_args()

    binary = shutil.which('chromium') or shutil.which('chromium-browser')
    if not binary:
        print('pageload.py: no chromium', file=sys.stderr)
        return 1
    server = None
    url = args.url
    if not url:
        from serve import make_server
        server = make_server(os.path.join(args.build, 'site'), 0, quiet=True)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        server.warming.join()  # as a server that has run a while
        url = f'http://127.0.0.1:{server.server_port}/index.html'
    if args.query:
        url += '?' + args.query
    browser = Recorder(binary, '1024,768')
    try:
        browser.open('about:blank')
        browser.call('Network.enable')
        rate = args.kbps * 1000 / 8
        browser.call('Network.emulateNetworkConditions', {
            'offline': False, 'latency': args.latency,
            'downloadThroughput': rate, 'uploadThroughput': rate})
        browser.call('Page.addScriptToEvaluateOnNewDocument', {'source': PROBE})

        browser.call('Network.setCacheDisabled', {'cacheDisabled': True})
        probe = browser.load(url, 60)
        print(f'{url} at {args.kbps:g} kbit/s, {args.latency:g} ms latency')
        report('first load, no cache:', browser.responses)
        first = probe.get('firstFrame')
        print(f'  first frame {first:.0f} ms after navigation' if first is not None else '  no frame')
        print(f'  layout shift {probe.get("shift", 0):.4f}')
        print(f'  crossOriginIsolated {browser.evaluate("crossOriginIsolated")},'
              f' clock step {browser.evaluate(CLOCK_STEP)} us')

        browser.call('Network.setCacheDisabled', {'cacheDisabled': False})
        probe = browser.load(url, 60)
        report('second load, cache on:', browser.responses)
        first = probe.get('firstFrame')
        print(f'  first frame {first:.0f} ms after navigation' if first is not None else '  no frame')
    finally:
        browser.close()
        if server:
            server.shutdown()
    return 0


if __name__ == '__main__':
    sys.exit(main())
