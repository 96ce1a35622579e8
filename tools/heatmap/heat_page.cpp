#include "tools/heatmap/heat_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quire {

namespace {

// Bits of one character in the page: eighths of a bit, up to 255.
constexpr double kCostSteps = 8.0;
constexpr int kChartBuckets = 2000;

// One character of UTF-8 text: its code point and its length in bytes.
struct Utf8Char {
  uint32_t code = 0;
  size_t length = 1;
};

Utf8Char next_char(std::string_view text, size_t pos) {
  const auto b = [&](size_t i) { return static_cast<uint8_t>(text[pos + i]); };
  const uint8_t lead = b(0);
  if (lead < 0x80) return {lead, 1};
  size_t length = 0;
  uint32_t code = 0, least = 0;
  if ((lead & 0xE0) == 0xC0) length = 2, code = lead & 0x1F, least = 0x80;
  else if ((lead & 0xF0) == 0xE0) length = 3, code = lead & 0x0F, least = 0x800;
  else if ((lead & 0xF8) == 0xF0) length = 4, code = lead & 0x07, least = 0x10000;
  else return {0xFFFD, 1};
  if (pos + length > text.size()) return {0xFFFD, 1};
  for (size_t i = 1; i < length; ++i) {
    if ((b(i) & 0xC0) != 0x80) return {0xFFFD, 1};
    code = (code << 6) | (b(i) & 0x3F);
  }
  // Overlong forms, surrogates and values past Unicode's range are no characters.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {0xFFFD, 1};
  return {code, length};
}

void append_escaped(std::string& out, uint32_t code) {
  char buf[16];
  const auto unit = [&](uint32_t u) {
    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(u));
    out += buf;
  };
  switch (code) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\t': out += "\\t"; return;
    default: break;
  }
  if (code >= 0x20 && code < 0x7F && code != '<' && code != '>' && code != '&') {
    out += static_cast<char>(code);
  } else if (code > 0xFFFF) {
    unit(0xD800 + ((code - 0x10000) >> 10));
    unit(0xDC00 + ((code - 0x10000) & 0x3FF));
  } else {
    unit(code);
  }
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void append_base64(std::string& out, const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    uint32_t v = uint32_t{bytes[i]} << 16;
    if (n > 1) v |= uint32_t{bytes[i + 1]} << 8;
    if (n > 2) v |= bytes[i + 2];
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += n > 1 ? kBase64[(v >> 6) & 63] : '=';
    out += n > 2 ? kBase64[v & 63] : '=';
  }
}

std::string number(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, std::isfinite(v) ? v : 0.0);
  return buf;
}

// "N":{"t":TEXT,"q":COSTS}: the article's characters, and each one's bits in
// eighths (base64 bytes), a character carrying the bits of all its bytes.
std::string article_text(size_t index, std::string_view document, std::span<const float> costs,
                         const HeatArticle& a) {
  std::string text;
  std::vector<uint8_t> steps;
  const std::string_view body = document.substr(a.start, a.bytes);
  for (size_t pos = 0; pos < body.size();) {
    const Utf8Char c = next_char(body, pos);
    double bits = 0.0;
    for (size_t i = 0; i < c.length; ++i) {
      const size_t at = a.start + pos + i;
      bits += at < costs.size() ? costs[at] : 0.0;
    }
    append_escaped(text, c.code);
    steps.push_back(static_cast<uint8_t>(std::clamp(std::lround(bits * kCostSteps), 0L, 255L)));
    pos += c.length;
  }
  std::string out = "\"";
  out += std::to_string(index);
  out += "\":{\"t\":\"";
  out += text;
  out += "\",\"q\":\"";
  append_base64(out, steps);
  out += "\"}";
  return out;
}

// Bits per byte in kChartBuckets stretches of the document (fewer for a short one).
std::string chart_json(const HeatMap& map, std::span<const float> costs) {
  const uint64_t n = map.document_bytes;
  const uint64_t bucket = std::max<uint64_t>(1, (n + kChartBuckets - 1) / kChartBuckets);
  std::string out = "{\"bucket_bytes\":" + std::to_string(bucket) + ",\"bits_per_char\":[";
  for (uint64_t start = 0; start < n; start += bucket) {
    const uint64_t end = std::min(n, start + bucket);
    double bits = 0.0;
    for (uint64_t i = start; i < end && i < costs.size(); ++i) bits += costs[i];
    if (start > 0) out += ',';
    out += number(bits / static_cast<double>(end - start), 3);
  }
  return out + "]}";
}

