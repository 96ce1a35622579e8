#!/usr/bin/env python3
"""Loads a heat map page in headless Chromium and checks it as a reader would
see it: no console error and no request for anything outside the page; the
table draws only the rows in view, sorts and filters within a ceiling; the
routes of the hash; and articles opened by PAGE#article=N show their page
header and text (compared with the document unless it is given as -) as
coloured spans. With --sample, the page is the made-up map of
heat_page_sample, whose hovers, hostile titles and figures it knows too.
--measure times a page: first view, usable, its texts ready, a sort, a
filter keystroke and opening articles.

usage: heatmap_check.py CHROMIUM PAGE DOCUMENT|- [--sample] [--screenshot PNG [--article N]]
       heatmap_check.py CHROMIUM --measure PAGE
"""
import base64
import decimal
import json
import os
import pathlib
import random
import subprocess
import sys
import tempfile
import time

# A sort or a filter keystroke must reach the next frame within this (the
# page aims at 100 ms; the ceiling leaves room for a busy machine).
CEILING_MS = 250
# The hostile titles of heat_page_sample's articles 1 to 4.
HOSTILE = ["\u202eevil 123", "<script>alert(1)</script>", "Q & A", ""]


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
        self.last_hash = 0.0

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

    def evaluate(self, expression, timeout=60):
        result = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True}, timeout=timeout)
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



def page_data(html):
    start = html.index('<script type="application/json" id="heatmap-data">')
    return json.loads(html[html.index(">", start) + 1:html.index("</script>", start)])


# Opens article N through the hash and waits until its texts are drawn.
OPEN = """(async (n) => {
  const view = document.getElementById('article-view');
  const t0 = performance.now();
  location.hash = n === null ? '' : 'article=' + n;
  let first = null;
  while (view.dataset.hash !== location.hash || view.dataset.state !== 'done') {
    if (first === null && view.dataset.hash === location.hash && view.querySelector('.text span.c'))
      first = performance.now() - t0;
    await new Promise(r => setTimeout(r, 2));
    if (performance.now() - t0 > 20000) break;
  }
  const part = cls => {
    const spans = Array.from(view.querySelectorAll('.text.' + cls + ' span.c'));
    return {text: spans.map(s => s.textContent).join(''), spans: spans.length,
            coloured: spans.filter(s => getComputedStyle(s).backgroundColor !== 'rgba(0, 0, 0, 0)').length};
  };
  const h = view.querySelector('h2');
  const bdi = h && h.querySelector('bdi');
  return {head: h ? h.textContent : '', title: bdi ? bdi.textContent : null, header: part('header'), body: part('body'),
          sums: (view.querySelector('.sums') || {}).textContent || '',
          done: view.dataset.state === 'done' && view.dataset.hash === location.hash,
          ms: performance.now() - t0, first: first === null ? performance.now() - t0 : first};
})"""

# The heading the page shows for a hash.
ROUTE = """(async (hash) => {
  const view = document.getElementById('article-view');
  location.hash = hash;
  while (view.dataset.hash !== location.hash) await new Promise(r => setTimeout(r, 2));
  return view.querySelector('h2').textContent;
})"""

# Clicks a heading's button (or types into the filter) and times the next frame.
FRAME = """(async (what, arg) => {
  const frame = () => new Promise(r => requestAnimationFrame(() => r()));
  await frame();
  const t0 = performance.now();
  if (what === 'sort') document.querySelector('#columns th:nth-child(' + arg + ') button').click();
  else { const f = document.getElementById('filter'); f.value = arg; f.dispatchEvent(new Event('input')); }
  await frame();
  return performance.now() - t0;
})"""

TABLE = """(() => {
  const rows = Array.from(document.querySelectorAll('#articles tbody tr')).filter(r => r.children.length > 1);
  return {rows: rows.length, count: document.getElementById('count').textContent,
          first: rows.length ? rows[0].children[0].textContent : null,
          titles: rows.map(r => r.querySelector('bdi') ? r.querySelector('bdi').textContent : null),
          cells: rows.length ? Array.from(rows[0].children).map(c => c.textContent) : []};
})()"""

SURFACE = """(() => ({
  viewport: !!document.querySelector('meta[name=viewport]'),
  noscript: (document.querySelector('noscript') || {}).textContent || '',
  buttons: Array.from(document.querySelectorAll('#articles th button')).filter(b => b.tabIndex >= 0).length,
  columns: document.querySelectorAll('#articles th').length,
  skip: (document.querySelector('a.skip') || {}).getAttribute ? document.querySelector('a.skip').getAttribute('href') : '',
  chartFocus: document.getElementById('chart').tabIndex,
  scripts: document.scripts.length,
}))()"""


