'use strict';
// needs: dosbox
// A second start, before any activation and after some, is refused with
// "Mirelap is already loaded." on a line of its own and exit code 0, and
// leaves the resident copy as it was: the same free memory, the same
// vectors, the same swap file, and a hot key that still pops it up.

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { startSession } = require('./lib/emulator');
const { mirelapCom, probes, patternFont, CATALOGUE } = require('./lib/fixtures');
const { Screen, screenText } = require('./lib/screen');
const { backend, finish } = require('./lib/suite');
const m = require('./lib/mirelap');

after(finish);

function differentVectors(before, afterwards) {
  const numbers = [];
  for (let n = 0; n < 256; n++) {
    if (Buffer.compare(before.subarray(4 * n, 4 * n + 4), afterwards.subarray(4 * n, 4 * n + 4)) !== 0) {
      numbers.push(n.toString(16).padStart(2, '0'));
    }
  }
  return numbers;
}

async function expectRefused(session, builtin, step) {
  await session.run(`run r${step}.txt mirelap.com`);
  assert.equal(await session.waitForReport(`R${step}.TXT`), 'EXIT=0000\r\n', 'a normal end with exit code 0');
  await session.run(`freemem m${step}.txt`);
  await session.run(`vectors v${step}.bin`);
  const text = screenText(new Screen(await session.screenshot()), builtin);
  assert.ok(text.some((line) => line.trimEnd() === 'Mirelap is already loaded.'),
    `the refusal on a line of its own:\n${text.join('\n')}`);
  return { free: await session.waitForReport(`M${step}.TXT`), vectors: await session.waitForFile(`V${step}.BIN`) };
}

for (const ems of [true, false]) {
  test(`a second start is refused before and after activations, and changes nothing (${ems ? 'expanded memory' : 'swap file'})`, async (t) => {
    const font = patternFont(5);
    const session = await startSession({
      backend,
      ems,
      files: { 'MIRELAP.COM': mirelapCom(), ...probes('glyphs', 'freemem', 'vectors', 'run', 'query', 'cls'), [CATALOGUE[4][1]]: font },
      autoexec: ['glyphs builtin.bin', 'mirelap', 'freemem m0.txt', 'vectors v0.bin', 'cls'],
    });
    t.after(() => session.close());
    const builtin = await session.waitForFile('BUILTIN.BIN');
    const resident = { free: await session.waitForReport('M0.TXT'), vectors: await session.waitForFile('V0.BIN') };
    const swapSize = await session.fileSize('MIRELAP.SWP');
    assert.equal(swapSize === null, ems, ems ? 'no swap file with expanded memory' : 'the swap file is there');

    const first = await expectRefused(session, builtin, 1);
    assert.equal(first.free, resident.free, 'the same largest free block');
    assert.deepEqual(differentVectors(resident.vectors, first.vectors), [], 'the same vectors');

    // An activation that loads a font, one that leaves with Escape.
    await session.hotKey();
    await m.waitForMenuFrame(session, builtin);
    await m.chooseFont(session, 5);
    await m.waitForMenuFrameGone(session, builtin);
    await m.settle();
    await m.escapeActivation(session, font);
    await session.run('query q.txt');
    t.diagnostic(`answer after the activations: ${(await session.waitForReport('Q.TXT')).trim()}`);
    await session.run('cls');

    const second = await expectRefused(session, builtin, 2);
    assert.equal(second.free, resident.free, 'the same largest free block after activations');
    assert.deepEqual(differentVectors(resident.vectors, second.vectors), [], 'the same vectors after activations');
    assert.equal(await session.fileSize('MIRELAP.SWP'), swapSize, 'the swap file as it was');

    // The resident copy still pops up.
    await m.escapeActivation(session, builtin);
  });
}
