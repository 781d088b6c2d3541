'use strict';
// needs: dosbox
// Going resident and leaving residence where the installation or a wake
// cannot go on: a file open beyond handles 0-4 at the first sleep (OPENRUN),
// leaving residence through SELFTEST.COM's Q at the prompt (the memory
// freed) and over a running program (the kernel stays, inert), and expanded
// memory freed behind the resident copy's back (EMSFREE: the wake declined).

const path = require('node:path');
const fs = require('node:fs');
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { finish } = require('./lib/suite');
const { Screen } = require('./lib/screen');
const m = require('./lib/mirelap');
const { MIRELAP_COM, probes, fresh } = require('./lib/fixtures');

after(finish);

const NOTHING = { ax: 'C000', dx: '00FD' };
const SELFTEST_COM = path.join(path.dirname(MIRELAP_COM), 'SELFTEST.COM');

function selftest() {
  if (!fs.existsSync(SELFTEST_COM)) throw new Error(`SELFTEST.COM is not built: ${SELFTEST_COM} does not exist`);
  return { 'SELFTEST.COM': fresh(fs.readFileSync(SELFTEST_COM)) };
}

async function screenLines(session) {
  const screen = new Screen(await session.screenshot());
  return Array.from({ length: 25 }, (_, i) => m.textOf(screen, session.builtinFont, i + 1).trimEnd());
}

async function freeMemory(session, report) {
  await session.run(`freemem ${report.toLowerCase()}`);
  return session.waitForText(report);
}

// SELFTEST's line on row 1 at a wake.
async function selftestAwake(session) {
  return (await screenLines(session))[0].startsWith('Selftest awake');
}

test('a file open beyond handles 0-4 at the first sleep: the cause, "Mirelap is not loaded.", no banner, nothing resident, no swap file', async (t) => {
  const session = await m.startMachine({ ems: false, files: probes('openrun') });
  t.after(() => session.close());
  const before = await freeMemory(session, 'M0.TXT');
  await session.run('openrun mirelap.com');
  const lines = await session.waitFor(async () => {
    const shown = await screenLines(session);
    return shown.includes('Mirelap is not loaded.') && shown;
  }, { what: '"Mirelap is not loaded." on a line of its own', timeoutMs: 10000 });
  assert.ok(lines.includes('Cannot stay resident with a file open: start Mirelap from the DOS prompt.'), lines.join('\n'));
  assert.ok(!lines.some((line) => line.includes('Font List available')), 'no banner');
  assert.equal(await freeMemory(session, 'M1.TXT'), before, 'the same free memory');
  assert.deepEqual(await m.queryAnswer(session), NOTHING, 'nothing answers the query');
  assert.equal(await session.fileSize('MIRELAP.SWP'), null, 'no swap file');
});

test('leaving residence: at the prompt the memory is freed; over a running program the kernel stays inert and the program goes on', async (t) => {
  const session = await m.startMachine({ ems: false, files: selftest() });
  t.after(() => session.close());
  const before = await freeMemory(session, 'M0.TXT');

  await session.run('selftest');
  await session.hotKey();
  await session.waitFor(() => selftestAwake(session), { what: 'SELFTEST awake' });
  await session.tap(m.Key.letter('Q'));
  await session.waitFor(async () => {
    const answer = await m.queryAnswer(session);
    return answer.ax === NOTHING.ax && answer.dx === NOTHING.dx;
  }, { what: 'the query answer switched off', timeoutMs: 20000 });
  assert.equal(await freeMemory(session, 'M1.TXT'), before, 'at the prompt: the memory freed');
  assert.equal(await session.fileSize('MIRELAP.SWP'), null, 'at the prompt: the swap file deleted');

  // Over COUNTER its PSP is not the current one: the kernel cannot free
  // itself and stays, inert.
  await session.run('selftest');
  const resident = await freeMemory(session, 'M2.TXT');
  const counting = await m.startCounter(session, { keys: 'keys.txt' });
  await session.hotKey();
  await session.waitFor(() => selftestAwake(session), { what: 'SELFTEST awake over COUNTER' });
  await session.tap(m.Key.letter('Q'));
  await m.waitForCount(session, counting.count);
  await session.tap(m.Key.letter('A'));
  assert.equal((await m.quitCounter(session)).trim(), '1E61 1071', 'the program reads only its own keys');
  assert.equal(await freeMemory(session, 'M3.TXT'), resident, 'over a program: the inert kernel keeps its memory');
  assert.deepEqual(await m.queryAnswer(session), NOTHING, 'over a program: the query answer off');
  assert.equal(await session.fileSize('MIRELAP.SWP'), null, 'over a program: the swap file deleted');
  await session.hotKey();
  await new Promise((resolve) => setTimeout(resolve, 1500));
  assert.ok(!(await selftestAwake(session)), 'over a program: the hot key off');
});

test('expanded memory freed behind the resident copy: the wake is declined, the program stays asleep', async (t) => {
  const session = await m.startMachine({ ems: true, files: probes('emsfree') });
  t.after(() => session.close());
  assert.equal((await m.startMirelap(session)).code, 0);
  await session.run('emsfree');
  await session.hotKey();
  assert.equal(await m.menuFrameSeenWithin(session, session.builtinFont, 3000), false, 'no window');
  assert.ok(!(await screenLines(session)).some((line) => line.includes('TSR Error: HALT')), 'no halt');
  assert.deepEqual(await m.queryAnswer(session), { ax: 'C001', dx: '00FC' }, 'still resident and asleep');
});
