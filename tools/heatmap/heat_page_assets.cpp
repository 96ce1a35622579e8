/*
 * Supplies the fixed text of a self-contained web page that shows what each stretch and article of
 * a coded document costs in bits. Three constants hold the styled opening, the page's elements and
 * the script, and three accessors hand them out as views. The script ties them together: it finds
 * elements by id, reads the figures as JSON from an element heatmap-data, and fills the charts,
 * lists and table. Packed texts and their dictionary come from elements heatmap-texts and
 * heatmap-dictionary. The constants hold none of these three elements, so whoever assembles the
 * page has to add them, the figures ahead of the script.
 */
#include "tools/heatmap/heat_page_assets.h"

namespace quire {

namespace {

// The policy starts from default-src 'none' and admits only inline styles, inline script and data:
// images, so a linked font or stylesheet would not load. The colour classes h0 to h63 and d0 to
// d63 are added by the script: a character of 2 bits gets round(2 / 8 * 63) = 16, hence h16, and 8
// bits or more get h63. Article cells stay on one line of fixed height because the table places
// its rows by one shared height. In windows-1252 each letter of the script's packed alphabet takes
// one byte. The text ends with body still open.
constexpr std::string_view kHead = R"HTML(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="windows-1252">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; img-src data:">
<link rel="icon" href="data:,">
<title>quire heat map</title>
<style>
body { font: 14px/1.4 sans-serif; margin: 1em 2em; color: #222; background: #fff; }
h1 { font-size: 1.4em; margin: 0.2em 0; }
h2 { font-size: 1.15em; margin: 1.2em 0 0.4em; }
h3 { font-size: 1em; margin: 0.6em 0 0.3em; }
bdi.t { unicode-bidi: isolate; }
.skip { position: absolute; left: -999px; }
.skip:focus { left: 1em; top: 0.5em; background: #fff; padding: 0.2em 0.5em; border: 1px solid #0645ad; }
#figures span { margin-right: 1.5em; display: inline-block; }
#loading { color: #8a5a00; }
.chart { width: 100%; display: block; border: 1px solid #ccc; cursor: crosshair; user-select: none; }
.chart:focus { outline: 2px solid #0645ad; }
.chart[hidden] { display: none; }
.chart text { font-size: 11px; fill: #333; }
#tip { min-height: 2.8em; color: #444; }
.controls button, .controls label { margin-right: 0.8em; }
.legend { display: flex; align-items: center; gap: 0.5em; margin: 0.4em 0; flex-wrap: wrap; }
.legend .bar { width: 320px; max-width: 60vw; height: 14px; border: 1px solid #999; }
.columns { display: flex; gap: 2em; }
.columns > div { flex: 1; min-width: 0; overflow-x: auto; }
.featured ol { padding-left: 2.5em; max-height: 22em; overflow-y: auto; margin: 0; }
.text { white-space: pre-wrap; font: 13px/1.5 monospace; border: 1px solid #ddd; padding: 0.5em;
        max-height: 40em; overflow-y: auto; word-break: break-word; }
.text.header { background: #fafafa; max-height: 12em; border-bottom: 3px double #bbb; margin-bottom: 0; }
.text span.c { border-radius: 2px; }
.text .piece { display: block; }
#text-tip { position: fixed; pointer-events: none; background: #fffff0; border: 1px solid #999; padding: 2px 6px;
            font-size: 12px; display: none; z-index: 2; max-width: 30em; }
#article-view:empty { display: none; }
#article-view { border-left: 3px solid #ddd; padding-left: 1em; margin: 1em 0; }
table { border-collapse: collapse; }
table.small td, table.small th { padding: 1px 8px; text-align: right; border-bottom: 1px solid #eee; }
table.small th:first-child { text-align: left; }
#articles { width: 100%; table-layout: fixed; }
#articles th, #articles td { padding: 0 8px; border-bottom: 1px solid #eee; text-align: right; height: 24px;
                             white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
#articles th { background: #f4f4f4; position: sticky; top: 0; z-index: 1; }
#articles th button { font: inherit; font-weight: bold; background: none; border: 0; cursor: pointer; padding: 0; }
#articles .title { text-align: left; width: 40%; }
#articles .index { width: 4.5em; }
#table-box { height: 32em; overflow: auto; border: 1px solid #ddd; }
.note { color: #666; }
a { color: #0645ad; }
@media (max-width: 700px) {
  body { margin: 0.5em; }
  .columns { display: block; }
  #articles { table-layout: auto; }
  #articles .title { max-width: 12em; }
}
</style>
</head>
<body>
<a class="skip" href="#articles-heading">Skip to the table of articles</a>
<h1>Where the bits go in the document</h1>
<p id="loading" role="status">Loading the page&rsquo;s figures&hellip;</p>
)HTML";

// The ids are the script's handles, so a rename here needs the same rename there. The difference
// chart and colour choice start hidden and appear only when the figures carry a comparison. The
// heights 250 and 140 repeat H in drawChart and drawDelta. A chart 800px wide leaves 800 - 64 - 10
// = 726 for the plot, so at most 363 drawn buckets. The tbody is empty because draw fills in only
// rows near the view: scrolled to 2500 in a box 448px high with 25px rows, it starts at row 98,
// draws up to 23 and puts a 2450px spacer above them.
constexpr std::string_view kBody = R"HTML(<div id="figures"></div>
<h2>Bits per byte along the document</h2>
<svg id="chart" class="chart" height="250" tabindex="0" role="img" aria-label="Bits per byte along the document: arrow keys move between articles, Enter opens one"></svg>
<svg id="delta-chart" class="chart" height="140" hidden role="img" aria-label="The difference against the other file along the document"></svg>
<div id="tip" class="note" aria-live="polite">Hover the chart for the figures of a stretch; click to open the article there, or drag across a stretch to zoom in on it. From the keyboard: focus the chart, then the arrow keys and Enter.</div>
<p class="controls"><button type="button" id="zoom-out" hidden>Show the whole document</button><span id="colour-mode" hidden>Colour the text by: <label><input type="radio" name="colour" value="bits" checked> its bits</label><label><input type="radio" name="colour" value="delta"> the difference against the other file</label></span></p>
<div class="legend"><span id="legend-name">bits per character:</span><span id="legend-low">0</span><canvas class="bar" id="legend" width="320" height="14"></canvas><span id="legend-high"></span></div>
<div id="article-view"></div>
<div id="text-tip"></div>
<div class="columns"><div><h2>Bits by kind of content</h2><div id="kinds"></div></div><div><h2>Bits by coded form</h2><div id="forms"></div></div></div>
<h2>The costliest and the cheapest articles</h2>
<p class="note"><span id="featured-note"></span> <button type="button" id="ranking"></button></p>
<div class="columns featured"><div><h3>Costliest</h3><ol id="costliest"></ol></div><div><h3>Cheapest</h3><ol id="cheapest"></ol></div></div>
<h2 id="articles-heading" tabindex="-1">Articles</h2>
<p><label>Filter by title: <input id="filter" type="search" size="40"></label> <span id="count" class="note"></span> <a id="csv" href="#" download="heatmap-articles.csv">The table as CSV</a></p>
<div id="table-box"><table id="articles"><thead><tr id="columns"></tr></thead><tbody></tbody></table></div>
)HTML";

// Figures, charts, lists and table are drawn at once from the JSON; an article's text is unpacked
// only when location.hash names it, and after the document is parsed. packedBytes, inflate,
// decodeRuns and unpack must mirror the page's writer step for step: the range decoder adjusts its
// chances after each bit, so one differing step spoils everything after it. Two letters can carry
// 15 bits because 182 * 182 = 33124 exceeds 32768. Each showArticle call raises opening, and
// openArticle gives up after unpacking if its token is out of date, so a slow article cannot draw
// over a newer one.
constexpr std::string_view kScript = R"JS(
(function () {
  'use strict';
  const $ = id => document.getElementById(id);
  const data = JSON.parse($('heatmap-data').textContent);
  const articles = data.articles;
  const N = articles.length;
  const other = data.against || null;
  const STEPS = 1024;  // bits in the packed articles are whole numbers of 1/1024 bit
  const SCALE = 8;     // bits per character at the top of the colour scale
  const SPREAD = 4;    // bits per character at either end of the difference's scale
  const FORMS = ['word code', 'literal', 'escape', 'control', 'no symbol'];
  const PLURAL = ['word codes', 'literals', 'escapes', 'controls', 'bytes of no symbol'];
  const KINDS = Object.keys(data.content_kinds);
  const LEVELS = 64;

  const formats = [];
  function fmt(v, d) {
    if (!formats[d]) formats[d] = new Intl.NumberFormat('en', {minimumFractionDigits: d, maximumFractionDigits: d});
    return formats[d].format(v);
  }
  function signed(v, d) { return (v > 0 ? '+' : v < 0 ? '−' : '±') + fmt(Math.abs(v), d); }
  function rate(bits, bytes) { return bytes > 0 ? bits / bytes : 0; }
  function headerBytes(a) { return a.header_bytes || 0; }
  function el(tag, text, cls) {
    const e = document.createElement(tag);
    if (text !== undefined) e.textContent = text;
    if (cls) e.className = cls;
    return e;
  }
  // A title stands apart from the figures beside it, whatever its direction.
  function titleOf(n) {
    const b = el('bdi', articles[n].title || '(untitled)', 't');
    return b;
  }
  function put(parent, ...parts) {
    for (const p of parts) parent.append(p);
    return parent;
  }
  function palette(f) {
    const p = [];
    for (let i = 0; i < LEVELS; ++i) p.push(f(i / (LEVELS - 1)));
    return p;
  }
  const HEAT = palette(t => 'hsl(' + (220 - 220 * t).toFixed(0) + ',85%,' + (90 - 32 * t).toFixed(0) + '%)');
  const DIVERGE = palette(t => {
    const d = 2 * t - 1;  // -1: this file's model wins, +1: it loses
    return d < 0 ? 'hsl(215,80%,' + (96 - 40 * -d).toFixed(0) + '%)' : 'hsl(5,80%,' + (96 - 40 * d).toFixed(0) + '%)';
  });
  // The colours as classes: a piece of text is then one string of markup.
  const sheet = document.createElement('style');
  sheet.textContent = HEAT.map((c, i) => '.text .h' + i + '{background:' + c + '}').join('\n') + '\n' +
    DIVERGE.map((c, i) => '.text .d' + i + '{background:' + c + '}').join('\n');
  document.head.append(sheet);
  const esc = t => t.replace(/[&<>]/g, c => c === '&' ? '&amp;' : c === '<' ? '&lt;' : '&gt;');
  function heatLevel(bits) { return Math.max(0, Math.min(LEVELS - 1, Math.round(bits / SCALE * (LEVELS - 1)))); }
  function divergeLevel(d) {
    return Math.max(0, Math.min(LEVELS - 1, Math.round((d / SPREAD + 1) / 2 * (LEVELS - 1))));
  }

  // The stretch of the document each article's page takes: its header, then its text.
  const regionStart = new Float64Array(N);
  for (let i = 0; i < N; ++i) regionStart[i] = articles[i].start - headerBytes(articles[i]);
  function articleAt(p) {
    let lo = 0, hi = N - 1, found = -1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (regionStart[mid] <= p) { found = mid; lo = mid + 1; } else hi = mid - 1;
    }
    return found >= 0 && p < articles[found].start + articles[found].bytes ? found : -1;
  }

  function figures() {
    const box = $('figures');
    const placed = data.document_bits - data.unplaced_bits;
    const items = [
      'the placed text: ' + fmt(rate(placed, data.document_bytes), 4) + ' bits per byte (' + fmt(placed, 0) +
        ' bits over ' + fmt(data.document_bytes, 0) + ' bytes)',
      'unplaced: ' + fmt(data.unplaced_bits, 0) + ' bits (coded text the restoration copies nowhere)',
      'dictionary: ' + fmt(data.dictionary_bits, 0) + ' bits',
      'articles: ' + fmt(N, 0)];
    if (other) {
      const theirs = other.document_bits - other.unplaced_bits;
      items.push('the other file: ' + fmt(rate(theirs, data.document_bytes), 4) + ' bits per byte placed (' +
        signed(placed - theirs, 0) + ' bits here), ' + fmt(other.unplaced_bits, 0) + ' unplaced');
    }
    for (const t of items) box.append(el('span', t));
  }

  function legend(delta) {
    const c = $('legend');
    const g = c.getContext('2d');
    const p = delta ? DIVERGE : HEAT;
    for (let x = 0; x < c.width; ++x) {
      g.fillStyle = p[Math.round(x / (c.width - 1) * (LEVELS - 1))];
      g.fillRect(x, 0, 1, c.height);
    }
    $('legend-name').textContent = delta ? 'bits per character against the other file:' : 'bits per character:';
    $('legend-low').textContent = delta ? '−' + SPREAD + ' (this file wins)' : '0';
    $('legend-high').textContent = delta ? '+' + SPREAD + ' (this file loses)' : SCALE + ' or more';
  }

  function smallTable(heads, rows) {
    const t = el('table', undefined, 'small');
    const h = el('tr');
    for (const x of heads) { const th = el('th', x); th.scope = 'col'; h.append(th); }
    t.append(put(el('thead'), h));
    const b = el('tbody');
    for (const r of rows) {
      const tr = el('tr');
      r.forEach((x, i) => { if (i === 0) { const th = el('th', x); th.scope = 'row'; tr.append(th); } else tr.append(el('td', x)); });
      b.append(tr);
    }
    t.append(b);
    return t;
  }
  // By kind of content: [name, bytes, bits] in, a table out.
  function kindsTable(entries) {
    let bytes = 0, bits = 0;
    for (const [, b, s] of entries) { bytes += b; bits += s; }
    return smallTable(['kind', 'bytes', 'share', 'bits', 'share', 'bits/byte'],
      entries.filter(e => e[1] > 0).map(([k, b, s]) => [k.replace('_', ' '), fmt(b, 0), fmt(100 * rate(b, bytes), 1) + '%',
        fmt(s, 1), fmt(100 * rate(s, bits), 1) + '%', fmt(rate(s, b), 3)]));
  }
  function formsTable(entries) {
    return smallTable(['form', 'symbols', 'bytes written', 'bits', 'bits/symbol'],
      entries.filter(e => e[1] > 0 || e[3] > 0).map(([f, n, b, s]) => [f, fmt(n, 0), fmt(b, 0), fmt(s, 1), fmt(rate(s, n), 3)]));
  }
  function totals() {
    $('kinds').append(kindsTable(KINDS.map(k => [k, data.content_kinds[k].bytes, data.content_kinds[k].bits])));
    const f = data.coded_forms;
    $('forms').append(formsTable(FORMS.slice(0, 4).filter(k => f[k]).map(k => [k, f[k].symbols, f[k].bytes, f[k].bits])));
    if (f.carried_controls > 0)
      $('forms').append(el('p', fmt(f.carried_controls, 0) + ' controls that write nothing hand their bits to the symbol after them.', 'note'));
  }

  // ---- The chart ----
  const n = data.document_bytes || 1;
  const F = data.chart.buckets;
  const bucketStart = k => Math.floor(k * n / F);
  function prefix(values) {
    const c = new Float64Array(F + 1);
    for (let k = 0; k < F; ++k) c[k + 1] = c[k] + (values[k] || 0);
    return c;
  }
  const cum = prefix(data.chart.bits);
  const otherCum = data.chart.against_bits ? prefix(data.chart.against_bits) : null;
  const view = {from: 0, to: F};  // in fine buckets
  let cursor = -1;                 // the article the keyboard is on
  let shown = [];                  // the drawn buckets: {s, e, bpb, delta}
  const M = {left: 64, right: 10, top: 8, bottom: 40};
  const ns = 'http://www.w3.org/2000/svg';
  function svgEl(tag, attrs, text) {
    const e = document.createElementNS(ns, tag);
    for (const k in attrs) e.setAttribute(k, attrs[k]);
    if (text !== undefined) e.textContent = text;
    return e;
  }
  function niceStep(raw) {
    const p = Math.pow(10, Math.floor(Math.log10(raw)));
    for (const m of [1, 2, 5, 10]) if (m * p >= raw) return m * p;
    return 10 * p;
  }
  function mb(bytes, step) {
    const d = Math.max(0, Math.min(6, Math.ceil(-Math.log10(step / 1e6) - 1e-9)));
    return fmt(bytes / 1e6, d) + ' MB';
  }
  function drawChart() {
    const svg = $('chart');
    const W = Math.max(200, svg.clientWidth || 800), H = 250;
    const plotW = W - M.left - M.right, plotH = H - M.top - M.bottom;
    svg.setAttribute('viewBox', '0 0 ' + W + ' ' + H);
    svg.setAttribute('width', W);
    svg.textContent = '';
    const span = view.to - view.from;
    const B = Math.max(1, Math.min(span, Math.floor(plotW / 2)));
    shown = [];
    for (let g = 0; g < B; ++g) {
      const k0 = view.from + Math.floor(g * span / B), k1 = view.from + Math.floor((g + 1) * span / B);
      const s = bucketStart(k0), e = bucketStart(k1);
      const bits = cum[k1] - cum[k0];
      const b = {s: s, e: e, bpb: rate(bits, e - s), delta: 0};
      if (otherCum) b.delta = rate(bits - (otherCum[k1] - otherCum[k0]), e - s);
      shown.push(b);
    }
    const from = bucketStart(view.from), to = bucketStart(view.to);
    const x = p => M.left + plotW * (p - from) / Math.max(1, to - from);
    let high = -Infinity, low = Infinity;
    for (const b of shown) if (b.e > b.s) { high = Math.max(high, b.bpb); low = Math.min(low, b.bpb); }
    if (!isFinite(high)) { high = 1; low = 0; }
    low = Math.max(0, low - 0.05 * (high - low));
    if (high <= low) high = low + 1;
    const y = v => M.top + plotH - plotH * (v - low) / (high - low);
    let d = '';
    shown.forEach((b, i) => {
      d += (i === 0 ? 'M' : 'L') + x(b.s).toFixed(1) + ',' + y(b.bpb).toFixed(1) + 'L' + x(b.e).toFixed(1) + ',' + y(b.bpb).toFixed(1);
    });
    const base = M.top + plotH;
    svg.append(svgEl('path', {d: d + 'L' + x(to).toFixed(1) + ',' + base + 'L' + M.left + ',' + base + 'Z', fill: '#f4a582', 'fill-opacity': '0.45'}));
    svg.append(svgEl('path', {d: d, fill: 'none', stroke: '#b2182b', 'stroke-width': '1'}));
    // The axes sit outside the curve: values on the left, megabytes below.
    svg.append(svgEl('line', {x1: M.left, y1: M.top, x2: M.left, y2: base, stroke: '#999'}));
    svg.append(svgEl('text', {x: M.left - 4, y: M.top + 9, 'text-anchor': 'end'}, fmt(high, 2)));
    svg.append(svgEl('text', {x: M.left - 4, y: base, 'text-anchor': 'end'}, fmt(low, 2)));
    svg.append(svgEl('text', {x: 4, y: M.top + plotH / 2, 'font-size': '10'}, 'bits/byte'));
    const step = niceStep((to - from) * 80 / plotW);
    for (let t = Math.ceil(from / step) * step; t <= to; t += step) {
      svg.append(svgEl('line', {x1: x(t), y1: base, x2: x(t), y2: base + 4, stroke: '#666'}));
      // The end labels stay inside the chart.
      const anchor = x(t) > W - 40 ? 'end' : x(t) < M.left + 20 ? 'start' : 'middle';
      svg.append(svgEl('text', {x: x(t), y: base + 15, 'text-anchor': anchor}, mb(t, step)));
    }
    // Where articles start, only while the marks stand apart.
    const first = Math.max(0, articleAt(from)), marks = [];
    let last = -Infinity;
    for (let i = first; i < N && articles[i].start < to; ++i) {
      const px = x(articles[i].start);
      if (px - last >= 3) { marks.push(px); last = px; }
      if (marks.length > plotW / 3) break;
    }
    let note = '';
    if (marks.length <= plotW / 3) {
      let m = '';
      for (const px of marks) m += 'M' + px.toFixed(1) + ',' + (base + 20) + 'v12';
      svg.append(svgEl('path', {d: m, stroke: '#555', 'stroke-width': '1'}));
    } else {
      note = 'drag across a stretch to see where its articles start';
    }
    svg.append(svgEl('text', {x: W - M.right, y: H - 2, 'text-anchor': 'end', fill: '#666'}, note));
    if (cursor >= 0 && articles[cursor].start >= from && articles[cursor].start < to)
      svg.append(svgEl('rect', {x: x(regionStart[cursor]), y: M.top, width: Math.max(1, x(articles[cursor].start + articles[cursor].bytes) - x(regionStart[cursor])), height: plotH, fill: '#0645ad', 'fill-opacity': '0.25'}));
    $('zoom-out').hidden = view.from === 0 && view.to === F;
    if (otherCum) drawDelta(x, from, to);
  }
  function drawDelta(x, from, to) {
    const svg = $('delta-chart');
    svg.hidden = false;
    const W = Math.max(200, svg.clientWidth || 800), H = 140, plotH = H - M.top - 24;
    svg.setAttribute('viewBox', '0 0 ' + W + ' ' + H);
    svg.setAttribute('width', W);
    svg.textContent = '';
    let most = 0;
    for (const b of shown) most = Math.max(most, Math.abs(b.delta));
    if (most === 0) most = 1;
    const mid = M.top + plotH / 2;
    const y = v => mid - plotH / 2 * v / most;
    let up = '', down = '';
    for (const b of shown) {
      const r = 'M' + x(b.s).toFixed(1) + ',' + mid + 'V' + y(b.delta).toFixed(1) + 'H' + x(b.e).toFixed(1) + 'V' + mid + 'Z';
      if (b.delta > 0) up += r; else down += r;
    }
    svg.append(svgEl('path', {d: up, fill: '#d6604d'}), svgEl('path', {d: down, fill: '#4393c3'}));
    svg.append(svgEl('line', {x1: M.left, y1: mid, x2: W - M.right, y2: mid, stroke: '#666'}));
    svg.append(svgEl('text', {x: M.left - 4, y: M.top + 9, 'text-anchor': 'end'}, signed(most, 3)));
    svg.append(svgEl('text', {x: M.left - 4, y: M.top + plotH, 'text-anchor': 'end'}, signed(-most, 3)));
    svg.append(svgEl('text', {x: M.left, y: H - 4}, 'bits per byte here less the other file’s: above the line this file’s model loses, below it wins'));
  }
  function positionAt(svg, ev) {
    const r = svg.getBoundingClientRect();
    const from = bucketStart(view.from), to = bucketStart(view.to);
    const f = (ev.clientX - r.left - M.left) / Math.max(1, r.width - M.left - M.right);
    return Math.max(from, Math.min(to - 1, Math.floor(from + f * (to - from))));
  }
  function tipFor(p, k) {
    const tip = $('tip');
    tip.textContent = '';
    const b = shown.find(s => p >= s.s && p < s.e) || shown[0];
    let t = 'byte ' + fmt(p, 0) + ' (' + mb(p, 1000) + '): ' + fmt(b.bpb, 3) + ' bits/byte over bytes ' + fmt(b.s, 0) + ' to ' + fmt(b.e, 0);
    if (otherCum) t += ', ' + signed(b.delta, 3) + ' against the other file';
    tip.append(t);
    if (k >= 0) {
      const a = articles[k];
      tip.append('; article ' + k + ' ', titleOf(k), ' (' + (p < a.start ? 'its page header' : 'its text') + '), ' +
        fmt(rate(a.bits, a.bytes), 3) + ' bits/byte');
    }
  }
  function chart() {
    const svg = $('chart');
    let dragFrom = null, band = null;
    svg.addEventListener('mousedown', ev => { dragFrom = {x: ev.clientX, p: positionAt(svg, ev)}; ev.preventDefault(); });
    svg.addEventListener('mousemove', ev => {
      const p = positionAt(svg, ev);
      tipFor(p, articleAt(p));
      if (dragFrom && Math.abs(ev.clientX - dragFrom.x) > 4) {
        const r = svg.getBoundingClientRect();
        if (!band) { band = svgEl('rect', {y: 0, height: 250, fill: '#0645ad', 'fill-opacity': '0.15'}); svg.append(band); }
        band.setAttribute('x', Math.min(dragFrom.x, ev.clientX) - r.left);
        band.setAttribute('width', Math.abs(ev.clientX - dragFrom.x));
      }
    });
    window.addEventListener('mouseup', ev => {
      if (!dragFrom) return;
      const start = dragFrom;
      dragFrom = null;
      band = null;
      if (Math.abs(ev.clientX - start.x) > 4) {
        const a = Math.min(start.p, positionAt(svg, ev)), b = Math.max(start.p, positionAt(svg, ev));
        const k0 = Math.max(0, Math.floor(a * F / n)), k1 = Math.min(F, Math.max(k0 + 1, Math.ceil((b + 1) * F / n)));
        view.from = k0;
        view.to = k1;
        drawChart();
      } else if (ev.target === svg || svg.contains(ev.target)) {
        const k = articleAt(start.p);
        if (k >= 0) location.hash = 'article=' + k;
      }
    });
    svg.addEventListener('keydown', ev => {
      let k = cursor;
      if (ev.key === 'ArrowRight') k = Math.min(N - 1, k + 1);
      else if (ev.key === 'ArrowLeft') k = Math.max(0, k < 0 ? 0 : k - 1);
      else if (ev.key === 'Home') k = 0;
      else if (ev.key === 'End') k = N - 1;
      else if (ev.key === 'Enter' && k >= 0) { location.hash = 'article=' + k; ev.preventDefault(); return; }
      else return;
      ev.preventDefault();
      cursor = k;
      const s = articles[k].start;
      if (s < bucketStart(view.from) || s >= bucketStart(view.to)) { view.from = 0; view.to = F; }
      drawChart();
      tipFor(s, k);
    });
    $('zoom-out').addEventListener('click', () => { view.from = 0; view.to = F; drawChart(); });
    let pending = false;
    window.addEventListener('resize', () => {
      if (pending) return;
      pending = true;
      requestAnimationFrame(() => { pending = false; drawChart(); });
    });
    drawChart();
  }

  // ---- The featured lists ----
  function featured() {
    const near = data.ranked_by_neighbourhood;
    let raw = !near;
    const button = $('ranking');
    function draw() {
      $('featured-note').textContent = raw
        ? 'By bits per byte, among the articles of at least ' + fmt(data.featured_min_bytes, 0) + ' bytes.'
        : 'By bits per byte less the mean of the 5 MB of the document around each (the model learns as it reads, so ' +
          'early articles cost more), among the articles of at least ' + fmt(data.featured_min_bytes, 0) + ' bytes.';
      button.hidden = !near;
      button.textContent = raw ? 'Rank against the neighbourhood' : 'Show the raw ranking';
      for (const id of ['costliest', 'cheapest']) {
        const list = $(id);
        list.textContent = '';
        for (const k of data[(raw ? 'raw_' : '') + id]) {
          const a = articles[k];
          const link = el('a');
          link.href = '#article=' + k;
          const r = rate(a.bits, a.bytes);
          let tail = ' — ' + fmt(r, 3) + ' bits/byte';
          const nb = data.neighbourhood_bpb[k];
          if (!raw && nb !== undefined) tail += ', ' + signed(r - nb, 3) + ' against its neighbourhood';
          put(link, titleOf(k), tail);
          list.append(put(el('li'), link));
        }
      }
    }
    button.addEventListener('click', () => { raw = !raw; draw(); });
    draw();
  }

  // ---- The table: only the rows in view are drawn ----
  function table() {
    const box = $('table-box'), body = document.querySelector('#articles tbody'), filter = $('filter');
    const lower = articles.map(a => (a.title || '(untitled)').toLowerCase());
    const col = (key, label, cls, value, text, down) => ({key, label, cls, value, text, down});
    const bitsOther = i => other.articles[i];
    const columns = [
      col('index', '#', 'index', i => i, i => String(i), false),
      col('title', 'title', 'title', null, null, false),
      col('start', 'start', '', i => articles[i].start, i => String(articles[i].start), false),
      col('bytes', 'bytes', '', i => articles[i].bytes, i => String(articles[i].bytes), true),
      col('bits', 'bits', '', i => articles[i].bits, i => articles[i].bits.toFixed(1), true),
      col('rate', 'bits/byte', '', i => rate(articles[i].bits, articles[i].bytes), i => rate(articles[i].bits, articles[i].bytes).toFixed(4), true)];
    if (other) {
      columns.push(col('delta', 'Δ bits', '', i => articles[i].bits - bitsOther(i), i => signed(articles[i].bits - bitsOther(i), 1), true));
      columns.push(col('delta_rate', 'Δ bits/byte', '', i => rate(articles[i].bits - bitsOther(i), articles[i].bytes),
        i => signed(rate(articles[i].bits - bitsOther(i), articles[i].bytes), 4), true));
    }
    const values = {};
    for (const c of columns) {
      if (!c.value) continue;
      const v = new Float64Array(N);
      for (let i = 0; i < N; ++i) v[i] = c.value(i);
      values[c.key] = v;
    }
    let key = 'index', down = false, order = null, shownRows = null, rowH = 25;
    const head = $('columns');
    const buttons = {};
    for (const c of columns) {
      const th = el('th');
      th.scope = 'col';
      if (c.cls) th.className = c.cls;
      const b = el('button', c.label);
      b.type = 'button';
      b.addEventListener('click', () => {
        down = c.key === key ? !down : c.down;
        key = c.key;
        sort();
        refilter();
      });
      buttons[c.key] = th;
      th.append(b);
      head.append(th);
    }
    function sort() {
      const idx = new Array(N);
      for (let i = 0; i < N; ++i) idx[i] = i;
      const sign = down ? -1 : 1;
      if (key === 'title') idx.sort((a, b) => sign * (lower[a] < lower[b] ? -1 : lower[a] > lower[b] ? 1 : 0) || a - b);
      else { const v = values[key]; idx.sort((a, b) => sign * (v[a] - v[b]) || a - b); }
      order = idx;
      for (const k in buttons) buttons[k].setAttribute('aria-sort', k === key ? (down ? 'descending' : 'ascending') : 'none');
    }
    function refilter() {
      const f = filter.value.toLowerCase();
      box.scrollTop = 0;
      shownRows = f === '' ? order : order.filter(i => lower[i].includes(f));
      $('count').textContent = fmt(shownRows.length, 0) + ' of ' + fmt(N, 0) + ' articles';
      draw();
    }
    function spacer(h) {
      const tr = el('tr');
      tr.style.height = h + 'px';
      const td = el('td');
      td.colSpan = columns.length;
      td.style.padding = '0';
      td.style.border = '0';
      td.style.height = h + 'px';
      tr.append(td);
      return tr;
    }
    function draw() {
      const first = Math.max(0, Math.floor(box.scrollTop / rowH) - 2);
      const count = Math.ceil(box.clientHeight / rowH) + 5;
      const last = Math.min(shownRows.length, first + count);
      const frag = document.createDocumentFragment();
      frag.append(spacer(first * rowH));
      for (let r = first; r < last; ++r) {
        const i = shownRows[r];
        const tr = el('tr');
        for (const c of columns) {
          const td = el('td', undefined, c.cls);
          if (c.key === 'title') {
            const a = el('a');
            a.href = '#article=' + i;
            a.append(titleOf(i));
            td.append(a);
          } else td.textContent = c.text(i);
          tr.append(td);
        }
        frag.append(tr);
      }
      frag.append(spacer((shownRows.length - last) * rowH));
      body.replaceChildren(frag);
      const row = body.children[1];
      if (row && row.offsetHeight > 0 && Math.abs(row.offsetHeight - rowH) > 0.5) { rowH = row.offsetHeight; draw(); }
    }
    let pending = false;
    box.addEventListener('scroll', () => {
      if (pending) return;
      pending = true;
      requestAnimationFrame(() => { pending = false; draw(); });
    });
    filter.addEventListener('input', refilter);
    sort();
    refilter();
    // The CSV from the page's own figures, made when asked for.
    $('csv').addEventListener('click', ev => {
      const q = s => '"' + String(s).replace(/"/g, '""') + '"';
      const lines = [['index', 'title', 'start', 'bytes', 'bits', 'bits_per_byte', 'header_bytes', 'header_bits']
        .concat(other ? ['other_bits', 'delta_bits'] : []).join(',')];
      for (let i = 0; i < N; ++i) {
        const a = articles[i];
        const row = [i, q(a.title), a.start, a.bytes, a.bits.toFixed(3), rate(a.bits, a.bytes).toFixed(6), headerBytes(a),
          (a.header_bits || 0).toFixed(3)];
        if (other) row.push(bitsOther(i).toFixed(3), (a.bits - bitsOther(i)).toFixed(3));
        lines.push(row.join(','));
      }
      const link = ev.currentTarget;
      if (link.dataset.url) URL.revokeObjectURL(link.dataset.url);
      link.dataset.url = URL.createObjectURL(new Blob([lines.join('\r\n') + '\r\n'], {type: 'text/csv'}));
      link.href = link.dataset.url;
    });
  }

  // ---- The packed articles, inflated when opened ----
  let texts = null, lineStart = null;
  const parsed = new Promise(resolve => {
    if (document.readyState !== 'loading') resolve();
    else document.addEventListener('DOMContentLoaded', () => resolve());
  });
  function packedText(k) {
    if (texts === null) {
      texts = $('heatmap-texts').textContent;
      lineStart = new Float64Array(N + 1);
      let p = texts.indexOf('\n') + 1;
      for (let i = 0; i < N; ++i) {
        lineStart[i] = p;
        const e = texts.indexOf('\n', p);
        p = e < 0 ? texts.length : e + 1;
      }
      lineStart[N] = p;
    }
    return texts.substring(lineStart[k], lineStart[k + 1] - 1);
  }
  // Packed text: 15 bits in every two characters of a 182-letter alphabet
  // ("!" to "~" but "<", then U+00A0 on), most significant first; a last odd
  // character holds up to 7 bits.
  const LETTER = new Int16Array(256).fill(-1);
  for (let c = 0x21, n = 0; n < 182; ++c) {
    if (c === 0x7F) c = 0xA0;
    if (c !== 0x3C) LETTER[c] = n++;
  }
  function packedBytes(s) {
    const k = s.length, bytes = new Uint8Array(Math.floor((15 * (k >> 1) + 7 * (k & 1)) / 8));
    const letter = i => {
      const c = s.charCodeAt(i), v = c < 256 ? LETTER[c] : -1;
      if (v < 0) throw new Error('a character that is not packed text at ' + i);
      return v;
    };
    let acc = 0, held = 0, o = 0;
    for (let i = 0; i < k; i += 2) {
      const odd = i + 1 === k;
      acc = ((acc << (odd ? 7 : 15)) | (odd ? letter(i) : letter(i) * 182 + letter(i + 1))) & 0x3FFFFF;
      held += odd ? 7 : 15;
      for (; held >= 8 && o < bytes.length; held -= 8) bytes[o++] = (acc >> (held - 8)) & 255;
    }
    return bytes;
  }
  // The preset dictionary every article's deflate starts from, given to the
  // inflater as a stored block first, its output then dropped.
  let dictionaryBlock = null;
  function dictionary() {
    if (dictionaryBlock === null) {
      const d = packedBytes($('heatmap-dictionary').textContent), n = d.length;
      dictionaryBlock = new Uint8Array(5 + n);
      dictionaryBlock.set([0, n & 255, n >> 8, ~n & 255, (~n >> 8) & 255]);
      dictionaryBlock.set(d, 5);
    }
    return dictionaryBlock;
  }
  async function inflate(packed) {
    const bytes = packedBytes(packed), preset = dictionary(), skip = preset.length - 5;
    // Written and read straight, without a Blob: that would go through the browser's own process.
    const ds = new DecompressionStream('deflate-raw');
    const writer = ds.writable.getWriter();
    writer.write(preset);
    writer.write(bytes);
    writer.close();
    const reader = ds.readable.getReader(), chunks = [];
    let total = 0;
    for (;;) {
      const {value, done} = await reader.read();
      if (done) break;
      chunks.push(value);
      total += value.length;
    }
    if (chunks.length === 1) return chunks[0].subarray(skip);
    const out = new Uint8Array(total);
    for (let i = 0, at = 0; i < chunks.length; at += chunks[i].length, ++i) out.set(chunks[i], at);
    return out.subarray(skip);
  }
  // The runs' range coder and its model, as the page's writer has them.
  function runDecoder(c) {
    let at = 0, low = 0, high = 0xFFFFFFFF, x = 0;
    const next = () => at < c.length ? c[at++] : 0;
    for (let i = 0; i < 4; ++i) x = (x * 256 + next()) >>> 0;
    // One binary digit, with its chance of a 1 (in 1/65536) at p[i], learnt as it goes.
    return (p, seen, i) => {
      const mid = low + Math.floor((high - low) * p[i] / 65536);
      const bit = x <= mid ? 1 : 0;
      if (bit) high = mid; else low = mid + 1;
      const shift = Math.min(seen[i] + 1, 5);
      if (seen[i] < 4) ++seen[i];
      p[i] += ((bit ? 65536 : 0) - p[i]) >> shift;
      while (((low ^ high) & 0xFF000000) === 0) {
        low = (low << 8) >>> 0;
        high = ((high << 8) | 255) >>> 0;
        x = ((x << 8) | next()) >>> 0;
      }
      return bit;
    };
  }
  function chances(n) { return {p: new Uint16Array(n).fill(32768), seen: new Uint8Array(n)}; }
  function numberModel(contexts, bit) {
    const L = 65, lengths = chances(contexts * 128), top = chances(contexts * L * 4), low = chances(L * 64);
    return ctx => {
      let node = 1;
      for (let j = 0; j < 7; ++j) node = node * 2 + bit(lengths.p, lengths.seen, ctx * 128 + node);
      const length = Math.min(node - 128, 64);
      if (length === 0) return 0;
      let v = 1;
      node = 1;
      for (let j = length - 1; j-- > 0;) {
        let d;
        if (node < 4) { d = bit(top.p, top.seen, (ctx * L + length) * 4 + node); node = node * 2 + d; }
        else d = bit(low.p, low.seen, length * 64 + j);
        v = v * 2 + d;
      }
      return v;
    };
  }
  function bitLength(v) {
    if (v < 4294967296) return 32 - Math.clz32(v);
    let n = 32;
    for (v = Math.floor(v / 4294967296); v >= 1; v = Math.floor(v / 2)) ++n;
    return n;
  }
  function decodeRuns(c, R, other) {
    const bit = runDecoder(c), F = 5, C = 5, S = 6;
    const formBits = chances((F + 1) * 8), carriedFlag = chances(F);
    const carriedN = numberModel(1, bit), codedN = numberModel(F, bit), lengthN = numberModel(F * C, bit),
      stepsN = numberModel(F * C * S, bit), otherN = numberModel(65, bit);
    const len = new Float64Array(R), tag = new Uint32Array(R), coded = new Uint32Array(R), carried = new Uint32Array(R);
    const mine = new Float64Array(R), theirs = other ? new Float64Array(R) : null;
    let lastForm = 5, lastSteps = 0;
    for (let r = 0; r < R; ++r) {
      let node = 1;
      for (let j = 0; j < 3; ++j) node = node * 2 + bit(formBits.p, formBits.seen, lastForm * 8 + node);
      const form = lastForm = Math.min(node - 8, F - 1);
      if (form !== 4 && bit(carriedFlag.p, carriedFlag.seen, form)) carried[r] = carriedN(0) + 1;
      coded[r] = form === 1 ? 1 : form === 4 ? 0 : codedN(form);
      const shape = form * C + Math.min(coded[r], 4);
      len[r] = lengthN(shape) + 1;
      mine[r] = lastSteps = stepsN(shape * S + Math.min(Math.max(bitLength(lastSteps), 10), 15) - 10);
      if (other) theirs[r] = otherN(bitLength(lastSteps));
      tag[r] = form | (carried[r] ? 8 : 0);
    }
    return {len, tag, coded, carried, mine, theirs};
  }
  function unpack(b, c) {
    let p = 0;
    const v = () => {
      let x = 0, s = 1, c;
      do { c = b[p++]; x += (c & 127) * s; s *= 128; } while (c & 128);
      return x;
    };
    const flags = v(), header = v(), text = v(), R = v();
    const bytes = b.subarray(p, p + header + text);
    p += header + text;
    const kinds = [];
    for (let k = 0; k < KINDS.length; ++k) kinds.push([KINDS[k], v(), v() / STEPS]);
    const {len, tag, coded, carried, mine, theirs} = decodeRuns(c, R, flags & 1);
    const runOf = new Uint32Array(bytes.length);
    for (let r = 0, at = 0; r < R; ++r) { runOf.fill(r, at, at + len[r]); at += len[r]; }
    return {header, text, bytes, kinds, len, tag, coded, carried, mine, theirs, runOf};
  }

  // The characters of bytes [from, to), each coloured by its bits (its bytes'
  // shares of their symbols' bits), in spans of one colour. Long texts are
  // drawn a piece at a time, so that the first screen comes at once.
  function drawText(box, u, from, to, delta, done) {
    const part = {from, unitByte: [], text: ''};
    const b = u.bytes;
    let i = from, size = 4096;
    // Pieces end after a newline where there is one near, each a block of its own,
    // so that the browser lays out only the new one.
    function pieceEnd() {
      let stop = Math.min(to, i + size);
      for (let k = stop; k < Math.min(to, stop + 2048); ++k) if (b[k] === 10) return k + 1;
      return stop;
    }
    function piece() {
      const stop = pieceEnd();
      size = 32768;
      const frag = document.createElement('div');
      frag.className = 'piece';
      let html = '', cps = [], level = -1, spanUnit = part.text.length, chunk = '';
      const flush = () => {
        if (cps.length === 0) return;
        let t = '';
        for (let k = 0; k < cps.length; k += 4096) t += String.fromCodePoint.apply(null, cps.slice(k, k + 4096));
        html += '<span class="c ' + (delta ? 'd' : 'h') + level + '" data-u="' + spanUnit + '">' + esc(t) + '</span>';
        chunk += t;
        spanUnit += t.length;
        cps = [];
      };
      while (i < stop || (i < to && (b[i] & 0xC0) === 0x80)) {
        let c = b[i], l = 1;
        if (c >= 0x80) {
          const need = c >= 0xF0 && c < 0xF8 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
          let cp = need === 4 ? c & 7 : need === 3 ? c & 15 : c & 31, ok = need > 0 && i + need <= to;
          for (let k = 1; ok && k < need; ++k) {
            if ((b[i + k] & 0xC0) !== 0x80) ok = false;
            else cp = cp * 64 + (b[i + k] & 63);
          }
          const least = need === 4 ? 0x10000 : need === 3 ? 0x800 : 0x80;
          if (ok && cp >= least && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) { c = cp; l = need; } else c = 0xFFFD;
        }
        let bits = 0, theirs = 0;
        for (let k = i; k < i + l; ++k) {
          const r = u.runOf[k];
          bits += u.mine[r] / u.len[r];
          if (u.theirs) theirs += u.theirs[r] / u.len[r];
        }
        const lv = delta ? divergeLevel((bits - theirs) / STEPS) : heatLevel(bits / STEPS);
        if (lv !== level || cps.length >= 65536) { flush(); level = lv; }
        cps.push(c);
        const units = c > 0xFFFF ? 2 : 1;
        for (let k = 0; k < units; ++k) part.unitByte.push(i);
        i += l;
      }
      flush();
      part.text += chunk;
      frag.innerHTML = html;
      box.append(frag);
      if (!box.isConnected) return;
      if (i < to) setTimeout(piece, 0); else done();
    }
    piece();
    return part;
  }

  const WORD = /[\p{L}\p{N}_]/u;
  function wordChar(t, k) {
    const c = t[k];
    if (c === undefined) return false;
    if (WORD.test(c) || (c >= '\uDC00' && c <= '\uDFFF')) return true;
    // An apostrophe or hyphen inside a word belongs to it; markup quotes do not.
    return (c === "'" || c === '-' || c === '’') && WORD.test(t[k - 1] || '') && WORD.test(t[k + 1] || '');
  }
  function describe(u, r0, r1) {
    let mine = 0, theirs = 0, controls = 0;
    const count = [0, 0, 0, 0, 0];
    for (let r = r0; r <= r1; ++r) {
      ++count[Math.min(4, u.tag[r] & 7)];
      mine += u.mine[r];
      if (u.theirs) theirs += u.theirs[r];
      controls += u.carried[r];
    }
    let what;
    if (r0 === r1) {
      const f = Math.min(4, u.tag[r0] & 7), coded = u.coded[r0];
      what = FORMS[f] + (f === 0 || f === 2 ? ', ' + coded + (coded === 1 ? ' byte' : ' bytes') : '');
    } else {
      what = count.map((c, f) => c === 0 ? '' : c + ' ' + (c === 1 ? FORMS[f] : PLURAL[f])).filter(s => s).join(' + ');
    }
    let t = what + ': ' + (mine / STEPS).toFixed(2) + ' bits';
    if (controls > 0) t += ' (with ' + controls + (controls === 1 ? ' control' : ' controls') + ' before it)';
    if (u.theirs) t += '; the other file: ' + (theirs / STEPS).toFixed(2) + ' bits (' + signed((mine - theirs) / STEPS, 2) + ')';
    return t;
  }
  function caretAt(x, y) {
    if (document.caretRangeFromPoint) {
      const r = document.caretRangeFromPoint(x, y);
      return r && {node: r.startContainer, offset: r.startOffset};
    }
    if (document.caretPositionFromPoint) {
      const p = document.caretPositionFromPoint(x, y);
      return p && {node: p.offsetNode, offset: p.offset};
    }
    return null;
  }
  function hover(box, u, part) {
    const tip = $('text-tip');
    box.addEventListener('mousemove', ev => {
      const hit = caretAt(ev.clientX, ev.clientY);
      const span = hit && hit.node && hit.node.parentNode;
      if (!span || !span.dataset || span.dataset.u === undefined || !box.contains(span)) { tip.style.display = 'none'; return; }
      // The caret may stand after the character under the pointer.
      const su = Number(span.dataset.u);
      let k = su + Math.min(hit.offset, span.textContent.length - 1);
      const rect = document.createRange();
      rect.setStart(hit.node, Math.min(hit.offset, span.textContent.length - 1));
      rect.setEnd(hit.node, Math.min(hit.offset, span.textContent.length - 1) + 1);
      const box1 = rect.getBoundingClientRect();
      if (ev.clientX < box1.left && k > su) --k;
      const t = part.text;
      let a = k, z = k + 1;
      if (wordChar(t, k)) {
        while (a > 0 && wordChar(t, a - 1)) --a;
        while (z < t.length && wordChar(t, z)) ++z;
      }
      const endByte = z < part.unitByte.length ? part.unitByte[z] - 1 : part.unitByte[part.unitByte.length - 1];
      const r0 = u.runOf[part.unitByte[a]], r1 = u.runOf[Math.max(part.unitByte[a], endByte)];
      tip.textContent = (z - a > 1 ? '“' + t.slice(a, z) + '”: ' : '') + describe(u, r0, r1);
      tip.style.display = 'block';
      tip.style.left = Math.min(window.innerWidth - 260, ev.clientX + 12) + 'px';
      tip.style.top = (ev.clientY + 16) + 'px';
    });
    box.addEventListener('mouseleave', () => { tip.style.display = 'none'; });
  }

  let opening = 0;
  function colourByDelta() {
    const c = document.querySelector('input[name=colour]:checked');
    return !!(other && c && c.value === 'delta');
  }
  async function openArticle(k, view, token) {
    const status = el('p', 'Unpacking its text…', 'note');
    view.append(status);
    await parsed;
    let u;
    try {
      const [text, runs] = packedText(k).split(' ');
      u = unpack(await inflate(text), packedBytes(runs || ''));
    } catch (e) {
      status.textContent = 'Its text could not be unpacked: ' + e;
      return;
    }
    if (token !== opening) return;
    status.remove();
    let textSteps = 0, headerSteps = 0;
    for (let r = 0, at = 0; r < u.len.length; ++r) {
      if (at < u.header) headerSteps += u.mine[r]; else textSteps += u.mine[r];
      at += u.len[r];
    }
    const sums = el('p', 'Its characters add up to ' + fmt(textSteps / STEPS, 1) + ' bits' +
      (u.header > 0 ? ', its page header’s to ' + fmt(headerSteps / STEPS, 1) : '') + '.', 'note sums');
    view.append(sums);
    const forms = [0, 1, 2, 3, 4].map(f => [FORMS[f], 0, 0, 0]);
    for (let r = 0; r < u.len.length; ++r) {
      const f = forms[Math.min(4, u.tag[r] & 7)];
      ++f[1]; f[2] += u.len[r]; f[3] += u.mine[r] / STEPS;
    }
    view.append(put(el('div', undefined, 'columns'),
      put(el('div'), el('h3', 'By kind of content'), kindsTable(u.kinds)),
      put(el('div'), el('h3', 'By coded form'), formsTable(forms))));
    const delta = colourByDelta();
    const parts = [];
    let boxes = 0;
    const finished = () => { if (++boxes === parts.length && token === opening) view.dataset.state = 'done'; };
    if (u.header > 0) parts.push(['text header', 0, u.header, 'its page header']);
    parts.push(['text body', u.header, u.header + u.text, 'its text']);
    for (const [cls, from, to, label] of parts) {
      const box = el('div', undefined, cls);
      box.setAttribute('aria-label', label);
      box.tabIndex = 0;
      view.append(box);
      hover(box, u, drawText(box, u, from, to, delta, finished));
    }
  }
  function showArticle() {
    const view = $('article-view');
    const token = ++opening;
    view.textContent = '';
    view.dataset.state = '';
    const h = location.hash;
    view.dataset.hash = h;
    if (h === '' || h === '#') return;
    const m = /^#article=(\d+)$/.exec(h);
    const k = m ? Number(m[1]) : -1;
    const head = el('h2');
    view.append(head);
    if (!m || !(k < N)) {
      head.textContent = 'There is no such article' + (m ? ': the document has ' + fmt(N, 0) + ', numbered from 0' : '');
      view.append(el('p', 'An article is opened by #article=N, N a number from 0 to ' + (N - 1) + '.', 'note'));
      view.dataset.state = 'done';
      return;
    }
    const a = articles[k];
    put(head, 'Article ' + k + ': ', titleOf(k));
    let info = 'bytes ' + fmt(a.start, 0) + ' to ' + fmt(a.start + a.bytes, 0) + ' (' + fmt(a.bytes, 0) + '): ' +
      fmt(a.bits, 1) + ' bits, ' + fmt(rate(a.bits, a.bytes), 4) + ' bits per byte';
    if (headerBytes(a) > 0) info += '; its page header ' + fmt(headerBytes(a), 0) + ' bytes, ' + fmt(a.header_bits || 0, 1) + ' bits';
    if (other) info += '; the other file: ' + fmt(other.articles[k], 1) + ' bits (' + signed(a.bits - other.articles[k], 1) + ')';
    view.append(el('p', info));
    view.scrollIntoView();
    openArticle(k, view, token);
  }

  figures();
  legend(false);
  totals();
  chart();
  featured();
  table();
  if (other) {
    $('colour-mode').hidden = false;
    for (const r of document.querySelectorAll('input[name=colour]'))
      r.addEventListener('change', () => { legend(colourByDelta()); showArticle(); });
  }
  window.addEventListener('hashchange', showArticle);
  showArticle();
  $('loading').textContent = 'Loading the articles’ texts…';
  parsed.then(() => setTimeout(() => {
    packedText(0);
    $('loading').textContent = '';
    $('loading').hidden = true;
    performance.mark('heatmap-texts-ready');
  }, 0));
  performance.mark('heatmap-usable');
})();
)JS";

}  // namespace

// The view points at a constant with static storage, so nothing is copied and it stays valid for
// the whole run. This piece goes first: it carries the doctype and opens html and body without
// closing them, which leaves the closing tags to the assembler. Keep the charset line near the top
// when adding to the head, since browsers look for it only in the first 1024 bytes. The loading
// notice at its end stays visible until the script has indexed the packed texts and hides it.
std::string_view heat_page_head() { return kHead; }
// Belongs after the head and before the script, because the script looks its elements up while it
// first runs and would stop on a null one. It closes the elements it opens but leaves body open,
// so the data elements and the script can follow. The heading articles-heading is the target of
// the skip link in the head, and its tabindex of -1 lets it take the focus without joining the tab
// order.
std::string_view heat_page_body() { return kBody; }
// Plain script text without a script element, so the assembler wraps it, and it must not contain a
// closing script tag even inside a string. The figures have to stand before it, but the texts and
// dictionary may follow, since they are read after parsing ends. heatmap-texts starts with a line
// that is skipped, then holds one line per article in the order of the figures: packed text, one
// space, packed runs. Every line needs its newline, as packedText cuts off the last character. The
// dictionary takes packed letters only, not even a newline, and at most 65535 bytes unpacked, the
// limit of a stored block.
std::string_view heat_page_script() { return kScript; }

}  // namespace quire