std::string index_list(const std::vector<size_t>& indices) {
  std::string out = "[";
  for (size_t i = 0; i < indices.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(indices[i]);
  }
  return out + "]";
}

std::string data_json(const HeatMap& map, std::span<const float> costs, const std::vector<size_t>& costliest,
                      const std::vector<size_t>& cheapest) {
  std::string out = "{\"document_bytes\":" + std::to_string(map.document_bytes) +
                    ",\"document_bits\":" + number(map.document_bits, 3) +
                    ",\"dictionary_bits\":" + number(map.dictionary_bits, 3) +
                    ",\"unplaced_bits\":" + number(map.unplaced_bits, 3) + ",\"articles\":[";
  for (size_t i = 0; i < map.articles.size(); ++i) {
    const HeatArticle& a = map.articles[i];
    if (i > 0) out += ",\n";
    out += "{\"title\":" + json_string(a.title) + ",\"start\":" + std::to_string(a.start) +
           ",\"bytes\":" + std::to_string(a.bytes) + ",\"bits\":" + number(a.bits, 3) + "}";
  }
  out += "],\n\"costliest\":" + index_list(costliest) + ",\n\"cheapest\":" + index_list(cheapest) +
         ",\n\"featured_min_bytes\":" + std::to_string(kFeaturedMinBytes) + ",\n\"chart\":" + chart_json(map, costs) +
         "}";
  return out;
}

// The featured articles first, then all others in their order, while they fit.
std::vector<size_t> text_order(size_t articles, const std::vector<size_t>& costliest,
                               const std::vector<size_t>& cheapest) {
  std::vector<uint8_t> taken(articles, 0);
  std::vector<size_t> order;
  for (const std::vector<size_t>* list : {&costliest, &cheapest})
    for (const size_t i : *list)
      if (!taken[i]) taken[i] = 1, order.push_back(i);
  for (size_t i = 0; i < articles; ++i)
    if (!taken[i]) order.push_back(i);
  return order;
}

