"""The page's server (web/serve.py) over real HTTP: what it refuses, how it
compresses, and that a cached file is revalidated and never met stale.
Run by ctest (PageServer); a small site is made for each test, beside files
that must never be served.
"""
import gzip
import http.client
import os
import shutil
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'web'))
import serve  # noqa: E402

PAGE = b'<!doctype html><title>page</title>' + b'<p>the walk</p>' * 200
SCRIPT = b'export const walk = 1;\n' * 300
PICTURE = b'\x89PNG\r\n\x1a\n' + b'\0' * 4000


class Site(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(prefix='render-serve-')
        self.site = os.path.join(self.top, 'site')
        os.makedirs(os.path.join(self.site, 'page'))
        self.write('index.html', PAGE)
        self.write('page/main.js', SCRIPT)
        self.write('favicon.png', PICTURE)
        self.write('.lock', b'hidden')
        for name in ('secret.txt', 'CMakeCache.txt'):
            with open(os.path.join(self.top, name), 'wb') as f:
                f.write(b'outside')
        links = {'in-link.html': 'index.html', 'out-link.txt': '../secret.txt',
                 'out-dir': '..', 'root-link': '/', 'to-hidden': '.lock'}
        for name, to in links.items():
            os.symlink(to, os.path.join(self.site, name))
        self.server = serve.make_server(self.site, 0, quiet=True)
        threading.Thread(target=self.server.serve_forever, args=(0.01,), daemon=True).start()

    def tearDown(self):
        self.server.shutdown()
        self.server.server_close()
        shutil.rmtree(self.top)

    def write(self, name, data):
        with open(os.path.join(self.site, name), 'wb') as f:
            f.write(data)

    def get(self, path, method='GET', **headers):
        connection = http.client.HTTPConnection('127.0.0.1', self.server.server_port, timeout=10)
        try:
            connection.request(method, path, headers=headers)
            response = connection.getresponse()
            return response, response.read()
        finally:
            connection.close()

    def body(self, response, data):
        encoding = response.getheader('Content-Encoding')
        if encoding == 'gzip':
            return gzip.decompress(data)
        if encoding == 'br':
            return serve.brotli.decompress(data)
        self.assertIsNone(encoding)
        return data


class Refused(Site):
    def test_only_the_sites_own_files_are_served(self):
        refused = [
            '/../secret.txt', '/../CMakeCache.txt', '/page/../../secret.txt',
            '/%2e%2e/secret.txt', '/%2E%2E%2Fsecret.txt', '/page/%2e%2e/%2e%2e/secret.txt',
            '/..%2fsecret.txt', '/..%5csecret.txt', '/..\\secret.txt', '/%252e%252e/secret.txt',
            '//etc/passwd', '/%2fetc%2fpasswd', '/etc/passwd', self.top + '/secret.txt',
            'http://127.0.0.1/../secret.txt', 'secret.txt', '*',
            '/out-link.txt', '/out-dir/secret.txt', '/out-dir/CMakeCache.txt', '/root-link/etc/passwd',
            '/.lock', '/%2elock', '/to-hidden', '/page/', '/page', '/./index.html', '/page//main.js',
            '/index.html%00', '/index.html%00.txt', '/%ff', '/nothing.html',
        ]
        for path in refused:
            for method in ('GET', 'HEAD'):
                with self.subTest(path=path, method=method):
                    response, data = self.get(path, method)
                    self.assertEqual(response.status, 404)
                    self.assertNotIn(b'outside', data)
                    self.assertNotIn(b'hidden', data)
                    self.assertNotIn(b'main.js', data, 'a directory listing')

    def test_the_pages_files_are(self):
        served = {'/': PAGE, '/index.html': PAGE, '/index.html?replay&timer=1': PAGE,
                  '/page/main.js': SCRIPT, '/page/%6dain.js': SCRIPT, '/favicon.png': PICTURE,
                  '/in-link.html': PAGE}
        for path, want in served.items():
            with self.subTest(path=path):
                response, data = self.get(path, **{'Accept-Encoding': 'gzip'})
                self.assertEqual(response.status, 200)
                self.assertEqual(self.body(response, data), want)

    def test_nothing_is_written(self):
        for method in ('POST', 'PUT', 'DELETE'):
            with self.subTest(method=method):
                response, _ = self.get('/index.html', method)
                self.assertEqual(response.status, 501)
                with open(os.path.join(self.site, 'index.html'), 'rb') as f:
                    self.assertEqual(f.read(), PAGE)


class Compressed(Site):
    def encodings(self):
        """The server as it is, and as it is without brotli."""
        yield 'as installed', serve.CODERS
        yield 'without brotli', [c for c in serve.CODERS if c[0] != 'br']

    def test_the_encoding_is_the_one_the_browser_takes_best(self):
        for server, coders in self.encodings():
            have_br = any(name == 'br' for name, _ in coders)
            cases = [
                ('gzip, deflate, br, zstd', 'br' if have_br else 'gzip'),
                ('gzip', 'gzip'),
                ('br', 'br' if have_br else None),
                ('', None),
                ('identity', None),
                ('gzip;q=0', None),
                ('GZIP', 'gzip'),
                ('br;q=0.5, gzip', 'gzip'),
                ('br;q=1.0, gzip;q=0.8', 'br' if have_br else 'gzip'),
                ('*', 'br' if have_br else 'gzip'),
                ('*;q=0, gzip', 'gzip'),
                ('gzip;q=junk, deflate', None),
            ]
            saved = serve.CODERS
            serve.CODERS = coders
            try:
                for accept, want in cases:
                    for path, data in (('/index.html', PAGE), ('/page/main.js', SCRIPT)):
                        with self.subTest(server=server, accept=accept, path=path):
                            response, got = self.get(path, **{'Accept-Encoding': accept})
                            self.assertEqual(response.status, 200)
                            self.assertEqual(response.getheader('Content-Encoding'), want)
                            self.assertEqual(response.getheader('Vary'), 'Accept-Encoding')
                            self.assertEqual(int(response.getheader('Content-Length')), len(got))
                            self.assertEqual(self.body(response, got), data)
                            if want:
                                self.assertLess(len(got), len(data) / 4)
            finally:
                serve.CODERS = saved

    def test_a_packed_file_goes_as_it_is(self):
        response, data = self.get('/favicon.png', **{'Accept-Encoding': 'gzip, br'})
        self.assertIsNone(response.getheader('Content-Encoding'))
        self.assertEqual(response.getheader('Content-Type'), 'image/png')
        self.assertEqual(data, PICTURE)

    def test_head_says_what_get_sends(self):
        for accept in ('gzip', ''):
            with self.subTest(accept=accept):
                got, data = self.get('/page/main.js', **{'Accept-Encoding': accept})
                head, nothing = self.get('/page/main.js', 'HEAD', **{'Accept-Encoding': accept})
                self.assertEqual(nothing, b'')
                for name in ('Content-Length', 'Content-Encoding', 'ETag', 'Content-Type'):
                    self.assertEqual(head.getheader(name), got.getheader(name), name)

    def test_types(self):
        self.write('render.wasm', b'\0asm' + b'\1' * 100)
        self.write('render.data', b'\0' * 100)
        for path, want in (('/index.html', 'text/html; charset=utf-8'),
                           ('/page/main.js', 'text/javascript; charset=utf-8'),
                           ('/render.wasm', 'application/wasm'), ('/render.data', 'application/octet-stream')):
            with self.subTest(path=path):
                response, _ = self.get(path)
                self.assertEqual(response.getheader('Content-Type'), want)


class Revalidated(Site):
    def test_an_unchanged_file_is_not_sent_again_and_a_changed_one_is(self):
        for accept in ('gzip, br', 'gzip', ''):
            with self.subTest(accept=accept):
                self.write('page/main.js', SCRIPT)
                first, data = self.get('/page/main.js', **{'Accept-Encoding': accept})
                tag = first.getheader('ETag')
                self.assertEqual(first.getheader('Cache-Control'), 'no-cache')
                for sent in (tag, 'W/' + tag, '"other", ' + tag, '*'):
                    again, nothing = self.get('/page/main.js', **{'Accept-Encoding': accept, 'If-None-Match': sent})
                    self.assertEqual(again.status, 304, sent)
                    self.assertEqual(nothing, b'')
                    self.assertEqual(again.getheader('ETag'), tag)
                    self.assertEqual(again.getheader('Cache-Control'), 'no-cache')
                # A rebuild that keeps the size and lands within the same clock tick.
                stat = os.stat(os.path.join(self.site, 'page/main.js'))
                changed = SCRIPT.replace(b'walk = 1', b'walk = 2')
                self.write('page/main.js', changed)
                os.utime(os.path.join(self.site, 'page/main.js'), ns=(stat.st_atime_ns, stat.st_mtime_ns))
                fresh, data = self.get('/page/main.js', **{'Accept-Encoding': accept, 'If-None-Match': tag})
                self.assertEqual(fresh.status, 200)
                self.assertNotEqual(fresh.getheader('ETag'), tag)
                self.assertEqual(self.body(fresh, data), changed)

    def test_each_encoding_has_its_own_tag(self):
        tags = {self.get('/index.html', **{'Accept-Encoding': a})[0].getheader('ETag') for a in ('', 'gzip', 'br')}
        self.assertEqual(len(tags), 3 if serve.brotli else 2)
        # The page as one browser keeps it is never taken for another encoding's.
        plain = self.get('/index.html')[0].getheader('ETag')
        response, data = self.get('/index.html', **{'Accept-Encoding': 'gzip', 'If-None-Match': plain})
        self.assertEqual(response.status, 200)
        self.assertEqual(self.body(response, data), PAGE)


class Kept(Site):
    def counted(self):
        """The server's compressors, each call counted in self.compressed."""
        self.compressed = []
        real = list(serve.CODERS)

        def counting(name, coder):
            return name, lambda data: self.compressed.append(name) or coder(data)
        serve.CODERS[:] = [counting(n, c) for n, c in real]
        self.addCleanup(lambda: serve.CODERS.__setitem__(slice(None), real))

    def warmed(self):
        site = serve.Site(self.site)
        site.warm()
        return site

    def test_a_server_started_again_compresses_nothing_twice(self):
        self.server.warming.join()
        self.counted()
        again = self.warmed()
        self.assertEqual(self.compressed, [])
        for name, _ in serve.CODERS:
            served = again.file(os.path.join(self.site, 'page/main.js'))
            self.assertEqual(serve.DECODERS[name](served.encoding(name)), SCRIPT)
        # What was kept is never served.
        kept = sorted(os.listdir(os.path.join(self.site, serve.KEPT)))
        self.assertTrue(kept)
        self.assertEqual(self.get(f'/{serve.KEPT}/{kept[0]}')[0].status, 404)

    def test_a_damaged_copy_is_compressed_anew_and_an_old_one_goes(self):
        self.server.warming.join()
        kept = os.path.join(self.site, serve.KEPT)
        script = serve.File('main.js', None, SCRIPT).digest
        page = serve.File('index.html', None, PAGE).digest
        with open(os.path.join(kept, f'{script}.gzip'), 'wb') as f:
            f.write(gzip.compress(b'another script'))
        self.write('index.html', PAGE + b'<p>rebuilt</p>')
        self.counted()
        again = self.warmed()
        self.assertEqual(sorted(self.compressed), sorted([n for n, _ in serve.CODERS] + ['gzip']))
        served = again.file(os.path.join(self.site, 'page/main.js'))
        self.assertEqual(gzip.decompress(served.encoding('gzip')), SCRIPT)
        self.assertFalse([n for n in os.listdir(kept) if n.startswith(page)], 'the old page\'s copies stay')

    def test_a_site_it_cannot_write_to_is_served_all_the_same(self):
        self.server.warming.join()
        shutil.rmtree(os.path.join(self.site, serve.KEPT))
        with open(os.path.join(self.site, serve.KEPT), 'wb') as f:
            f.write(b'not a directory')
        self.counted()
        again = self.warmed()
        served = again.file(os.path.join(self.site, 'index.html'))
        self.assertEqual(gzip.decompress(served.encoding('gzip')), PAGE)
        self.assertIn('gzip', self.compressed)


class Isolated(Site):
    def test_every_response_isolates_the_page(self):
        for path in ('/', '/page/main.js', '/favicon.png', '/../secret.txt'):
            with self.subTest(path=path):
                response, _ = self.get(path)
                self.assertEqual(response.getheader('Cross-Origin-Opener-Policy'), 'same-origin')
                self.assertEqual(response.getheader('Cross-Origin-Embedder-Policy'), 'require-corp')
                self.assertEqual(response.getheader('Cross-Origin-Resource-Policy'), 'same-origin')

    def test_only_this_machine_by_default(self):
        self.assertEqual(self.server.server_address[0], '127.0.0.1')


if __name__ == '__main__':
    unittest.main()
