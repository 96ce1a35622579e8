#!/usr/bin/env python3
"""Loads a heat map page in headless Chromium and checks it as a reader would
see it: no console error and no request for anything outside the page, the
table holds one row per article, and PAGE#article=N shows article N's text
(compared with the document unless it is given as -) as coloured spans.
Optionally saves a screenshot.

usage: heatmap_check.py CHROMIUM PAGE DOCUMENT|- [--screenshot PNG [--article N]]
"""
import base64
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import time


class Browser:
    """Chromium driven through its debugging pipe (file descriptors 3 and 4)."""

    def __init__(self, chromium, profile):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile, "--remote-debugging-pipe", "--hide-scrollbars"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")  # Chromium refuses to run as root with its sandbox

        def pipes():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)

        self.process = subprocess.Popen([chromium] + flags + ["about:blank"], preexec_fn=pipes, pass_fds=(3, 4),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        self.session = None

    def send(self, method, params=None, session=True, timeout=60):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.time() + timeout
        while True:
            reply = self.receive(deadline)
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError(method + ": " + json.dumps(reply["error"]))
                return reply.get("result", {})

    def receive(self, deadline):
        while b"\0" not in self.buffer:
            if time.time() > deadline:
                raise TimeoutError("no answer from the browser")
            chunk = os.read(self.from_browser, 1 << 20)
            if not chunk:
                raise RuntimeError("the browser closed its pipe")
            self.buffer += chunk
        raw, self.buffer = self.buffer.split(b"\0", 1)
        message = json.loads(raw)
        if "method" in message:
            self.events.append(message)
        return message

    def wait_for(self, method, timeout=60):
        deadline = time.time() + timeout
        while True:
            for i, event in enumerate(self.events):
                if event["method"] == method:
                    return self.events.pop(i)
            self.receive(deadline)

    def open_tab(self):
        target = self.send("Target.createTarget", {"url": "about:blank"}, session=False)["targetId"]
        self.session = self.send("Target.attachToTarget", {"targetId": target, "flatten": True},
                                 session=False)["sessionId"]
        for domain in ("Page", "Runtime", "Log", "Network"):
            self.send(domain + ".enable")
        self.send("Emulation.setDeviceMetricsOverride",
                  {"width": 1280, "height": 1400, "deviceScaleFactor": 1, "mobile": False})

    def load(self, url):
        self.events = [e for e in self.events if e["method"] != "Page.loadEventFired"]
        self.send("Page.navigate", {"url": url})
        self.wait_for("Page.loadEventFired")

    def evaluate(self, expression):
        result = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        if "exceptionDetails" in result:
            raise RuntimeError("page script failed: " + json.dumps(result["exceptionDetails"]))
        return result["result"].get("value")

    def close(self):
        try:
            self.send("Browser.close", session=False, timeout=10)
        except Exception:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()


def problems_in(events, page_url):
    """Console errors, uncaught exceptions and requests for anything but the page."""
    found = []
    for e in events:
        p = e.get("params", {})
        if e["method"] == "Runtime.exceptionThrown":
            found.append("exception: " + p["exceptionDetails"].get("text", "") + " " +
                         json.dumps(p["exceptionDetails"].get("exception", {}).get("description", "")))
        elif e["method"] == "Runtime.consoleAPICalled" and p.get("type") in ("error", "assert"):
            found.append("console error: " + json.dumps(p.get("args")))
        elif e["method"] == "Log.entryAdded" and p["entry"].get("level") == "error":
            found.append("log error: " + p["entry"].get("text", ""))
        elif e["method"] == "Network.requestWillBeSent":
            url = p["request"]["url"]
            if url.split("#")[0] != page_url and not url.startswith("data:"):
                found.append("request outside the page: " + url)
    return found


SHOWN = """(() => {
  const view = document.getElementById('article-view');
  const spans = view.querySelectorAll('.text span.c');
  const coloured = Array.from(spans).filter(s => s.style.background !== '').length;
  return {head: (view.querySelector('h2') || {}).textContent || '', spans: spans.length, coloured: coloured,
          text: Array.from(spans).map(s => s.textContent).join(''),
          note: (view.querySelector('.text.note') || {}).textContent || ''};
})()"""


def check(chromium, page, document, screenshot=None, shot_article=None):
    page = pathlib.Path(page).resolve()
    url = page.as_uri()
    doc = None if document == "-" else pathlib.Path(document).read_bytes()
    html = page.read_text(encoding="utf-8")
    start = html.index('<script type="application/json" id="heatmap-data">')
    data = json.loads(html[html.index(">", start) + 1:html.index("</script>", start)])
    texts_start = html.index('id="heatmap-text">')
    texts = json.loads(html[texts_start + len('id="heatmap-text">'):html.index("</script>", texts_start)])
    articles = data["articles"]
    failures = []
    with tempfile.TemporaryDirectory(prefix="heatmap-check-") as profile:
        browser = Browser(chromium, profile)
        try:
            browser.send("Browser.getVersion", session=False)
            browser.open_tab()
            started = time.time()
            browser.load(url)
            seconds = time.time() - started
            rows = browser.evaluate("document.querySelectorAll('#articles tbody tr').length")
            if rows != len(articles):
                failures.append("the table has %s rows for %d articles" % (rows, len(articles)))
            # Featured, then others: the first and last articles, and one whose text the page may lack.
            wanted = sorted({data["costliest"][0] if data["costliest"] else 0, 0, len(articles) - 1})
            for n in wanted:
                browser.load("about:blank")
                browser.load(url + "#article=%d" % n)
                shown = browser.evaluate(SHOWN)
                if not shown["head"].startswith("Article %d:" % n):
                    failures.append("#article=%d shows %r" % (n, shown["head"]))
                if str(n) not in texts:
                    if not shown["note"]:
                        failures.append("#article=%d: no text and no note saying why" % n)
                    continue
                a = articles[n]
                if shown["spans"] == 0 or shown["coloured"] != shown["spans"]:
                    failures.append("#article=%d: %d spans, %d coloured" % (n, shown["spans"], shown["coloured"]))
                want = doc and doc[a["start"]:a["start"] + a["bytes"]].decode("utf-8", errors="replace")
                if doc is not None and shown["text"] != want:
                    failures.append("#article=%d: the spans do not spell the article's text" % n)
            if screenshot:
                browser.load("about:blank")
                browser.load(url + ("#article=%d" % shot_article if shot_article is not None else ""))
                browser.evaluate("window.scrollTo(0, 0)")
                shot = browser.send("Page.captureScreenshot", {"format": "png", "captureBeyondViewport": False})
                pathlib.Path(screenshot).write_bytes(base64.b64decode(shot["data"]))
            failures += problems_in(browser.events, url)
        finally:
            browser.close()
    print("heatmap-check: %s: %d articles, %d texts in the page, loaded in %.1f s" %
          (page.name, len(articles), len(texts), seconds))
    return failures


def main(argv):
    if len(argv) not in (4, 6, 8) or (len(argv) > 4 and argv[4] != "--screenshot"):
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    shot = argv[5] if len(argv) > 5 else None
    article = int(argv[7]) if len(argv) > 7 else None
    failures = check(argv[1], argv[2], argv[3], shot, article)
    for f in failures:
        print("heatmap-check: " + f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