constexpr const char* kHead = R"HTML(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; img-src data:">
<link rel="icon" href="data:,">
<title>quire heat map</title>
<style>
body { font: 14px/1.4 sans-serif; margin: 1em 2em; color: #222; background: #fff; }
h1 { font-size: 1.4em; margin: 0.2em 0; }
h2 { font-size: 1.15em; margin: 1.2em 0 0.4em; }
#figures span { margin-right: 1.5em; }
#chart { width: 100%; height: 240px; border: 1px solid #ccc; cursor: crosshair; display: block; }
#chart .marks line { stroke: #888; stroke-width: 1; }
#tip { min-height: 1.4em; color: #444; }
.legend { display: flex; align-items: center; gap: 0.5em; margin: 0.4em 0; }
.legend .bar { width: 320px; height: 14px; border: 1px solid #999; }
.featured { display: flex; gap: 2em; }
.featured > div { flex: 1; min-width: 0; }
.featured ol { padding-left: 2.5em; max-height: 22em; overflow-y: auto; margin: 0; }
.text { white-space: pre-wrap; font: 13px/1.5 monospace; border: 1px solid #ddd; padding: 0.5em;
        max-height: 40em; overflow-y: auto; word-break: break-word; }
.text span.c { border-radius: 2px; }
#article-view:empty { display: none; }
table { border-collapse: collapse; width: 100%; }
th, td { padding: 2px 8px; border-bottom: 1px solid #eee; text-align: right; }
th { cursor: pointer; background: #f4f4f4; position: sticky; top: 0; user-select: none; }
td.title, th.title { text-align: left; }
#table-box { max-height: 32em; overflow-y: auto; border: 1px solid #ddd; }
.note { color: #666; }
a { color: #0645ad; }
</style>
</head>
<body>
<h1>Where the bits go in the document</h1>
<div id="figures"></div>
<h2>Bits per character along the document</h2>
<svg id="chart" preserveAspectRatio="none"></svg>
<div id="tip" class="note">Hover the chart for the figures of a stretch; click it to open the article there. The ticks below the curve mark where the articles start.</div>
<div class="legend"><span>bits per character:</span><span id="legend-low">0</span><canvas class="bar" id="legend" width="320" height="14"></canvas><span id="legend-high"></span></div>
<div id="article-view"></div>
<h2>The costliest and the cheapest articles</h2>
<p class="note" id="featured-note"></p>
<div class="featured"><div><h3>Costliest</h3><ol id="costliest"></ol></div><div><h3>Cheapest</h3><ol id="cheapest"></ol></div></div>
<h2>Articles</h2>
<p><label>Filter by title: <input id="filter" type="search" size="40"></label> <span id="count" class="note"></span></p>
<div id="table-box"><table id="articles"><thead><tr>
<th data-key="index">#</th><th class="title" data-key="title">title</th><th data-key="start">start</th>
<th data-key="bytes">bytes</th><th data-key="bits">bits</th><th data-key="rate">bits/char</th>
</tr></thead><tbody></tbody></table></div>
)HTML";

constexpr const char* kScript = R"JS(
(function () {
  'use strict';
  const data = JSON.parse(document.getElementById('heatmap-data').textContent);
  const articles = data.articles;
  const SCALE = 8;  // bits per character at the top of the colour scale
  let texts = null;
  function textOf(n) {
    if (texts === null) texts = JSON.parse(document.getElementById('heatmap-text').textContent);
    return texts[String(n)];
  }
  function rate(a) { return a.bytes > 0 ? a.bits / a.bytes : 0; }
  function colour(bits) {
    const t = Math.max(0, Math.min(1, bits / SCALE));
    return 'hsl(' + (220 - 220 * t).toFixed(0) + ',85%,' + (90 - 32 * t).toFixed(0) + '%)';
  }
  function fmt(v, d) { return Number(v).toLocaleString('en', {minimumFractionDigits: d, maximumFractionDigits: d}); }
  function link(n) {
    const a = articles[n];
    const el = document.createElement('a');
    el.href = '#article=' + n;
    el.textContent = (a.title || '(untitled)') + ' — ' + fmt(rate(a), 3) + ' bits/char';
    return el;
  }

  function figures() {
    const box = document.getElementById('figures');
    const items = [
      ['document', fmt(data.document_bytes, 0) + ' bytes'],
      ['its bits', fmt(data.document_bits, 0) + ' (' +
        fmt(data.document_bytes > 0 ? data.document_bits / data.document_bytes : 0, 4) + ' per character)'],
      ['dictionary', fmt(data.dictionary_bits, 0) + ' bits'],
      ['articles', fmt(articles.length, 0)]];
    if (data.unplaced_bits > 0.0005)
      items.push(['of them in no character', fmt(data.unplaced_bits, 0) + ' bits (coded text the restoration does not copy)']);
    for (const [k, v] of items) {
      const s = document.createElement('span');
      s.textContent = k + ': ' + v;
      box.appendChild(s);
    }
  }

  function legend() {
    const c = document.getElementById('legend');
    const g = c.getContext('2d');
    for (let x = 0; x < c.width; ++x) {
      g.fillStyle = colour(SCALE * x / (c.width - 1));
      g.fillRect(x, 0, 1, c.height);
    }
    document.getElementById('legend-high').textContent = SCALE + ' or more';
  }

  function chart() {
    const svg = document.getElementById('chart');
    const ns = 'http://www.w3.org/2000/svg';
    const values = data.chart.bits_per_char;
    const W = 1000, H = 240, markH = 18, top = 8;
    const curveH = H - markH - top;
    // The axis spans the values' own range, so that a flat document still shows its changes.
    const high = values.length ? Math.max(...values) : 1, low0 = values.length ? Math.min(...values) : 0;
    const low = Math.max(0, low0 - 0.05 * (high - low0));
    const peak = high > low ? high : low + 1;
    svg.setAttribute('viewBox', '0 0 ' + W + ' ' + H);
    const n = data.document_bytes || 1;
    const x = pos => W * pos / n;
    const y = v => top + curveH - curveH * (v - low) / (peak - low);
    let d = '';
    values.forEach((v, i) => {
      const s = i * data.chart.bucket_bytes, e = Math.min(n, s + data.chart.bucket_bytes);
      d += (i === 0 ? 'M' : 'L') + x(s).toFixed(2) + ',' + y(v).toFixed(2) + 'L' + x(e).toFixed(2) + ',' + y(v).toFixed(2);
    });
    const area = document.createElementNS(ns, 'path');
    area.setAttribute('d', d + 'L' + W + ',' + (top + curveH) + 'L0,' + (top + curveH) + 'Z');
    area.setAttribute('fill', '#f4a582');
    area.setAttribute('fill-opacity', '0.45');
    area.setAttribute('vector-effect', 'non-scaling-stroke');
    const line = document.createElementNS(ns, 'path');
    line.setAttribute('d', d);
    line.setAttribute('fill', 'none');
    line.setAttribute('stroke', '#b2182b');
    line.setAttribute('stroke-width', '1');
    line.setAttribute('vector-effect', 'non-scaling-stroke');
    svg.appendChild(area);
    svg.appendChild(line);
    const marks = document.createElementNS(ns, 'path');
    let m = '';
    let last = -1;
    for (const a of articles) {
      const px = Math.round(x(a.start) * 2) / 2;
      if (px === last) continue;
      last = px;
      m += 'M' + px + ',' + (H - markH + 3) + 'v' + (markH - 4);
    }
    marks.setAttribute('d', m);
    marks.setAttribute('stroke', '#555');
    marks.setAttribute('stroke-width', '1');
    marks.setAttribute('stroke-opacity', String(Math.min(1, Math.max(0.15, 400 / articles.length))));
    marks.setAttribute('vector-effect', 'non-scaling-stroke');
    svg.appendChild(marks);
    const label = document.createElementNS(ns, 'text');
    label.setAttribute('x', '4');
    label.setAttribute('y', String(top + 10));
    label.setAttribute('font-size', '11');
    label.textContent = fmt(peak, 2) + ' bits/char';
    svg.appendChild(label);
    const floor = document.createElementNS(ns, 'text');
    floor.setAttribute('x', '4');
    floor.setAttribute('y', String(top + curveH - 3));
    floor.setAttribute('font-size', '11');
    floor.textContent = fmt(low, 2) + ' bits/char';
    svg.appendChild(floor);
    const at = ev => {
      const r = svg.getBoundingClientRect();
      return Math.max(0, Math.min(n - 1, Math.floor((ev.clientX - r.left) / r.width * n)));
    };
    svg.addEventListener('mousemove', ev => {
      const p = at(ev);
      const b = Math.floor(p / data.chart.bucket_bytes);
      const k = articleAt(p);
      document.getElementById('tip').textContent = 'byte ' + fmt(p, 0) + ': ' + fmt(values[b] || 0, 3) +
        ' bits/char over bytes ' + fmt(b * data.chart.bucket_bytes, 0) + ' on' +
        (k >= 0 ? '; article ' + k + ' ' + (articles[k].title || '(untitled)') : '');
    });
    svg.addEventListener('click', ev => {
      const k = articleAt(at(ev));
      if (k >= 0) location.hash = 'article=' + k;
    });
  }

  // The article that holds byte p, or -1.
  function articleAt(p) {
    let lo = 0, hi = articles.length - 1, found = -1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (articles[mid].start <= p) { found = mid; lo = mid + 1; } else hi = mid - 1;
    }
    return found >= 0 && p < articles[found].start + articles[found].bytes ? found : -1;
  }

  function decodeSteps(b64) {
    const raw = atob(b64);
    const q = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; ++i) q[i] = raw.charCodeAt(i);
    return q;
  }

  // The article's characters, coloured by their bits; a word's spans show its bits.
  function colouredText(n) {
    const box = document.createElement('div');
    box.className = 'text';
    const t = textOf(n);
    if (!t) {
      box.textContent = 'The text of this article is not in the page: it holds the texts that fit in its size, the ' +
        'costliest and cheapest articles first.';
      box.classList.add('note');
      return box;
    }
    const chars = Array.from(t.t);
    const q = decodeSteps(t.q);
    const word = /[\p{L}\p{N}_'-]/u;
    const frag = document.createDocumentFragment();
    for (let i = 0; i < chars.length;) {
      let j = i + 1;
      if (word.test(chars[i])) while (j < chars.length && word.test(chars[j])) ++j;
      let bits = 0;
      for (let k = i; k < j; ++k) bits += q[k] / 8;
      const title = (j - i > 1 ? 'word: ' : '') + bits.toFixed(2) + ' bits';
      for (let k = i; k < j;) {
        let e = k + 1;
        while (e < j && q[e] === q[k]) ++e;
        const s = document.createElement('span');
        s.className = 'c';
        s.style.background = colour(q[k] / 8);
        s.title = title;
        s.textContent = chars.slice(k, e).join('');
        frag.appendChild(s);
        k = e;
      }
      i = j;
    }
    box.appendChild(frag);
    return box;
  }

  function showArticle() {
    const view = document.getElementById('article-view');
    const m = /article=(\d+)/.exec(location.hash);
    view.textContent = '';
    if (!m) return;
    const n = Number(m[1]);
    const head = document.createElement('h2');
    if (n >= articles.length) {
      head.textContent = 'There is no article ' + n + ': the document has ' + articles.length + '.';
      view.appendChild(head);
      return;
    }
    const a = articles[n];
    head.textContent = 'Article ' + n + ': ' + (a.title || '(untitled)');
    const info = document.createElement('p');
    info.textContent = 'bytes ' + fmt(a.start, 0) + ' to ' + fmt(a.start + a.bytes, 0) + ' (' + fmt(a.bytes, 0) +
      '), ' + fmt(a.bits, 1) + ' bits, ' + fmt(rate(a), 4) + ' bits per character';
    view.appendChild(head);
    view.appendChild(info);
    view.appendChild(colouredText(n));
    view.scrollIntoView();
  }

  function featured() {
    document.getElementById('featured-note').textContent = 'By bits per character, among the articles of at least ' +
      fmt(data.featured_min_bytes, 0) + ' bytes; open one to read it coloured.';
    for (const id of ['costliest', 'cheapest']) {
      const list = document.getElementById(id);
      for (const n of data[id]) {
        const li = document.createElement('li');
        const d = document.createElement('details');
        const s = document.createElement('summary');
        s.appendChild(link(n));
        d.appendChild(s);
        d.addEventListener('toggle', () => {
          if (d.open && d.children.length === 1) d.appendChild(colouredText(n));
        });
        li.appendChild(d);
        list.appendChild(li);
      }
    }
  }

  function table() {
    const rows = articles.map((a, i) => ({index: i, title: a.title, start: a.start, bytes: a.bytes, bits: a.bits, rate: rate(a)}));
    const body = document.querySelector('#articles tbody');
    const filter = document.getElementById('filter');
    let key = 'index', down = false;
    const esc = s => s.replace(/[&<>"]/g, c => ({'&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;'})[c]);
    function draw() {
      const f = filter.value.toLowerCase();
      const shown = rows.filter(r => f === '' || r.title.toLowerCase().includes(f));
      shown.sort((a, b) => {
        const x = a[key], y = b[key];
        const c = typeof x === 'string' ? x.localeCompare(y) : x - y;
        return (down ? -c : c) || a.index - b.index;
      });
      body.innerHTML = shown.map(r => '<tr><td>' + r.index + '</td><td class="title"><a href="#article=' + r.index +
        '">' + (esc(r.title) || '(untitled)') + '</a></td><td>' + r.start + '</td><td>' + r.bytes + '</td><td>' +
        r.bits.toFixed(1) + '</td><td>' + r.rate.toFixed(4) + '</td></tr>').join('');
      document.getElementById('count').textContent = shown.length + ' of ' + rows.length + ' articles';
    }
    for (const th of document.querySelectorAll('#articles th')) {
      th.addEventListener('click', () => {
        const k = th.dataset.key;
        down = k === key ? !down : (k === 'bits' || k === 'rate');
        key = k;
        draw();
      });
    }
    filter.addEventListener('input', draw);
    draw();
  }

  figures();
  legend();
  chart();
  featured();
  table();
  window.addEventListener('hashchange', showArticle);
  showArticle();
})();
)JS";

}  // namespace

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (size_t pos = 0; pos < text.size();) {
    const Utf8Char c = next_char(text, pos);
    append_escaped(out, c.code);
    pos += c.length;
  }
  return out + "\"";
}

HeatPage render_heat_page(const HeatMap& map, std::string_view document, std::span<const float> costs,
                          size_t budget) {
  const std::vector<size_t> costliest = costliest_articles(map.articles, kFeaturedArticles, kFeaturedMinBytes);
  const std::vector<size_t> cheapest = cheapest_articles(map.articles, kFeaturedArticles, kFeaturedMinBytes);
  HeatPage page;
  page.html = kHead;
  page.html += "<script type=\"application/json\" id=\"heatmap-data\">\n";
  page.html += data_json(map, costs, costliest, cheapest);
  page.html += "\n</script>\n";
  const std::string tail = std::string("<script>") + kScript + "</script>\n</body>\n</html>\n";
  std::string texts = "{";
  const size_t opening = std::string("<script type=\"application/json\" id=\"heatmap-text\">\n}\n</script>\n").size();
  for (const size_t i : text_order(map.articles.size(), costliest, cheapest)) {
    const std::string one = article_text(i, document, costs, map.articles[i]);
    if (page.html.size() + opening + texts.size() + one.size() + 2 + tail.size() > budget) continue;
    if (page.texts > 0) texts += ",\n";
    texts += one;
    ++page.texts;
  }
  page.html += "<script type=\"application/json\" id=\"heatmap-text\">\n" + texts + "}\n</script>\n";
  page.html += tail;
  return page;
}

}  // namespace quire