def text_of(doc, a):
    header = a.get("header_bytes", 0)
    region = lambda s, e: doc[s:e].decode("utf-8", errors="replace")
    return region(a["start"] - header, a["start"]), region(a["start"], a["start"] + a["bytes"])


def paced(browser, script):
    """Chromium refuses a page more than 200 changes of its hash in 10 s: they
    are spaced out."""
    wait = browser.last_hash + 0.06 - time.time()
    if wait > 0:
        time.sleep(wait)
    browser.last_hash = time.time()
    return browser.evaluate(script)


def open_article(browser, n):
    return paced(browser, OPEN + "(%s)" % ("null" if n is None else int(n)))


def check_article(browser, n, data, doc, failures):
    a = data["articles"][n]
    shown = open_article(browser, n)
    if not shown["head"].startswith("Article %d:" % n) or not shown["done"]:
        failures.append("#article=%d shows %r" % (n, shown["head"]))
        return shown
    if shown["title"] != (a["title"] or "(untitled)"):
        failures.append("#article=%d: the heading's title is %r" % (n, shown["title"]))
    for part in ("header", "body"):
        if shown[part]["coloured"] != shown[part]["spans"]:
            failures.append("#article=%d: %d of %d spans coloured" % (n, shown[part]["coloured"], shown[part]["spans"]))
    if doc is not None:
        header, body = text_of(doc, a)
        if shown["body"]["text"] != body:
            failures.append("#article=%d: the spans do not spell the article's text" % n)
        if shown["header"]["text"] != header:
            failures.append("#article=%d: the spans do not spell its page header" % n)
    # The page rounds halves up, as JavaScript does.
    tenths = decimal.Decimal(repr(a["bits"])).quantize(decimal.Decimal("0.1"), rounding=decimal.ROUND_HALF_UP)
    want = "Its characters add up to %s bits" % "{:,}".format(tenths)
    if not shown["sums"].startswith(want):
        failures.append("#article=%d: %r, the table says %s" % (n, shown["sums"], want))
    return shown


# The tip over the given characters of article 0's text, hovered with the mouse.
HOVER_AT = """((needle) => {
  const box = document.querySelector('#article-view .text.body');
  const walker = document.createTreeWalker(box, NodeFilter.SHOW_TEXT);
  let whole = '', nodes = [];
  for (let t = walker.nextNode(); t; t = walker.nextNode()) { nodes.push([t, whole.length]); whole += t.data; }
  const at = whole.indexOf(needle) + Math.floor(needle.length / 2);
  for (const [t, s] of nodes) {
    if (at >= s && at < s + t.data.length) {
      const r = document.createRange();
      r.setStart(t, at - s);
      r.setEnd(t, at - s + 1);
      const b = r.getBoundingClientRect();
      return {x: b.left + b.width / 2, y: b.top + b.height / 2};
    }
  }
  return null;
})"""


def hover_tip(browser, needle):
    browser.evaluate("document.querySelector('#article-view .text.body').scrollIntoView({block: 'center'})")
    at = browser.evaluate(HOVER_AT + "(%s)" % json.dumps(needle))
    if at is None:
        return None
    for dx in (1, 0):
        browser.send("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": at["x"] + dx, "y": at["y"]})
    return browser.evaluate("document.getElementById('text-tip').textContent")


