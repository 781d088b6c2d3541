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

// Joins neighbouring runs of the same pitch (within tolerance): the
// emulator's sound arrives in chunks with seams in the wave, and runs
// shorter than skipMs (seams and clicks) are passed over.
function joinedTones(chunks, rate, { skipMs = 3, tolerance = 0.03 } = {}) {
  const joined = [];
  for (const run of tones(chunks, rate)) {
    if (run.ms < skipMs) continue;
    const last = joined[joined.length - 1];
    if (last && Math.abs(run.hz - last.hz) <= last.hz * tolerance) {
      last.hz = (last.hz * last.ms + run.hz * run.ms) / (last.ms + run.ms);
      last.ms += run.ms;
    } else {
      joined.push({ ...run });
    }
  }
  return joined;
}

// The pitch in the pushed samples is not exact: DOSBox's comes out about
// 0.9 to 0.98 of the programmed pitch (with the rate the package reports),
// and it wanders from run to run; DOSBox-X's is close. A tone is taken as
// heard when its pitch lies between 0.82 and 1.10 of the one asked for.
const PITCH_BAND = [0.82, 1.10];

// True when the samples hold tones of the frequencies in that order, each
// sounding at least minMs (other tones may come between). Neighbouring runs
// within the band of the same tone count together: on a loaded machine the
// emulator's pitch can jump within one tone (a 2000 Hz tone came out as
// 1990 Hz for 28 ms, then 1794 Hz for 29 ms), and the seam between two such
// pieces is a few milliseconds of no tone in particular.
function heardTones(chunks, rate, frequencies, { minMs = 30 } = {}) {
  const inBand = (hz, frequency) => hz / frequency >= PITCH_BAND[0] && hz / frequency <= PITCH_BAND[1];
  let next = 0;
  let sounded = 0;
  for (const { hz, ms } of joinedTones(chunks, rate, { tolerance: 0.06 })) {
    if (next === frequencies.length) break;
    if (ms < 10) continue;  // a seam between two pieces, not a tone
    sounded = inBand(hz, frequencies[next]) ? sounded + ms : 0;
    if (sounded >= minMs) {
      next++;
      sounded = 0;
    }
  }
  return next === frequencies.length;
}

// The three-tone fallback cue (a name with no font, a mode that cannot be
// served, a wake declined): 1000, 2000 and 3000 Hz, about a tick each.
const FALLBACK_CUE = [1000, 2000, 3000];

// Each of its tones sounds 55 ms or more, and 20 ms of each in this order
// is as telling as 30: on two loaded cores DOSBox-X's sound lost part of
// the first (1000 Hz heard for 28 ms, then 2000 and 3000 Hz for 54 and
// 55 ms).
function heardFallbackCue(chunks, rate) {
  return heardTones(chunks, rate, FALLBACK_CUE, { minMs: 20 });
}

// What was heard, for a failure's message: "hz/ms" of each tone of 10 ms
// or more.
function describeTones(chunks, rate) {
  return joinedTones(chunks, rate).filter(({ ms }) => ms >= 10)
    .map(({ hz, ms }) => `${Math.round(hz)}/${Math.round(ms)}`).join(' ');
}

module.exports = { tones, joinedTones, heardTones, heardFallbackCue, describeTones, FALLBACK_CUE };
