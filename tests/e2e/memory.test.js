'use strict';
// needs: dosbox
// The interrupted program loses nothing. FILL fills every paragraph of its
// memory with a pattern and its screen with text; many activations follow,
// alternating Enter (a font loads) and Escape (the built-in font comes back
// through two mode sets); then FILL finds its memory, screen, cursor, video
// mode and vector table exactly as it left them, and DOS has the same
// largest free block as before the first activation. Once with the image in
// expanded memory, once in the swap file.

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { startSession, Key } = require('./lib/emulator');
const { mirelapCom, probes, patternFont, CATALOGUE } = require('./lib/fixtures');
const { Screen, decodeCell } = require('./lib/screen');
const { backend, finish } = require('./lib/suite');
const m = require('./lib/mirelap');

after(finish);

// The test command runs a short soak; `scripts/test --soak` sets
// MIRELAP_ACTIVATIONS to 1,000 (about 11 minutes a store in the emulator).
const ACTIVATIONS = Number.parseInt(process.env.MIRELAP_ACTIVATIONS || '24', 10);

// FILL shows a digit at row 1, column 80 that changes at every tick: when it
// changes, the program runs again, so the pop-up has gone back to sleep.
async function tickDigit(session, font) {
  return decodeCell(new Screen(await session.screenshot()), 1, 80, font).ch;
}

async function waitForForeground(session, font) {
  const frozen = await tickDigit(session, font);
  await session.waitFor(async () => {
    const now = await tickDigit(session, font);
    return now !== null && now !== frozen;
  }, { what: 'the interrupted program to run again' });
}

for (const ems of [true, false]) {
  test(`${ACTIVATIONS} activations, Enter and Escape in turn, leave the interrupted program exactly as it was (${ems ? 'expanded memory' : 'swap file'})`,
    { timeout: Math.max(840000, ACTIVATIONS * 4000) }, async (t) => {
      const font = patternFont(1);
      const session = await startSession({
        backend,
        ems,
        files: { 'MIRELAP.COM': mirelapCom(), ...probes('glyphs', 'freemem'), ...probes('fill'), [CATALOGUE[0][1]]: font },
        autoexec: ['glyphs builtin.bin', 'mirelap', 'freemem m0.txt'],
      });
      t.after(() => session.close());
      const builtin = await session.waitForFile('BUILTIN.BIN');
      const freeBefore = await session.waitForReport('M0.TXT');
      assert.equal(await session.fileSize('MIRELAP.SWP') !== null, !ems, 'the image is where it should be');
      await session.run('fill r.txt');
      await session.waitForFile('READY.TXT');
      const started = Date.now();
      let current = builtin;
      for (let i = 0; i < ACTIVATIONS; i++) {
        const enter = i % 2 === 0 && i !== ACTIVATIONS - 1;
        await session.hotKey();
        await m.waitForMenuFrame(session, current);
        await session.tap(enter ? Key.Enter : Key.Escape);
        current = enter ? font : builtin;
        await m.waitForMenuFrameGone(session, current);
        await waitForForeground(session, current);
      }
      t.diagnostic(`${ACTIVATIONS} activations in ${((Date.now() - started) / 1000).toFixed(0)} s`);
      await session.tap(Key.letter('Q'));
      const report = await session.waitForReport('R.TXT');
      const start = (await session.waitForReport('START.TXT')).trim();
      t.diagnostic(`at the start: ${start}; at the end: ${report.trim()}`);
      const field = (text, name) => new RegExp(`${name}=(\\w+)`).exec(text)[1];
      const paragraphs = Number.parseInt(field(report, 'PARAS'), 16);
      assert.ok(paragraphs > 0x8000, `FILL filled more than 512 KB (${paragraphs} paragraphs)`);
      assert.equal(field(report, 'MEM'), '0000', `no word of memory changed (first at segment ${field(report, 'SEG')})`);
      assert.equal(field(report, 'SCREEN'), '0000', 'no cell of the screen changed');
      for (const name of ['CUR', 'SHAPE', 'MODE', 'PAGE']) {
        assert.equal(field(report, name), field(start, name), `${name} as at the start`);
      }
      assert.equal(field(report, 'VEC'), '0000', `no vector changed (first ${field(report, 'FIRST')})`);
      await session.run('freemem m1.txt');
      assert.equal(await session.waitForReport('M1.TXT'), freeBefore, 'the same largest free block');
    });
}
