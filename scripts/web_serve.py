#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Serves the built web page on 127.0.0.1 (scripts/web.sh runs it).

    web_serve.py PORT SITE_DIR   serve SITE_DIR; the address is printed once
                                 the port is held (PORT 0: any free port)
    web_serve.py --check PORT    only check that the port can be served on

Where the port cannot be had (another server holds it, a port below 1024
without root), it says so and how to choose another, and exits with 1,
before any address is printed.
"""
import errno
import functools
import http.server
import sys


def usage():
    sys.exit(__doc__)


def port_of(text):
    try:
        port = int(text, 10)
    except ValueError:
        port = -1
    if not 0 <= port <= 65535:
        print(f"web.sh: WEB_PORT={text} is no port: give a number from 1 to 65535,"
              " or 0 for any free one", file=sys.stderr)
        sys.exit(2)
    return port


def open_server(port, site):
    """The server, its port held; or a message and exit status 1."""
    handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=site)
    try:
        return http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    except OSError as error:
        if error.errno == errno.EADDRINUSE:
            why = f"port {port} on 127.0.0.1 is taken: another program listens on it"
        else:
            why = f"cannot listen on port {port} of 127.0.0.1 ({error.strerror})"
        print(f"web.sh: {why}.\n"
              f"Choose another port with WEB_PORT, e.g.  WEB_PORT={port % 65535 + 1} bash scripts/web.sh\n"
              "or let the system pick a free one with  WEB_PORT=0 bash scripts/web.sh",
              file=sys.stderr)
        sys.exit(1)


def main(argv):
    if len(argv) == 2 and argv[0] == "--check":
        open_server(port_of(argv[1]), ".").server_close()
        return
    if len(argv) != 2 or argv[0].startswith("-"):
        usage()
    server = open_server(port_of(argv[0]), argv[1])
    port = server.server_address[1]
    print(f"open http://127.0.0.1:{port}/ (Ctrl+C stops the server)", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main(sys.argv[1:])
