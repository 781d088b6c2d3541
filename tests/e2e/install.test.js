'use strict';
// needs: dosbox
// Starting MIRELAP.COM: the banner, going resident with exit code 0, the
// refusal of a second copy, the installation query's answer, the memory it
// keeps, and no swap file while expanded memory holds the image; starts
// refused for the processor, the DOS version or the memory, each with its
// message and its exit code.

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { finish } = require('./lib/suite');
const { Screen } = require('./lib/screen');
const m = require('./lib/mirelap');
const { probes, mirelapCom, buildFootprint } = require('./lib/fixtures');
const { startSession } = require('./lib/emulator');
const { backend } = require('./lib/suite');

after(finish);

const BANNER = 'Font List available as CTRL-ALT-F';
const REFUSAL = 'Mirelap is already loaded.';
const NOT_LOADED = 'Mirelap is not loaded.';

async function screenLines(session) {
  const screen = new Screen(await session.screenshot());
  return Array.from({ length: 25 }, (_, i) => m.textOf(screen, session.builtinFont, i + 1).trimEnd());
}

// The screen's lines once they show the prompt after the command (the
// screenshot is the emulator's last frame: on two loaded cores RUN's report
// was once there before a frame showed the banner), or the last lines seen.
async function linesAfterCommand(session) {
  let lines = [];
  await session.waitFor(async () => {
    lines = await screenLines(session);
    const last = lines.filter(Boolean).pop() || '';
    return /^C:\\>$/.test(last);
  }, { what: 'the prompt after the command', timeoutMs: 10000 }).catch(() => {});
  return lines;
}

test('the first start announces the hot key and stays resident; a second start is refused; both end with code 0', async (t) => {
  const session = await m.startMachine();
  t.after(() => session.close());
  const first = await m.startMirelap(session);
  assert.deepEqual(first, { type: 3, code: 0 }, 'stays resident (DOS end type 3) with exit code 0');
  const firstLines = await linesAfterCommand(session);
  assert.ok(firstLines.includes(BANNER), `the banner on a line of its own:\n${firstLines.join('\n')}`);
  assert.ok(!firstLines.includes(REFUSAL));

  const second = await m.startMirelap(session);
  assert.deepEqual(second, { type: 0, code: 0 }, 'ends normally with exit code 0');
  const secondLines = await linesAfterCommand(session);
  assert.ok(secondLines.includes(REFUSAL), `the refusal on a line of its own:\n${secondLines.join('\n')}`);
  assert.equal(secondLines.filter((line) => line === BANNER).length, 1, 'no second banner');
  // The messages go to the screen; the package's console output does not
  // carry them (recorded, not required).
  t.diagnostic(`banner in the console output: ${session.stdout.includes(BANNER)}`);

  // The resident copy is unchanged and still answers.
  assert.deepEqual(await m.queryAnswer(session), { ax: 'C001', dx: '00FC' });
  await m.openMenu(session);
  await m.closeMenuAtPrompt(session);
});

test('before the first activation the query answers C001h/00FCh, and nothing answers before installation', async (t) => {
  const session = await m.startMachine();
  t.after(() => session.close());
  assert.deepEqual(await m.queryAnswer(session), { ax: 'C000', dx: '00FD' });
  assert.equal((await m.startMirelap(session)).code, 0);
  assert.deepEqual(await m.queryAnswer(session), { ax: 'C001', dx: '00FC' });
});

function changedVectors(before, after) {
  const changed = [];
  for (let v = 0; v < 256; v++) {
    if (Buffer.compare(Buffer.from(before.subarray(4 * v, 4 * v + 4)), Buffer.from(after.subarray(4 * v, 4 * v + 4))) !== 0) {
      changed.push(v.toString(16).padStart(2, '0') + 'h');
    }
  }
  return changed;
}

async function largestFreeParagraphs(session, report) {
  await session.run(`freemem ${report.toLowerCase()}`);
  const text = await session.waitForText(report);
  return Number.parseInt(/LARGEST=([0-9A-F]{4})/.exec(text)[1], 16);
}

test('the resident footprint the build prints, hooked vectors, and a refused start that leaves memory and vectors alone', async (t) => {
  const session = await m.startMachine();
  t.after(() => session.close());
  const freeBefore = await largestFreeParagraphs(session, 'M1.TXT');
  await session.run('vectors v1.bin');
  const vectorsBefore = await session.waitForFile('V1.BIN');
  // Started from the prompt itself (not through RUN), so nothing else
  // takes memory between the two measurements.
  await session.run('mirelap');
  await session.run('vectors v2.bin');
  const vectorsAfter = await session.waitForFile('V2.BIN', { timeoutMs: 20000 });
  const freeAfter = await largestFreeParagraphs(session, 'M2.TXT');
  const footprint = (freeBefore - freeAfter) * 16;
  const hooked = changedVectors(vectorsBefore, vectorsAfter);
  console.log(`[${session.backend}] resident footprint: ${footprint} bytes (${freeBefore - freeAfter} paragraphs); vectors hooked: ${hooked.join(' ')}`);
  t.diagnostic(`resident footprint: ${footprint} bytes; vectors hooked: ${hooked.join(' ')}`);
  assert.equal(footprint, buildFootprint(), 'the free memory goes down by the footprint the build printed');
  assert.ok(hooked.includes('2fh'), 'the multiplex interrupt is hooked');

  await session.run('mirelap');
  await session.run('vectors v3.bin');
  const vectorsRefused = await session.waitForFile('V3.BIN', { timeoutMs: 20000 });
  assert.deepEqual(changedVectors(vectorsAfter, vectorsRefused), [], 'a refused start hooks nothing');
  assert.equal(await largestFreeParagraphs(session, 'M3.TXT'), freeAfter, 'a refused start keeps no memory');
});