def check_sample(browser, url, data, failures):
    """What heat_page_sample's page holds by construction."""
    n = len(data["articles"])
    open_article(browser, 0)
    for needle, want in (("remarkable", "\u201cremarkable\u201d: word code, 2 bytes: 0.50 bits"),
                         ("Name", "\u201cName\u201d: word code, 2 bytes: 19.54 bits (with 1 control before it)"),
                         ("\u20ac", "3 literals: 40.00 bits")):
        tip = hover_tip(browser, needle)
        if tip is None or not tip.startswith(want):
            failures.append("hovering %r shows %r, not %r" % (needle, tip, want))
    # Hostile titles stay text, isolated, in the heading, the lists, the table and the chart's tip.
    for k, title in enumerate(HOSTILE, start=1):
        shown = open_article(browser, k)
        if shown["title"] != (title or "(untitled)"):
            failures.append("article %d's heading shows %r" % (k, shown["title"]))
        browser.evaluate("document.getElementById('chart').focus()")
        for key, code in [("Home", 36)] + [("ArrowRight", 39)] * k:
            browser.send("Input.dispatchKeyEvent", {"type": "keyDown", "key": key, "code": key,
                                                    "windowsVirtualKeyCode": code})
        tip = browser.evaluate("(() => { const b = document.querySelector('#tip bdi'); return b && b.textContent; })()")
        if tip != (title or "(untitled)"):
            failures.append("the chart's tip on article %d shows the title %r" % (k, tip))
    listed = browser.evaluate("Array.from(document.querySelectorAll('#costliest bdi, #cheapest bdi')).map(b => b.textContent)")
    if not listed or any(t not in [a["title"] or "(untitled)" for a in data["articles"]] for t in listed):
        failures.append("the lists show titles that are no article's")
    for words, want in (("evil", HOSTILE[0]), ("<script>", HOSTILE[1]), ("q & a", HOSTILE[2]), ("(untitled)", "(untitled)")):
        browser.evaluate(FRAME + "('filter', %s)" % json.dumps(words))
        table = browser.evaluate(TABLE)
        if want not in table["titles"]:
            failures.append("filtering by %r finds %r" % (words, table["titles"][:5]))
    browser.evaluate(FRAME + "('filter', '')")
    if browser.evaluate(SURFACE)["scripts"] != 4:
        failures.append("the page holds other scripts than its own four")
    if "against" in data:
        columns = browser.evaluate("Array.from(document.querySelectorAll('#columns th')).map(t => t.textContent)")
        col = columns.index("\u0394 bits/byte") + 1
        browser.evaluate(FRAME + "('sort', %d)" % col)
        table = browser.evaluate(TABLE)
        a = data["articles"][1]
        delta = a["bits"] - data["against"]["articles"][1]
        if table["first"] != "1" or abs(delta - a["bits"] / 2) > 0.01:
            failures.append("against the file with article 1's costs halved, the first by the difference per byte "
                            "is %r" % table["first"])
        browser.evaluate(FRAME + "('sort', 1)")
    csv = browser.evaluate("""(() => { const a = document.getElementById('csv');
        a.addEventListener('click', e => e.preventDefault(), {once: true}); a.click(); return a.href; })()""")
    if not csv.startswith("blob:"):
        failures.append("the CSV link leads to %r" % csv)
    del url, n


def check(chromium, page, document, sample=False, screenshot=None, shot_article=None):
    page = pathlib.Path(page).resolve()
    url = page.as_uri()
    doc = None if document == "-" else pathlib.Path(document).read_bytes()
    data = page_data(page.read_text(encoding="latin-1"))
    articles = data["articles"]
    n = len(articles)
    failures = []
    with tempfile.TemporaryDirectory(prefix="heatmap-check-") as profile:
        browser = Browser(chromium, profile)
        try:
            browser.send("Browser.getVersion", session=False)
            browser.open_tab()
            started = time.time()
            browser.load(url)
            seconds = time.time() - started
            surface = browser.evaluate(SURFACE)
            if not surface["viewport"] or "articles" not in surface["noscript"]:
                failures.append("no viewport or no totals without scripts: %r" % surface)
            if surface["buttons"] != surface["columns"] or surface["chartFocus"] < 0 or not surface["skip"]:
                failures.append("headings, chart or skip link out of the keyboard's reach: %r" % surface)
            table = browser.evaluate(TABLE)
            if table["count"].replace(",", "") != "%d of %d articles" % (n, n) or not 0 < table["rows"] <= min(n, 80):
                failures.append("the table draws %d rows, counting %r" % (table["rows"], table["count"]))
            browser.evaluate("(() => { const b = document.getElementById('table-box'); b.scrollTop = b.scrollHeight; })()")
            browser.evaluate("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))")
            last = browser.evaluate(TABLE)
            if n > 1 and (not last["cells"] or str(n - 1) not in [c for c in browser.evaluate(
                    "Array.from(document.querySelectorAll('#articles tbody tr td:first-child')).map(c => c.textContent)")]):
                failures.append("scrolled to its end, the table does not show the last article")
            for what, arg in (("sort", 5), ("sort", 5), ("sort", 2), ("filter", "a"), ("filter", "ar"), ("filter", "")):
                ms = browser.evaluate(FRAME + "(%s, %s)" % (json.dumps(what), json.dumps(arg)))
                if ms > CEILING_MS:
                    failures.append("a %s (%s) took %.0f ms to its frame" % (what, arg, ms))
            for route, want in (("#article=1e3", "There is no such article"), ("#xarticle=4", "There is no such article"),
                                ("#article=", "There is no such article"), ("#article=%d" % n, "There is no such article"),
                                ("#article=-1", "There is no such article")):
                head = paced(browser, ROUTE + "(%s)" % json.dumps(route))
                if not head.startswith(want):
                    failures.append("%s shows %r" % (route, head))
            # Featured, first and last, then a spread of others; a handful checked to the letter.
            wanted = {0, n - 1, 3 if n > 3 else 0}
            if data["costliest"]:
                wanted.add(data["costliest"][0])
            wanted |= set(random.Random(7).sample(range(n), min(n, 200)))
            for k in sorted(wanted):
                check_article(browser, k, data, doc, failures)
            if n > 3:
                shown = paced(browser, ROUTE + "('#article=0003')")
                if not shown.startswith("Article 3:"):
                    failures.append("#article=0003 shows %r" % shown)
            if sample:
                check_sample(browser, url, data, failures)
            if screenshot:
                browser.load("about:blank")
                browser.load(url + ("#article=%d" % shot_article if shot_article is not None else ""))
                if shot_article is not None:
                    open_article(browser, shot_article)
                browser.evaluate("window.scrollTo(0, 0)")
                shot = browser.send("Page.captureScreenshot", {"format": "png", "captureBeyondViewport": False})
                pathlib.Path(screenshot).write_bytes(base64.b64decode(shot["data"]))
            failures += problems_in(browser.events, url)
        finally:
            browser.close()
    print("heatmap-check: %s: %d articles, loaded in %.1f s, %d opened" % (page.name, n, seconds, len(wanted)))
    return failures


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


