"""The page's local server: scripts/web serve, and the page's tests.

    serve.py DIR [PORT] [--host ADDR]

Serves the files under DIR and nothing else (no listings, no file outside
DIR or hidden, whatever the path or its links say: 404), on 127.0.0.1 unless
--host names another address (PORT 8000 by default, 0 any free port).
Each file goes out gzip- or brotli-compressed as the browser accepts
(brotli when the brotli module is there), compressed once and kept until
the file changes; kept too, by its content, in DIR/.encoded/ (hidden, never
served), so that a server started again on the same build compresses
nothing twice (brotli's best takes seconds of a processor for a page). Every response must be revalidated (no-cache, an ETag of
the file's content: 304 while it is unchanged), so that a rebuilt page is
never met from the cache. The page is cross-origin isolated (COOP and
COEP), which gives performance.now() its fine steps.
"""
import argparse
import gzip
import hashlib
import http.server
import mimetypes
import os
import socket
import stat
import sys
import threading
import urllib.parse

try:
    import brotli
except ImportError:
    brotli = None

TYPES = {
    '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
    '.mjs': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
    '.json': 'application/json', '.wasm': 'application/wasm', '.data': 'application/octet-stream',
    '.ico': 'image/x-icon', '.svg': 'image/svg+xml', '.png': 'image/png', '.txt': 'text/plain; charset=utf-8',
}
# Already compressed: sent as they are.
PACKED = {'.png', '.gif', '.jpg', '.jpeg', '.webp', '.gz', '.br', '.zip'}

# Encodings by preference, with their compressors.
CODERS = [('br', lambda data: brotli.compress(data, quality=11))] if brotli else []
CODERS.append(('gzip', lambda data: gzip.compress(data, 9, mtime=0)))
DECODERS = {'br': lambda data: brotli.decompress(data), 'gzip': gzip.decompress}
KEPT = '.encoded'

HEADERS = {
    'Cache-Control': 'no-cache',
    'Cross-Origin-Opener-Policy': 'same-origin',
    'Cross-Origin-Embedder-Policy': 'require-corp',
    'Cross-Origin-Resource-Policy': 'same-origin',
    'X-Content-Type-Options': 'nosniff',
}


class File:
    """One file as served: its bytes, their tag, and its encodings once asked for."""

    def __init__(self, path, signature, data, kept_in=None):
        self.signature = signature
        self.data = data
        self.digest = hashlib.sha256(data).hexdigest()
        self.tag = self.digest[:20]
        self.kept_in = kept_in
        self.type = TYPES.get(os.path.splitext(path)[1].lower()) or \
            mimetypes.guess_type(path)[0] or 'application/octet-stream'
        self.packed = os.path.splitext(path)[1].lower() in PACKED
        self.encoded = {}  # encoding: bytes, or None where it saves nothing
        self.lock = threading.Lock()

    def encoding(self, name):
        with self.lock:
            if name not in self.encoded:
                coded = self.kept(name)
                if coded is None:
                    coded = dict(CODERS)[name](self.data)
                    self.keep(name, coded)
                self.encoded[name] = coded if len(coded) < len(self.data) else None
            return self.encoded[name]

    def kept(self, name):
        """The encoding an earlier server kept, when it is there and unpacks to this file."""
        if not self.kept_in:
            return None
        try:
            with open(os.path.join(self.kept_in, f'{self.digest}.{name}'), 'rb') as f:
                coded = f.read()
            # Whatever happened to the file since, what goes out is this file.
            if DECODERS[name](coded) == self.data:
                return coded
        except Exception:  # unreadable or damaged: compressed anew
            pass
        return None

    def keep(self, name, coded):
        """Kept for the next server; a directory it cannot write to keeps nothing."""
        if not self.kept_in:
            return
        path = os.path.join(self.kept_in, f'{self.digest}.{name}')
        part = f'{path}.{os.getpid()}.{threading.get_ident()}.part'
        try:
            os.makedirs(self.kept_in, exist_ok=True)
            with open(part, 'wb') as f:
                f.write(coded)
            os.replace(part, path)
        except OSError:
            try:
                os.remove(part)
            except OSError:
                pass


def signature_of(st):
    return (st.st_dev, st.st_ino, st.st_size, st.st_mtime_ns, st.st_ctime_ns)


class Site:
    """The directory served, and what was read of it."""

    def __init__(self, directory):
        self.root = os.path.realpath(directory)
        self.kept_in = os.path.join(self.root, KEPT)
        self.files = {}
        self.lock = threading.Lock()

    def resolve(self, target):
        """The real path under the root that a request's target names, or None."""
        # Only a path from the root; a whole URL is what a proxy is sent, not a server.
        path = target.split('?', 1)[0].split('#', 1)[0]
        if not path.startswith('/'):
            return None
        try:
            path = urllib.parse.unquote(path, errors='strict')
        except UnicodeDecodeError:
            return None
        if path == '/':
            path = '/index.html'
        parts = path[1:].split('/')
        if '\0' in path or '\\' in path or any(p == '' or p.startswith('.') for p in parts):
            return None
        real = os.path.realpath(os.path.join(self.root, *parts))
        # Wherever a link leads, the file must be under the root (else its
        # path from the root starts with '..') and not hidden there.
        if any(p.startswith('.') for p in os.path.relpath(real, self.root).split(os.sep)):
            return None
        return real

    def file(self, real):
        """The file as it is now (read again once it changed), or None when it is not a file."""
        for _ in range(3):
            try:
                st = os.stat(real)
            except OSError:
                return None
            if not stat.S_ISREG(st.st_mode):
                return None
            with self.lock:
                kept = self.files.get(real)
            if kept and kept.signature == signature_of(st):
                return kept
            try:
                with open(real, 'rb') as f:
                    data = f.read()
                    after = os.fstat(f.fileno())
            except OSError:
                return None
            # A file being written as it was read is read again.
            if signature_of(after) != signature_of(st) or len(data) != st.st_size:
                continue
            fresh = File(real, signature_of(st), data, self.kept_in)
            with self.lock:
                self.files[real] = fresh
            return fresh
        return None

    def warm(self):
        """Reads and compresses every file, so that a first load waits for none."""
        current = set()
        for directory, dirs, names in os.walk(self.root):
            dirs[:] = [d for d in dirs if not d.startswith('.')]
            for name in names:
                if name.startswith('.'):
                    continue
                served = self.file(os.path.join(directory, name))
                if served and not served.packed:
                    for encoding, _ in CODERS:
                        served.encoding(encoding)
                    current.add(served.digest)
        # What no file of the site is any more (an earlier build's) goes.
        try:
            for name in os.listdir(self.kept_in):
                if name.split('.', 1)[0] not in current:
                    os.remove(os.path.join(self.kept_in, name))
        except OSError:
            pass


