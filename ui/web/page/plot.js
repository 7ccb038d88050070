// SPDX-License-Identifier: MIT
// The plot under the peek: the first units of the output under the current
// settings, as the module reads them back, drawn as a line against the
// unit's range (signed when the padding copies the sign) and as a histogram
// of their values, with a text that says the same for screen readers. The
// peek asks for a redraw at every change of the settings; the drawing
// follows at most every kRedrawMs, so that a slider being dragged does not
// wait for it.
import { $, page } from './state.js';

export const kPlotUnits = 4096;
const kRedrawMs = 50;
const kBins = 64;
const kLineColour = '#0a246a';
const kBarColour = '#3a6ea5';
const kFrameColour = '#808080';
const kNoInput = 'Choose an input file to see its values here.';

const plot = {
  shown: true, pending: null, drawn: 0, hasInput: false,
  values: [], bits: 16, signed: false, lo: 0, hi: 65535,
  min: 0, max: 0, mean: 0, bins: { start: 0, width: 1, counts: [] },
  lineRect: null, histogramRect: null,
};

// The unit's range: 0 to 2^m - 1, or -2^(m-1) to 2^(m-1) - 1 when signed.
function unitRange(bits, signed) {
  const span = 2 ** bits;
  return signed ? [-span / 2, span / 2 - 1] : [0, span - 1];
}

// kBins bins of one integer width each, from the least value, wide enough
// to hold the greatest: bin k holds start + k * width to start + (k + 1) * width - 1.
export function histogram(values, min, max) {
  if (values.length === 0) return { start: 0, width: 1, counts: [] };
  const width = Math.max(1, Math.ceil((max - min + 1) / kBins));
  const counts = new Array(Math.floor((max - min) / width) + 1).fill(0);
  for (const v of values) counts[Math.floor((v - min) / width)] += 1;
  return { start: min, width, counts };
}

function readValues() {
  const { M } = page;
  const count = M._skv_plot_values(kPlotUnits);
  const at = M._skv_plot_data();
  // A copy: the module's memory may grow and move before the next draw.
  plot.values = count > 0 ? Array.from(new Float64Array(M.HEAPU8.buffer, at, count)) : [];
  plot.bits = M._skv_plot_bits();
  plot.signed = M._skv_plot_signed() !== 0;
  [plot.lo, plot.hi] = unitRange(plot.bits, plot.signed);
  let min = Infinity;
  let max = -Infinity;
  let sum = 0;
  for (const v of plot.values) {
    if (v < min) min = v;
    if (v > max) max = v;
    sum += v;
  }
  plot.min = count > 0 ? min : 0;
  plot.max = count > 0 ? max : 0;
  plot.mean = count > 0 ? sum / count : 0;
  plot.bins = histogram(plot.values, plot.min, plot.max);
}

function context(canvas) {
  const ratio = window.devicePixelRatio || 1;
  const width = Math.round(canvas.clientWidth * ratio) || canvas.width;
  const height = Math.round(canvas.clientHeight * ratio) || canvas.height;
  if (canvas.width !== width) canvas.width = width;
  if (canvas.height !== height) canvas.height = height;
  const g = canvas.getContext('2d');
  g.setTransform(1, 0, 0, 1, 0, 0);
  g.fillStyle = '#ffffff';
  g.fillRect(0, 0, width, height);
  g.font = `${Math.round(10 * ratio)}px "DejaVu Sans", sans-serif`;
  return { g, width, height, ratio };
}

// The frame just outside the rectangle, so that the rectangle's pixels are
// the drawing's alone.
function frame(g, rect) {
  g.fillStyle = kFrameColour;
  g.fillRect(rect.x - 1, rect.y - 1, rect.w + 2, 1);
  g.fillRect(rect.x - 1, rect.y + rect.h, rect.w + 2, 1);
  g.fillRect(rect.x - 1, rect.y - 1, 1, rect.h + 2);
  g.fillRect(rect.x + rect.w, rect.y - 1, 1, rect.h + 2);
}

const shortNumber = (v) => (Number.isInteger(v) ? String(v) : v.toFixed(2));

// The value's row: the unit's top at the rectangle's top.
export function rowOf(v, rect, lo, hi) {
  const clamped = Math.min(hi, Math.max(lo, v));
  return rect.y + Math.round(((hi - clamped) * (rect.h - 1)) / (hi - lo));
}