// These two need nothing loaded before Mirelap: they share one machine with
// it resident (with expanded memory), each leaving it asleep at the prompt.
const shared = m.sharedMachine({ ems: true });
after(shared.close);

test('with expanded memory no swap file is made, and the pop-up works', async (t) => shared(async (session) => {
  await m.openMenu(session);
  await m.closeMenuAtPrompt(session);
  await session.run('fattr c:\\mirelap.swp swap.txt');
  assert.match(await session.waitForText('SWAP.TXT'), /FOUND=0/);
  assert.equal(await session.fileSize('MIRELAP.SWP'), null);
}));

// The page map is kept in the kernel's own buffer (the manager's partial
// map of the one physical page it uses), not in the manager's save area for
// its handle: a manager whose save areas are used up refuses that save, and
// the wake would have nowhere to keep the map.
test('with expanded memory, a wake needs none of the manager\'s save areas', async (t) => shared(async (session) => {
  await session.run('emsmap e.txt');
  assert.equal(await session.waitForText('E.TXT'), 'AH=00\r\n', 'the save area of the resident copy\'s handle is taken');
  await m.openMenu(session);
  await m.closeMenuAtPrompt(session);
  await m.openMenu(session);
  await m.closeMenuAtPrompt(session);
  assert.deepEqual(await m.queryAnswer(session), { ax: '5003', dx: '00FC' }, 'still resident, after two activations');
}, { last: true }));

// Start-up refusals: below DOS 3.1 (the kernel relies on the extended error
// and the critical-error flag of 3.1), and a DOS block too small for the
// image's data and stack. Each writes its message and "Mirelap is not
// loaded." on the next line, ends normally (DOS end type 0) with its own
// exit code, and leaves nothing resident, no swap file, and the memory
// control blocks whole.
function assertRefusalLines(lines, message) {
  const at = lines.indexOf(message);
  assert.ok(at >= 0, `"${message}" on a line of its own:\n${lines.join('\n')}`);
  assert.equal(lines[at + 1], NOT_LOADED, `"${NOT_LOADED}" on the next line:\n${lines.join('\n')}`);
  assert.ok(!lines.includes(BANNER), 'no banner');
}

async function refusedStart(t, { autoexec = [], command, report, message }) {
  const session = await m.startMachine({ ems: false, files: probes('tight'), autoexec });
  t.after(() => session.close());
  await session.run(command);
  const text = await session.waitForText(report, { timeoutMs: 20000 });
  assertRefusalLines(await linesAfterCommand(session), message);
  assert.deepEqual(await m.queryAnswer(session), { ax: 'C000', dx: '00FD' }, 'nothing answers the query');
  assert.equal(await session.fileSize('MIRELAP.SWP'), null, 'no swap file');
  return text;
}

test('below DOS 3.1 the start is refused with a message and exit code 11, and nothing stays', async (t) => {
  const text = await refusedStart(t, {
    autoexec: ['ver set 3 0'], command: 'c:\\run c:\\r.txt mirelap.com', report: 'R.TXT',
    message: 'Mirelap needs DOS 3.1 or later.',
  });
  assert.match(text, /^EXIT=000B/, 'a normal end with exit code 11');
});

test('in a DOS block too small for its data and stack the start is refused with exit code 12, and the next block stays whole', async (t) => {
  const text = await refusedStart(t, {
    command: 'c:\\tight c:\\t.txt 25 mirelap.com', report: 'T.TXT',
    message: 'Not enough memory to start Mirelap.',
  });
  assert.match(text, /^EXIT=000C MCB=OK/, 'a normal end with exit code 12');
});

// An 8086: DOSBox-X's cputype=8086 (DOSBox has no processor older than the
// 386, and DOSBox-X's 80186 and 286 ran the harness out of memory at boot).
// The probes are 386 code, so the shell's errorlevel tests give the exit
// code ("IF ERRORLEVEL n" holds for n and above) and the console output the
// lines, which DOS function 09h writes there too (the session starts once
// the start-up lines have run).
test('on an 8086 the start is refused with a message and exit code 10', { skip: backend !== 'dosbox-x' && 'DOSBox-X only' }, async (t) => {
  const session = await startSession({
    backend, ems: false, cputype: '8086', files: { 'MIRELAP.COM': mirelapCom() },
    autoexec: ['mirelap', 'if errorlevel 11 echo EXIT ABOVE 10', 'if not errorlevel 10 echo EXIT BELOW 10'],
  });
  t.after(() => session.close());
  const lines = session.stdout.split(/\r?\n/).map((line) => line.trimEnd());
  assertRefusalLines(lines, 'Mirelap needs an 80386 or later processor.');
  assert.ok(!lines.some((line) => /^EXIT (ABOVE|BELOW) 10$/.test(line)), `exit code 10:\n${lines.join('\n')}`);
});
