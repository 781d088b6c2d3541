'use strict';
// The PC speaker as the emulator plays it: mono float samples of a square
// wave. Tones are found from the spacing of the wave's rising edges.

// Tones in the samples: [{ hz, ms }] in order, each a run of edges whose
// spacing stays within 4 % of the run's first period.
function tones(chunks, rate) {
  const total = chunks.reduce((n, c) => n + c.length, 0);
  const samples = new Float32Array(total);
  let at = 0;
  for (const chunk of chunks) { samples.set(chunk, at); at += chunk.length; }
  // DOSBox pushes a wave around 0, DOSBox-X one between 0 and a peak: the
  // edge is where the wave crosses the middle of its range.
  let low = Infinity;
  let high = -Infinity;
  for (const x of samples) { if (x < low) low = x; if (x > high) high = x; }
  const middle = (low + high) / 2;
  const edges = [];
  for (let i = 1; i < samples.length; i++) if (samples[i - 1] <= middle && samples[i] > middle) edges.push(i);
  const runs = [];
  let start = 0;
  for (let i = 1; i <= edges.length; i++) {
    const period = edges[start + 1] - edges[start];
    const gap = i < edges.length ? edges[i] - edges[i - 1] : Infinity;
    if (i < edges.length && Math.abs(gap - period) <= Math.max(1.5, period * 0.04)) continue;
    if (i - 1 > start) {
      const span = edges[i - 1] - edges[start];
      const hz = ((i - 1 - start) * rate) / span;
      runs.push({ hz, ms: (span * 1000) / rate });
    }
    start = i;
  }
  return runs;
}

// Joins neighbouring runs of the same pitch (within 3 %): the emulator's
// sound arrives in chunks with small seams in the wave, which are skipped.
function joinedTones(chunks, rate) {
  const joined = [];
  for (const run of tones(chunks, rate)) {
    if (run.ms < 3) continue; // a seam, not a tone
    const last = joined[joined.length - 1];
    if (last && Math.abs(run.hz - last.hz) <= last.hz * 0.03) {
      last.hz = (last.hz * last.ms + run.hz * run.ms) / (last.ms + run.ms);
      last.ms += run.ms;
    } else {
      joined.push({ ...run });
    }
  }
  return joined;
}

// The emulator's speaker comes out slightly flat in the pushed samples
// (about 0.9 of the programmed pitch on DOSBox, with the rate the package
// reports): tones are recognised by their ratios, under one common scale
// between 0.85 and 1.05.
const SCALE_RANGE = [0.85, 1.05];

// True when the samples hold tones of the frequencies in that order, each
// sounding at least minMs (other tones may come between).
function heardTones(chunks, rate, frequencies, { minMs = 30 } = {}) {
  const heard = joinedTones(chunks, rate).filter(({ ms }) => ms >= minMs);
  for (let first = 0; first < heard.length; first++) {
    const scale = heard[first].hz / frequencies[0];
    if (scale < SCALE_RANGE[0] || scale > SCALE_RANGE[1]) continue;
    let next = 1;
    for (let i = first + 1; i < heard.length && next < frequencies.length; i++) {
      if (Math.abs(heard[i].hz - frequencies[next] * scale) <= frequencies[next] * scale * 0.03) next++;
    }
    if (next === frequencies.length) return true;
  }
  return false;
}

module.exports = { tones, joinedTones, heardTones };
