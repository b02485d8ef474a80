"""A plain local server of the built page: scripts/web serve, and the page's test."""
import functools
import http.server
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      '.wasm': 'application/wasm'}

    def end_headers(self):
        # A rebuilt page must never meet an old render.wasm from the cache.
        self.send_header('Cache-Control', 'no-store')
        super().end_headers()


class QuietHandler(Handler):
    def log_message(self, *args):
        pass


def make_server(directory, port, quiet=False):
    handler = functools.partial(QuietHandler if quiet else Handler, directory=directory)
    return http.server.ThreadingHTTPServer(('127.0.0.1', port), handler)


if __name__ == '__main__':
    server = make_server(sys.argv[1], int(sys.argv[2]))
    print(f'serving {sys.argv[1]} on http://127.0.0.1:{server.server_port}/', file=sys.stderr)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
