"""Headless Chromium driven through its DevTools protocol over a pipe
(--remote-debugging-pipe: commands on descriptor 3, answers and events on
descriptor 4, each message JSON ended by a NUL byte), as the page tests and
the page's benchmark use it: no driver library, no network port.

Chromium is taken from the CHROMIUM environment variable or found on PATH;
tests/harness.py finds it there and leaves a script out without it.
"""
import base64
import json
import os
import subprocess
import tempfile
import time

import harness

# Chromium's names on PATH, and what brings it.
NAMES = ("chromium", "chromium-browser")
PACKAGE = "chromium, or set CHROMIUM"


def chromium_path():
    """Chromium's path: CHROMIUM's, or the first of NAMES on PATH; None where
    there is none, except under continuous integration (CI=true), which
    installs it: there its absence is a failure."""
    return os.environ.get("CHROMIUM") or harness.tool(NAMES, PACKAGE)


def chromium_or_skip():
    """Chromium's path, for a script that needs it whole: without one the
    script is skipped, saying so (a failure under CI)."""
    return os.environ.get("CHROMIUM") or harness.tool_or_skip(NAMES, PACKAGE)


class ChromiumError(RuntimeError):
    pass


class Browser:
    """One headless Chromium with one page, for `with` blocks."""

    def __init__(self, chromium: str, width: int = 800, height: int = 600):
        self.folder = tempfile.TemporaryDirectory()
        commands_read, self.commands = os.pipe()
        self.answers, answers_write = os.pipe()
        command = [
            chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--user-data-dir=" + self.folder.name, "--remote-debugging-pipe",
            "--hide-scrollbars", "--force-device-scale-factor=1", f"--window-size={width},{height}",
        ]
        if os.geteuid() == 0:
            command.append("--no-sandbox")
        # The pipe's ends become descriptors 3 and 4 of Chromium, by way of
        # descriptors above both, as either may be 3 or 4 itself; Python's
        # own descriptors are closed when Chromium starts.
        def pipes():
            for descriptor, spare in ((commands_read, 100), (answers_write, 101)):
                os.dup2(descriptor, spare)
            for spare, target in ((100, 3), (101, 4)):
                os.dup2(spare, target)
                os.close(spare)

        # Chromium's notes go to a file: a pipe nobody reads would fill.
        self.log = open(os.path.join(self.folder.name, "chromium.log"), "w+b")
        self.process = subprocess.Popen(
            command + ["about:blank"], preexec_fn=pipes, close_fds=False,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.log)
        os.close(commands_read)
        os.close(answers_write)
        self.next_id = 0
        self.pending = b""
        self.events = []
        self.console = []
        targets = self.call("Target.getTargets")["targetInfos"]
        page = next(t for t in targets if t["type"] == "page")
        self.session = self.call("Target.attachToTarget", targetId=page["targetId"],
                                 flatten=True)["sessionId"]
        for domain in ("Page", "Runtime"):
            self.send(domain + ".enable")
        self.send("Emulation.setDeviceMetricsOverride", width=width, height=height,
                  deviceScaleFactor=1, mobile=False)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def close(self):
        try:
            self.call("Browser.close")
        except (ChromiumError, OSError):
            pass
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()
        os.close(self.commands)
        os.close(self.answers)
        self.folder.cleanup()

    def _message(self, timeout: float):
        deadline = time.monotonic() + timeout
        while b"\0" not in self.pending:
            if time.monotonic() > deadline:
                raise ChromiumError("no answer from Chromium")
            chunk = os.read(self.answers, 1 << 20)
            if not chunk:
                self.log.seek(0)
                raise ChromiumError("Chromium ended: " +
                                    self.log.read().decode(errors="replace")[-2000:])
            self.pending += chunk
        text, self.pending = self.pending.split(b"\0", 1)
        return json.loads(text)

    def call(self, method: str, timeout: float = 120, **params):
        """Sends a command to the browser and returns its result."""
        return self._call(method, params, None, timeout)

    def send(self, method: str, timeout: float = 120, **params):
        """Sends a command to the page and returns its result."""
        return self._call(method, params, self.session, timeout)

    def _call(self, method, params, session, timeout):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        data = json.dumps(message).encode() + b"\0"
        while data:
            data = data[os.write(self.commands, data):]
        while True:
            answer = self._message(timeout)
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise ChromiumError(f"{method}: {answer['error']}")
                return answer["result"]
            if answer.get("method") == "Runtime.consoleAPICalled":
                self.console.append(" ".join(str(a.get("value", a.get("description")))
                                             for a in answer["params"]["args"]))
            elif answer.get("method") == "Runtime.exceptionThrown":
                self.console.append(str(answer["params"]["exceptionDetails"]))
            elif "method" in answer:
                self.events.append(answer)

    def open(self, url: str):
        """Opens `url` and waits until it has loaded."""
        self.events.clear()
        self.send("Page.navigate", url=url)
        deadline = time.monotonic() + 60
        while not any(e["method"] == "Page.loadEventFired" for e in self.events):
            if time.monotonic() > deadline:
                raise ChromiumError("the page did not load: " + url)
            self.evaluate("1")

    def evaluate(self, expression: str, timeout: float = 120):
        """The value of a JavaScript expression in the page, promises awaited."""
        result = self.send("Runtime.evaluate", timeout, expression=expression, awaitPromise=True,
                           returnByValue=True)
        if "exceptionDetails" in result:
            raise ChromiumError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def wait_for(self, expression: str, timeout: float = 60):
        """Waits until the expression is true in the page."""
        deadline = time.monotonic() + timeout
        while not self.evaluate(expression):
            if time.monotonic() > deadline:
                raise ChromiumError(f"waited in vain for {expression}; console: {self.console}")
            time.sleep(0.02)

    def centre(self, selector: str):
        return self.evaluate(f"(() => {{ const r = document.querySelector({json.dumps(selector)})"
                             ".getBoundingClientRect(); return [r.x + r.width / 2,"
                             " r.y + r.height / 2]; })()")

    def click(self, selector: str):
        """Scrolls the element into view and clicks its middle with the mouse."""
        self.evaluate(f"document.querySelector({json.dumps(selector)})"
                      ".scrollIntoView({block: 'center'})")
        x, y = self.centre(selector)
        for kind in ("mousePressed", "mouseReleased"):
            self.send("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left",
                      clickCount=1)

    def type_into(self, selector: str, text: str):
        """Clicks the field, selects what it holds and types `text` over it (a
        paste: the text arrives as one input)."""
        self.click(selector)
        modifier = 2  # Control
        self.send("Input.dispatchKeyEvent", type="keyDown", modifiers=modifier, key="a",
                  code="KeyA", windowsVirtualKeyCode=65, commands=["selectAll"])
        self.send("Input.dispatchKeyEvent", type="keyUp", modifiers=modifier, key="a",
                  code="KeyA", windowsVirtualKeyCode=65)
        if text:
            self.send("Input.insertText", text=text)
        else:
            for kind in ("keyDown", "keyUp"):
                self.send("Input.dispatchKeyEvent", type=kind, key="Delete", code="Delete",
                          windowsVirtualKeyCode=46)

    def screenshot(self) -> bytes:
        """The page's viewport as PNG bytes."""
        return base64.b64decode(self.send("Page.captureScreenshot", format="png")["data"])