// Each column a stroke from the least to the greatest of its values and the
// first of the next column's, so that the line is unbroken.
function drawLine(canvas) {
  const { g, width, height, ratio } = context(canvas);
  const left = Math.round(58 * ratio);
  const rect = {
    x: left, y: Math.round(6 * ratio), w: width - left - Math.round(6 * ratio),
    h: height - Math.round(22 * ratio),
  };
  plot.lineRect = rect;
  frame(g, rect);
  g.fillStyle = '#000000';
  g.textAlign = 'right';
  g.textBaseline = 'top';
  g.fillText(String(plot.hi), rect.x - 4, rect.y);
  g.textBaseline = 'bottom';
  g.fillText(String(plot.lo), rect.x - 4, rect.y + rect.h);
  const n = plot.values.length;
  g.textBaseline = 'top';
  g.textAlign = 'left';
  g.fillText('0', rect.x, rect.y + rect.h + 4);
  g.textAlign = 'right';
  g.fillText(String(Math.max(n - 1, 0)), rect.x + rect.w, rect.y + rect.h + 4);
  if (n === 0) return;
  g.fillStyle = kLineColour;
  for (let c = 0; c < rect.w; ++c) {
    const a = Math.floor((c * n) / rect.w);
    const b = Math.min(Math.max(a, Math.ceil(((c + 1) * n) / rect.w) - 1) + 1, n - 1);
    let low = plot.values[a];
    let high = low;
    for (let i = a + 1; i <= b; ++i) {
      const v = plot.values[i];
      if (v < low) low = v;
      if (v > high) high = v;
    }
    const top = rowOf(high, rect, plot.lo, plot.hi);
    const bottom = rowOf(low, rect, plot.lo, plot.hi);
    g.fillRect(rect.x + c, top, 1, bottom - top + 1);
  }
}

// Bin k over columns floor(k w / bins) to floor((k + 1) w / bins) - 1 (one
// column less where it has more than two, as a gap), its height the count
// over the fullest bin's.
function drawHistogram(canvas) {
  const { g, width, height, ratio } = context(canvas);
  const rect = {
    x: Math.round(6 * ratio), y: Math.round(6 * ratio), w: width - Math.round(12 * ratio),
    h: height - Math.round(22 * ratio),
  };
  plot.histogramRect = rect;
  frame(g, rect);
  const { start, counts } = plot.bins;
  if (counts.length === 0) return;
  g.fillStyle = '#000000';
  g.textBaseline = 'top';
  g.textAlign = 'left';
  g.fillText(shortNumber(start), rect.x, rect.y + rect.h + 4);
  g.textAlign = 'right';
  g.fillText(shortNumber(plot.max), rect.x + rect.w, rect.y + rect.h + 4);
  const fullest = Math.max(...counts);
  g.fillStyle = kBarColour;
  counts.forEach((count, k) => {
    const x0 = rect.x + Math.floor((k * rect.w) / counts.length);
    const x1 = rect.x + Math.floor(((k + 1) * rect.w) / counts.length);
    const w = x1 - x0 > 2 ? x1 - x0 - 1 : x1 - x0;
    const h = Math.round((count * rect.h) / fullest);
    if (h > 0 && w > 0) g.fillRect(x0, rect.y + rect.h - h, w, h);
  });
}

function describeRange() {
  return `${plot.bits}-bit ${plot.signed ? 'signed' : 'unsigned'} units, ${plot.lo} to ${plot.hi}`;
}

function describe() {
  if (!plot.hasInput || plot.values.length === 0) return kNoInput;
  return `The first ${plot.values.length} values of the output (${describeRange()}): least ` +
         `${shortNumber(plot.min)}, greatest ${shortNumber(plot.max)}, mean ` +
         `${plot.mean.toFixed(2)}.`;
}

function describeHistogram() {
  const { start, width, counts } = plot.bins;
  if (counts.length === 0) return 'No values to count.';
  const fullest = counts.indexOf(Math.max(...counts));
  const from = start + fullest * width;
  const range = width === 1 ? `the value ${from}` : `${from} to ${from + width - 1}`;
  return `Histogram of the values in ${counts.length} bins of ${width} from ${start}: the ` +
         `fullest bin, ${range}, holds ${counts[fullest]}.`;
}

function draw() {
  plot.pending = null;
  if (!plot.shown || !page.M) return;
  readValues();
  drawLine($('plot-line'));
  drawHistogram($('plot-histogram'));
  const text = describe();
  $('plot-caption').textContent = text;
  $('plot-line').setAttribute('aria-label', text);
  $('plot-histogram').setAttribute('aria-label', describeHistogram());
  plot.drawn += 1;
}

// The settings or the input changed: a redraw soon, one for many changes.
export function schedulePlot(hasInput) {
  plot.hasInput = hasInput;
  if (plot.pending !== null) return;
  plot.pending = setTimeout(() => requestAnimationFrame(draw), kRedrawMs);
}

function setShown(shown) {
  plot.shown = shown;
  $('plot-figure').hidden = !shown;
  const toggle = $('plot-toggle');
  toggle.textContent = shown ? 'Hide the plot' : 'Show the plot';
  toggle.setAttribute('aria-expanded', String(shown));
  if (shown) schedulePlot(plot.hasInput);
}

export function listenToPlot() {
  $('plot-toggle').addEventListener('click', () => setShown(!plot.shown));
  setShown(true);
}

// What the tests look at.
export const plotState = () => ({
  shown: plot.shown, drawn: plot.drawn, pending: plot.pending !== null,
  values: plot.values.slice(), bits: plot.bits, signed: plot.signed, lo: plot.lo, hi: plot.hi,
  min: plot.min, max: plot.max, mean: plot.mean,
  bins: { ...plot.bins, counts: plot.bins.counts.slice() },
  lineRect: plot.lineRect && { ...plot.lineRect },
  histogramRect: plot.histogramRect && { ...plot.histogramRect },
});