def accepted(header):
    """The encodings an Accept-Encoding header takes, with their weights."""
    weights = {}
    for item in (header or '').split(','):
        name, *params = [p.strip() for p in item.split(';')]
        if not name:
            continue
        weight = 1.0
        for p in params:
            key, _, value = p.partition('=')
            if key.strip().lower() == 'q':
                try:
                    weight = float(value)
                except ValueError:
                    weight = 0.0
        weights[name.lower()] = weight
    return weights


def chosen_encoding(header):
    weights = accepted(header)
    best, best_weight = None, 0.0
    for name, _ in CODERS:
        weight = weights.get(name, weights.get('*', 0.0))
        if weight > best_weight:
            best, best_weight = name, weight
    return best


def tags_in(header):
    """The entity tags of an If-None-Match header, weak ones as strong."""
    tags = set()
    for item in (header or '').split(','):
        item = item.strip()
        if item.startswith('W/'):
            item = item[2:]
        if item:
            tags.add(item)
    return tags


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    # Headers and body are two writes; on a kept-alive connection Nagle
    # would hold the body back for the headers' acknowledgement.
    disable_nagle_algorithm = True
    server_version = 'render-page'

    def version_string(self):
        return self.server_version

    def do_GET(self):
        self.reply(body=True)

    def do_HEAD(self):
        self.reply(body=False)

    def reply(self, body):
        site = self.server.site
        real = site.resolve(self.path)
        served = site.file(real) if real else None
        if not served:
            return self.send(404, {'Content-Type': 'text/plain; charset=utf-8'}, b'not found\n', body)
        encoding = None if served.packed else chosen_encoding(self.headers.get('Accept-Encoding'))
        data = served.encoding(encoding) if encoding else None
        if data is None:
            encoding, data = None, served.data
        tag = f'"{served.tag}-{encoding}"' if encoding else f'"{served.tag}"'
        headers = {'ETag': tag, 'Vary': 'Accept-Encoding'}
        match = tags_in(self.headers.get('If-None-Match'))
        if tag in match or '*' in match:
            return self.send(304, headers, b'', False)
        headers['Content-Type'] = served.type
        if encoding:
            headers['Content-Encoding'] = encoding
        self.send(200, headers, data, body)

    def send(self, code, headers, data, body):
        self.send_response(code)
        for name, value in {**HEADERS, **headers}.items():
            self.send_header(name, value)
        if code != 304:
            self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        if body:
            try:
                self.wfile.write(data)
            except (BrokenPipeError, ConnectionResetError):
                # The browser went on without it (a page left, a load cut short).
                self.close_connection = True


class QuietHandler(Handler):
    def log_message(self, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


class Server6(Server):
    address_family = socket.AF_INET6


def make_server(directory, port, quiet=False, host='127.0.0.1'):
    """A server of directory on host:port (0: a free port), its files read and compressed meanwhile."""
    server = (Server6 if ':' in host else Server)((host, port), QuietHandler if quiet else Handler)
    server.site = Site(directory)
    server.warming = threading.Thread(target=server.site.warm, daemon=True)
    server.warming.start()
    return server


def main():
    parser = argparse.ArgumentParser(
        usage='scripts/web serve [PORT] [--host ADDR]  (web/serve.py DIR [PORT] [--host ADDR])',
        description='Serves the built page on 127.0.0.1 unless --host says otherwise.')
    parser.add_argument('directory', help='what to serve (scripts/web serve: build-web/site)')
    parser.add_argument('port', nargs='?', type=int, default=8000, help='the port (default 8000, 0: any free one)')
    parser.add_argument('--host', default='127.0.0.1', metavar='ADDR',
                        help='the address to listen on (default 127.0.0.1, this machine only; 0.0.0.0: all)')
    args = parser.parse_args()
    if not os.path.isfile(os.path.join(args.directory, 'index.html')):
        print(f'serve: no page in {args.directory} (scripts/web build makes it)', file=sys.stderr)
        return 1
    try:
        server = make_server(args.directory, args.port, host=args.host)
    except OSError as e:
        print(f'serve: cannot listen on {args.host} port {args.port}: {e.strerror}', file=sys.stderr)
        return 1
    host = f'[{args.host}]' if ':' in args.host else args.host
    print(f'serving {args.directory} on http://{host}:{server.server_port}/', file=sys.stderr)
    if args.host not in ('127.0.0.1', '::1', 'localhost'):
        print(f'serve: {args.host} may be reachable from other machines', file=sys.stderr)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == '__main__':
    sys.exit(main())
