"""A release server for update tests: HTTPS on 127.0.0.1 with a certificate of a throwaway CA
made by openssl, and a minisign key pair made by the minisign tool, all in a folder of the
test's own. Routes live in memory and may change while the server runs. The server stops by
itself after `lifetime` seconds if the test never stops it."""
import base64
import http.server
import os
import ssl
import subprocess
import threading
import time


def _run(*command, cwd):
    subprocess.run(list(command), cwd=cwd, check=True, capture_output=True, timeout=60)


class Route:
    """What one path answers: a status and a body; or a redirect; or a body that stalls after
    its first bytes."""

    def __init__(self, body=b"", status=200, location=None, stall=False):
        self.body = body
        self.status = status
        self.location = location
        self.stall = stall


class SigningKey:
    """A minisign key pair made at test time."""

    def __init__(self, folder, name="key"):
        self.folder = folder
        self.public_file = os.path.join(folder, name + ".pub")
        self.secret_file = os.path.join(folder, name + ".key")
        _run("minisign", "-G", "-W", "-p", self.public_file, "-s", self.secret_file, cwd=folder)

    def pubkey(self):
        """The key as the updater's settings hold it: base64 of the public key file."""
        with open(self.public_file, "rb") as f:
            return base64.b64encode(f.read()).decode()

    def sign(self, data, legacy=False):
        """The manifest's `signature` of `data`: base64 of the signature file. `legacy` signs
        the data itself ("Ed"), otherwise its BLAKE2b hash ("ED")."""
        path = os.path.join(self.folder, "signed-%d" % time.monotonic_ns())
        with open(path, "wb") as f:
            f.write(data)
        command = ["minisign", "-S", "-s", self.secret_file, "-m", path, "-t", "ORVANE test release"]
        if legacy:
            command.append("-l")
        _run(*command, cwd=self.folder)
        with open(path + ".minisig", "rb") as f:
            return base64.b64encode(f.read()).decode()


class UpdateServer:
    def __init__(self, folder, lifetime=600):
        self.folder = folder
        self.lifetime = lifetime
        self.routes = {}
        self.requests = []  # (path, {header: value}) in arrival order
        self.ca_file = os.path.join(folder, "ca.pem")
        self._lock = threading.Lock()
        self._stopped = threading.Event()
        self._httpd = None
        self._timer = None

    # -- certificates ----------------------------------------------------------------------
    def _make_certificates(self):
        cwd = self.folder
        _run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=ORVANE test CA",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=cwd)
        _run("openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1", cwd=cwd)
        with open(os.path.join(cwd, "server.ext"), "w") as f:
            f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                    "extendedKeyUsage=serverAuth\n")
        _run("openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
             "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext", cwd=cwd)

    # -- life cycle ------------------------------------------------------------------------
    def start(self):
        self._make_certificates()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                with server._lock:
                    server.requests.append((self.path, dict(self.headers.items())))
                    route = server.routes.get(self.path)
                if route is None:
                    route = Route(b"not here", status=404)
                self.send_response(route.status)
                if route.location:
                    self.send_header("Location", route.location)
                self.send_header("Content-Length", str(len(route.body)))
                self.end_headers()
                if not route.stall:
                    self.wfile.write(route.body)
                    return
                self.wfile.write(route.body[:16])
                self.wfile.flush()
                server._stopped.wait(server.lifetime)  # sends nothing more until the end

        self._httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self._httpd.daemon_threads = True
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(self.folder, "server.pem"), os.path.join(self.folder, "server.key"))
        self._httpd.socket = context.wrap_socket(self._httpd.socket, server_side=True)
        threading.Thread(target=self._httpd.serve_forever, daemon=True).start()
        self._timer = threading.Timer(self.lifetime, self.stop)
        self._timer.daemon = True
        self._timer.start()
        return self

    def stop(self):
        if self._stopped.is_set():
            return
        self._stopped.set()
        if self._timer is not None:
            self._timer.cancel()
        if self._httpd is not None:
            self._httpd.shutdown()
            self._httpd.server_close()

    # -- content ---------------------------------------------------------------------------
    @property
    def port(self):
        return self._httpd.server_address[1]

    def url(self, path):
        return f"https://127.0.0.1:{self.port}{path}"

    def serve(self, path, route):
        with self._lock:
            self.routes[path] = route

    def requests_for(self, path):
        with self._lock:
            return [headers for p, headers in self.requests if p == path]
