#!/usr/bin/env python3
"""A headless chromium, driven over the DevTools protocol on a pair of pipes
(--remote-debugging-pipe: no port is opened), for the page's test.

browser.py PROFILE SCRIPT: runs SCRIPT's lines one by one, each a command:

  open URL                  load URL and wait for it to be loaded
  pixel NAME ID X Y         the colour (#rrggbb) of the page at the point
                            X, Y of the picture ID's own coordinates
                            (the SVG's viewBox, scaled as the page shows
                            it), printed as "NAME #rrggbb"
  pixel-at NAME ID FILE     the same, at the X Y that FILE holds when the
                            command comes
  text NAME ID              the text of the element ID, as "NAME text"
  wait-load SECONDS         wait until the page has loaded again by itself
                            (its own reload), at most SECONDS
  run COMMAND...            run a shell command and wait for it
  errors                    print each console error, exception and failed
                            load so far as "error ...", then "errors N"

The profile is a folder of the test's own; the browser has no network.
"""
import base64
import json
import os
import shlex
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import png_image  # noqa: E402


def png_pixel(data, x, y):
    """The colour of pixel (x, y) of an 8-bit RGB(A) PNG, as #rrggbb."""
    rows, channels = png_image.decode(data, last_row=y)
    return png_image.colour_at(rows, channels, x, y)


class Browser:
    def __init__(self, profile):
        to_browser_read, self.to_browser = os.pipe()
        self.from_browser, from_browser_write = os.pipe()

        def plumb():
            os.dup2(to_browser_read, 3)
            os.dup2(from_browser_write, 4)

        args = ["chromium", "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + profile, "--remote-debugging-pipe", "--window-size=1400,2200",
                "--hide-scrollbars", "--disable-dev-shm-usage", "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")
        self.process = subprocess.Popen(args, pass_fds=(3, 4), preexec_fn=plumb, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_read)
        os.close(from_browser_write)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        self.errors = []
        targets = self.call("Target.getTargets")["targetInfos"]
        page = next(t for t in targets if t["type"] == "page")
        self.session = self.call("Target.attachToTarget", targetId=page["targetId"], flatten=True)["sessionId"]
        for domain in ("Page", "Runtime", "Log"):
            self.call(domain + ".enable", session=True)
        self.call("Emulation.setDeviceMetricsOverride", session=True, width=1400, height=2200, deviceScaleFactor=1,
                  mobile=False)

    def send(self, method, session, params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        return self.next_id

    def receive(self, deadline):
        while b"\0" not in self.buffer:
            if time.monotonic() > deadline:
                return None
            chunk = os.read(self.from_browser, 65536)
            if not chunk:
                sys.exit("browser.py: the browser went away")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        message = json.loads(message)
        if "method" in message:
            self.note(message)
        return message

    def note(self, event):
        method, params = event["method"], event.get("params", {})
        if method == "Runtime.exceptionThrown":
            self.errors.append("exception " + params["exceptionDetails"].get("text", ""))
        elif method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
            self.errors.append("console " + " ".join(str(a.get("value", "")) for a in params.get("args", [])))
        elif method == "Log.entryAdded" and params["entry"].get("level") == "error":
            self.errors.append("log " + params["entry"].get("text", "") + " " + params["entry"].get("url", ""))
        self.events.append(method)

    def call(self, method, session=False, **params):
        wanted = self.send(method, session, params)
        deadline = time.monotonic() + 30
        while True:
            message = self.receive(deadline)
            if message is None:
                sys.exit(f"browser.py: no answer to {method}")
            if message.get("id") == wanted:
                if "error" in message:
                    sys.exit(f"browser.py: {method}: {message['error']}")
                return message["result"]

    def wait_for_event(self, method, seconds):
        deadline = time.monotonic() + seconds
        while method not in self.events:
            # A select-free wait: a read blocks until the browser says
            # something, and a loaded page says a lot.
            if self.receive(deadline) is None:
                return False
        self.events.remove(method)
        return True

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", session=True, expression=expression, returnByValue=True)
        return result["result"].get("value")

    def close(self):
        try:
            self.call("Browser.close")
        except SystemExit:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def main():
    profile, script = sys.argv[1], sys.argv[2]
    browser = Browser(profile)
    try:
        for line in open(script, encoding="ascii"):
            words = shlex.split(line)
            if not words:
                continue
            command, args = words[0], words[1:]
            if command == "open":
                browser.events.clear()
                browser.call("Page.navigate", session=True, url=args[0])
                if not browser.wait_for_event("Page.loadEventFired", 20):
                    sys.exit(f"browser.py: {args[0]} did not load")
            elif command == "wait-load":
                browser.events = [e for e in browser.events if e != "Page.loadEventFired"]
                print("loaded" if browser.wait_for_event("Page.loadEventFired", float(args[0])) else "not loaded",
                      flush=True)
            elif command in ("pixel", "pixel-at"):
                if command == "pixel-at":
                    with open(args[2], encoding="ascii") as place:
                        args = args[:2] + place.read().split()
                name, element, x, y = args[0], args[1], float(args[2]), float(args[3])
                # Where the picture's point stands on the page: its box, and
                # the picture's own size from its viewBox.
                box = browser.evaluate(
                    "(function(){var e=document.getElementById(" + json.dumps(element) + ");"
                    "if(!e||!e.naturalWidth)return null;var r=e.getBoundingClientRect();"
                    "return [r.left+window.scrollX,r.top+window.scrollY,r.width,r.height,"
                    "e.naturalWidth,e.naturalHeight];})()")
                if box is None:
                    print(name, "none", flush=True)
                    continue
                left, top, width, height, natural_width, natural_height = box
                page_x = left + x * width / natural_width
                page_y = top + y * height / natural_height
                shot = browser.call("Page.captureScreenshot", session=True, format="png", captureBeyondViewport=True,
                                    clip={"x": int(page_x), "y": int(page_y), "width": 1, "height": 1, "scale": 1})
                print(name, png_pixel(base64.b64decode(shot["data"]), 0, 0), flush=True)
            elif command == "text":
                value = browser.evaluate("(function(){var e=document.getElementById(" + json.dumps(args[1]) +
                                         ");return e?e.textContent:'';})()")
                print(args[0], value, flush=True)
            elif command == "run":
                subprocess.run(args, check=False)
            elif command == "errors":
                for error in browser.errors:
                    print("error", error, flush=True)
                print("errors", len(browser.errors), flush=True)
            else:
                sys.exit(f"browser.py: no command {command}")
    finally:
        browser.close()


if __name__ == "__main__":
    main()
