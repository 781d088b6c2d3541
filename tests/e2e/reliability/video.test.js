'use strict';
// The pop-up over programs in other video modes. Over 80-column, 25-row
// text (modes 03h, 02h and the monochrome 07h at B000h) it opens and puts
// everything back; Escape passes through a graphics mode to bring the
// built-in font back (05h then 03h over 03h, 04h then 02h over 02h, only 07h
// over 07h, which has no graphics mode). Over modes it cannot serve (40
// columns, graphics, and screens taller than 25 rows) it plays the
// fallback cue and touches nothing. VMODE is the program in that mode; the
// small resident MODELOG, loaded before Mirelap, notes every mode set.
// Seen: both emulators, on their emulated S3 VGA, set mode 07h with its text
// at B000h and show it, so monochrome text needs no Hercules machine here.

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { startSession, Key } = require('../lib/emulator');
const { mirelapCom, probes } = require('../lib/fixtures');
const { backend, finish } = require('../lib/suite');
const h = require('./helpers');

after(finish);

// FAULT (kept as todo until the activation cycle is mended): a tall 80-column
// screen (43 or 50 rows of mode 03h) is taken as servable, as its mode and
// column count are those of 80 x 25 text. The snapshot keeps 25 rows and
// Escape sets the 25-row mode 03h: the program is left with 25 rows and its
// rows 26 to 43 (or 50) are gone (seen: ROWS=25, SCREEN=0B40 resp. 0FA0
// bytes differ). Proposed mend: ServableModeAtWake also asks the video BIOS
// for the row count (INT 10h AX=1130h, DL = rows - 1) and serves only 25.
const TALL_SCREEN_FAULT = 'fault: a screen of more than 25 rows is served and left with 25 (see the comment above)';

// mode, rows asked of VMODE, what the pop-up does, the modes it sets on
// Escape, VMODE's own mode sets before it.
const MODES = [
  { mode: '03', rows: 25, opens: true, escapeSets: ['05', '03'], what: '80 x 25 colour text' },
  { mode: '02', rows: 25, opens: true, escapeSets: ['04', '02'], what: '80 x 25 text without colour burst' },
  { mode: '07', rows: 25, opens: true, escapeSets: ['07'], what: 'monochrome text at B000h' },
  { mode: '01', rows: 25, opens: false, what: '40-column text' },
  { mode: '13', rows: 25, opens: false, what: '320 x 200 graphics with 256 colours' },
  { mode: '03', rows: 43, opens: false, what: '80 x 43 text', todo: TALL_SCREEN_FAULT },
  { mode: '03', rows: 50, opens: false, what: '80 x 50 text', todo: TALL_SCREEN_FAULT },
];

for (const { mode, rows, opens, escapeSets, what, todo } of MODES) {
  const name = opens
    ? `over ${what} (mode ${mode}h) the window opens, and Escape passes through ${escapeSets.join(', ')} and puts everything back`
    : `over ${what} (mode ${mode}h${rows === 25 ? '' : `, ${rows} rows`}) the hot key plays the fallback cue and changes nothing`;
  test(name, { todo }, async (t) => {
    const session = await startSession({
      backend,
      files: { 'MIRELAP.COM': mirelapCom(), ...probes('glyphs'), ...h.reliabilityProbes('vmode', 'modelog') },
      autoexec: ['glyphs builtin.bin', 'modelog', 'mirelap'],
    });
    t.after(() => session.close());
    const builtin = await session.waitForFile('BUILTIN.BIN');
    await session.run(`vmode ${mode} ${rows} r.txt`);
    await session.waitForFile('READY.TXT');
    const mark = session.soundSamples.length;
    await session.hotKey();
    if (opens) {
      await h.waitForMenu(session, builtin);
      await session.tap(Key.Escape);
      await h.waitForMenuGone(session, builtin);
    } else {
      await session.waitFor(() => h.fallbackCuePlayed(h.tonesIn(session, mark)),
        { what: 'the fallback cue', timeoutMs: 6000 });
      assert.equal(await h.menuShown(session, builtin), false, 'no window');
    }
    await h.settle();
    await session.tap(Key.letter('Q'));
    const report = await h.waitForReport(session, 'R.TXT');
    assert.equal(report, `MODE=${mode.toUpperCase()} COLS=${mode === '01' ? '28' : mode === '13' ? '28' : '50'} ROWS=${rows} SCREEN=0000\r\n`,
      'the same mode, columns and rows, and every byte of the screen');
    await session.run('modelog m.txt');
    const sets = (await h.waitForReport(session, 'M.TXT')).trim().replace(/^SETS=/, '').split(',').filter(Boolean);
    // VMODE sets its mode first and mode 03h on its way out.
    assert.deepEqual(sets, [mode.toUpperCase(), ...(opens ? escapeSets : []), '03'], 'the mode sets in order');
  });
}