def measure(chromium, page):
    """The times a reader waits, in Chromium: medians of a few tries."""
    page = pathlib.Path(page).resolve()
    url = page.as_uri()
    data = page_data(page.read_text(encoding="latin-1"))
    n = len(data["articles"])
    marks = """(async () => {
      while (!performance.getEntriesByName('heatmap-texts-ready').length) await new Promise(r => setTimeout(r, 10));
      const at = name => { const e = performance.getEntriesByName(name); return e.length ? e[0].startTime : null; };
      return {first_view: at('first-contentful-paint'), usable: at('heatmap-usable'),
              texts_ready: at('heatmap-texts-ready'),
              loaded: performance.getEntriesByType('navigation')[0].domContentLoadedEventEnd};
    })()"""
    loads, sorts, filters, opens, firsts = [], [], [], [], []
    with tempfile.TemporaryDirectory(prefix="heatmap-measure-") as profile:
        browser = Browser(chromium, profile)
        try:
            browser.send("Browser.getVersion", session=False)
            browser.open_tab()
            for _ in range(3):
                browser.load("about:blank")
                browser.load(url)
                loads.append(browser.evaluate(marks, timeout=120))
            for col in (5, 5, 6, 6, 2, 2, 1):
                sorts.append(browser.evaluate(FRAME + "('sort', %d)" % col))
            for text in ("a", "ar", "art", "arti", ""):
                filters.append(browser.evaluate(FRAME + "('filter', %s)" % json.dumps(text)))
            biggest = max(range(n), key=lambda k: data["articles"][k]["bytes"])
            for k in [biggest] + random.Random(1).sample(range(n), min(n, 20)):
                shown = open_article(browser, k)
                opens.append((shown["ms"], k))
                firsts.append(shown["first"])
        finally:
            browser.close()
    size = page.stat().st_size
    print("page: %s, %d bytes (%.1f MB), %d articles" % (page.name, size, size / 1e6, n))
    for key in ("first_view", "usable", "texts_ready", "loaded"):
        print("%-12s %7.0f ms (median of %d loads)" % (key, median([l[key] or 0 for l in loads]), len(loads)))
    print("sort         %7.0f ms to the next frame (median of %d; the slowest %.0f)" % (median(sorts), len(sorts), max(sorts)))
    print("filter       %7.0f ms to the next frame (median of %d; the slowest %.0f)" % (median(filters), len(filters), max(filters)))
    print("open         %7.0f ms to its first text, %.0f ms drawn whole (median of %d; the largest, article %d of %d bytes: "
          "%.0f ms to its first text, %.0f ms whole)" %
          (median(firsts), median([o[0] for o in opens]), len(opens), biggest, data["articles"][biggest]["bytes"],
           firsts[0], opens[0][0]))
    return 0


def main(argv):
    args = argv[1:]
    if len(args) == 3 and args[1] == "--measure":
        return measure(args[0], args[2])
    sample = "--sample" in args
    args = [a for a in args if a != "--sample"]
    if len(args) not in (3, 5, 7) or (len(args) > 3 and args[3] != "--screenshot") or \
            (len(args) > 5 and args[5] != "--article"):
        print("\n".join(__doc__.strip().splitlines()[-2:]), file=sys.stderr)
        return 2
    shot = args[4] if len(args) > 4 else None
    article = int(args[6]) if len(args) > 6 else None
    failures = check(args[0], args[1], args[2], sample, shot, article)
    for f in failures:
        print("heatmap-check: " + f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
