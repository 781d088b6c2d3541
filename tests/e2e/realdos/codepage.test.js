'use strict';
// needs: real-kernel
// The font tool's reading of FreeDOS's packed code-page fonts against the
// real thing: FreeDOS's DISPLAY and MODE load code page 852 from EGA.CPX,
// and the glyphs the character generator then holds (plane 2, read by
// GLYPHS) are those the tool takes from the same file, in all three cell
// heights DISPLAY keeps (8x16 at 25 rows, 8x14 at 28, 8x8 at 50). Code page
// 858 lies past the entry pointer that the packer's filter rewrote, so
// reading it right shows the filter undone as DOS undoes it.

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startQemu, realdosTool, REALDOS } = require('../lib/qemu');
const { probes } = require('../lib/fixtures');
const { finish } = require('../lib/suite');

const backend = process.env.E2E_BACKEND || 'qemu-freedos';
const kernel = backend.replace(/^qemu-/, '');
const BUILD = path.join(__dirname, '..', '..', '..', 'build');
const FONT_TOOL = process.env.MIRELAP_FONT_TOOL || path.join(BUILD, 'tools', 'mirelap-font');
const CPX_UNPACK = process.env.CPX_UNPACK || path.join(BUILD, 'tests', 'tools', 'cpx-unpack');
const CPX = path.join(REALDOS, 'cpi', 'EGA.CPX');

after(finish);

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'mirelap-codepage-'));
after(() => fs.rmSync(scratch, { recursive: true, force: true }));

// The tool's 8x16 table of a code page of EGA.CPX (what a user gets).
function toolTable(codePage) {
  const output = path.join(scratch, `${codePage}.F16`);
  execFileSync(FONT_TOOL, ['convert', '--code-page', String(codePage), CPX, output], { stdio: 'pipe' });
  return fs.readFileSync(output);
}

// The fonts of one code page in the CPI file the tool unpacks from EGA.CPX
// (a FONT-layout file): { height: bitmaps of 256 glyphs }.
function unpackedFonts(codePage) {
  const output = path.join(scratch, 'EGA.CPI');
  execFileSync(CPX_UNPACK, [CPX, output], { stdio: 'pipe' });
  const cpi = fs.readFileSync(output);
  assert.equal(cpi.toString('latin1', 0, 8), '\xffFONT   ');
  const info = cpi.readUInt32LE(0x13);
  let entry = info + 2;
  for (let k = 0; k < cpi.readUInt16LE(info); k++, entry = cpi.readUInt32LE(entry + 2)) {
    if (cpi.readUInt16LE(entry + 0x10) !== codePage) continue;
    const data = cpi.readUInt32LE(entry + 0x18);
    const fonts = {};
    for (let f = 0, at = data + 6; f < cpi.readUInt16LE(data + 2); f++) {
      const height = cpi[at];
      fonts[height] = cpi.subarray(at + 6, at + 6 + 256 * height);
      at += 6 + 256 * height;
    }
    return fonts;
  }
  throw new Error(`EGA.CPX as unpacked holds no code page ${codePage}`);
}

// The glyphs whose first `height` rows in plane 2 (GLYPHS: 16 bytes a glyph)
// differ from the font's.
function differingGlyphs(plane, font, height) {
  const differ = [];
  for (let c = 0; c < 256; c++) {
    const seen = plane.subarray(16 * c, 16 * c + height);
    if (!seen.equals(font.subarray(height * c, height * (c + 1)))) differ.push(c.toString(16).padStart(2, '0'));
  }
  return differ;
}

// MODE clears the screen on a change of rows: the line it ran from is gone,
// so wait for the prompt on a screen of the new height instead.
async function setRows(session, rows) {
  await session.run(`mode con lines=${rows}`, { wait: false });
  await session.waitFor(async () => {
    const screen = await session.atPrompt();
    return screen && screen.rows === rows && screen;
  }, { what: `the prompt on ${rows} rows`, timeoutMs: 60000 });
}

test(`${kernel}: DISPLAY and MODE load the glyphs of EGA.CPX that the font tool reads, at 16, 14 and 8 lines`, async () => {
  const session = await startQemu({
    kernel,
    files: {
      'DISPLAY.EXE': realdosTool('DISPLAY.EXE'), 'MODE.COM': realdosTool('MODE.COM'),
      'EGA.CPX': new Uint8Array(fs.readFileSync(CPX)), ...probes('glyphs'),
    },
  });
  let log;
  try {
    await session.run('display con=(ega,437,2)');
    await session.run('mode con cp prep=((850,852) c:\\ega.cpx)');
    await session.run('mode con cp sel=852');
    log = (await session.run('mode con cp /status')).join(' ');
    await session.run('glyphs g16.bin');
    await setRows(session, 50);
    await session.run('glyphs g8.bin');
    await setRows(session, 28);
    await session.run('glyphs g14.bin');
    await setRows(session, 25);
    await session.run('mode con cp prep=((858,852) c:\\ega.cpx)');
    await session.run('mode con cp sel=858');
    await session.run('glyphs g858.bin');
  } finally {
    await session.close();
  }
  assert.match(log, /Active codepage for device CON is 852/);
  const plane = (name) => {
    const bytes = session.readFile(name);
    assert.ok(bytes && bytes.length === 4096, `GLYPHS wrote ${name}`);
    return Buffer.from(bytes);
  };

  const table852 = toolTable(852);
  assert.notDeepEqual(table852, toolTable(437), 'code pages 852 and 437 differ in EGA.CPX');
  assert.deepEqual(differingGlyphs(plane('G16.BIN'), table852, 16), [],
    'the 8x16 glyphs of 852 in plane 2 are the tool\'s table');
  assert.deepEqual(differingGlyphs(plane('G858.BIN'), toolTable(858), 16), [],
    'the 8x16 glyphs of 858 in plane 2 are the tool\'s table');
  const fonts = unpackedFonts(852);
  assert.deepEqual(Buffer.from(fonts[16]), table852, 'the converter writes the unpacked 8x16 font as it is');
  assert.deepEqual(differingGlyphs(plane('G14.BIN'), fonts[14], 14), [],
    'the 8x14 glyphs of 852 in plane 2 (28 rows) are the unpacked file\'s');
  assert.deepEqual(differingGlyphs(plane('G8.BIN'), fonts[8], 8), [],
    'the 8x8 glyphs of 852 in plane 2 (50 rows) are the unpacked file\'s');
});
