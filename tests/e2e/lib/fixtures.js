'use strict';
// What the tests put into the emulated machine: the program under test, the
// probes, test fonts, the foreground program's screen pattern and FAT disk
// images.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { FONTS } = require('../../../demo/web/lib/catalogue');

const HERE = path.resolve(__dirname, '..');
const PROBES_DIR = process.env.PROBES_DIR || path.join(HERE, '..', '..', 'build', 'e2e', 'probes');
const MIRELAP_COM = process.env.MIRELAP_COM || path.join(HERE, '..', '..', 'build', 'dos', 'MIRELAP.COM');
const FONTS_DIR = process.env.FONTS_DIR || path.join(HERE, '..', '..', 'build', 'fonts');

function fresh(buffer) {
  return new Uint8Array(buffer);
}

// The program under test. A missing build is a failure, not a skip.
function mirelapCom() {
  if (!fs.existsSync(MIRELAP_COM)) {
    throw new Error(`MIRELAP.COM is not built: ${MIRELAP_COM} does not exist (set MIRELAP_COM or build the DOS program)`);
  }
  return fresh(fs.readFileSync(MIRELAP_COM));
}

// The offset of one of the program's own symbols (its build's ELF file lies
// beside it), for probes that call into the resident copy.
function mirelapSymbol(name) {
  const listing = execFileSync('nm', [`${MIRELAP_COM}.elf`], { encoding: 'latin1' });
  const line = listing.split('\n').find((entry) => entry.endsWith(` ${name}`));
  if (!line) throw new Error(`no symbol ${name} in ${MIRELAP_COM}.elf`);
  return Number.parseInt(line.split(' ')[0], 16);
}

// The resident footprint the build printed (PSP, kernel and memory control
// block), from the file it writes beside MIRELAP.COM.
function buildFootprint() {
  const file = `${MIRELAP_COM}.footprint`;
  if (!fs.existsSync(file)) throw new Error(`the build's footprint ${file} is missing`);
  return Number.parseInt(fs.readFileSync(file, 'latin1'), 10);
}

// The swap file's size: two copies of the image, which is the DOS block
// past the kernel. Start-up trims the block to the installation's code's
// end (ImageStartEnd, whole paragraphs) and grows it by 32,000 bytes
// (resident/startup.cpp), which DOS has free above it in the test machines.
const STARTUP_GROWTH_BYTES = 32000;
function expectedSwapBytes() {
  const blockParagraphs = Math.ceil(mirelapSymbol('ImageStartEnd') / 16) + Math.floor(STARTUP_GROWTH_BYTES / 16);
  return 2 * 16 * (blockParagraphs - mirelapSymbol('KernelParagraphs'));
}

function probe(name) {
  const file = path.join(PROBES_DIR, `${name.toUpperCase()}.COM`);
  if (!fs.existsSync(file)) throw new Error(`probe ${file} is not built`);
  return fresh(fs.readFileSync(file));
}

// { 'NAME.COM': bytes } for the named probes.
function probes(...names) {
  const files = {};
  for (const name of names) files[`${name.toUpperCase()}.COM`] = probe(name);
  return files;
}

// The fonts the menu offers, in menu order, with their files: [name, file]
// from the font set's manifest (demo/web/lib/catalogue.js reads it).
const CATALOGUE = FONTS.map((font) => [font.name, font.file]);

// A font of 256 glyphs in which every glyph is different from every other
// glyph of it (scan line 0 is the character code) and from the glyphs of the
// fonts with other seeds (scan line 15 is the seed), and unlike any real
// letter, so the screen shows at a glance which font is loaded.
function patternFont(seed, length = 4096) {
  const font = new Uint8Array(length);
  for (let i = 0; i < length; i++) {
    const ch = i >> 4;
    const line = i & 15;
    if (line === 0) font[i] = ch & 0xFF;
    else if (line === 15) font[i] = seed & 0xFF;
    else font[i] = ((ch * 29 + line * 53 + seed * 97) ^ (line * 0x11)) & 0xFF;
  }
  return font;
}

// `length` bytes that are not all alike (a linear congruential sequence
// from `seed`): a user's file whose every sector differs from the next.
function patternBytes(length, seed) {
  const bytes = new Uint8Array(length);
  let x = seed;
  for (let i = 0; i < length; i++) {
    x = (Math.imul(x, 1103515245) + 12345) >>> 0;
    bytes[i] = x >>> 24;
  }
  return bytes;
}

// One pattern font per catalogue file (seed = menu position).
function catalogueFonts() {
  const files = {};
  CATALOGUE.forEach(([, file], i) => { files[file] = patternFont(i + 1); });
  return files;
}

// The screen the COUNTER probe draws on rows 2 to 25: { ch, attr } for a
// row and column counted from 1.
function counterCell(row, column) {
  const r = row - 1;
  const c = column - 1;
  const index = 80 * r + c;
  const ch = 1 + ((7 * index) % 254);
  const bg = r % 8;
  let fg = ((r + c) % 15) + 1;
  if (fg === bg) fg = 15;
  return { ch, attr: (bg << 4) | fg };
}

// Columns of COUNTER's status line (row 1): COUNT=nnnnn KEY=hhhh CUR=rr,cc MEM=OK
const STATUS = { count: [7, 11], key: [17, 20], cursorRow: [26, 27], cursorColumn: [29, 30], memory: [36, 38] };

// A FAT floppy image (1.44 MB) holding files, made with mtools.
// Files named in readOnly get the read-only attribute.
function fatImage(files, { label = 'MIRELAP', readOnly = [] } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'mirelap-fat-'));
  try {
    const image = path.join(dir, 'disk.img');
    execFileSync('mformat', ['-C', '-f', '1440', '-v', label, '-i', image, '::'], { stdio: 'pipe' });
    for (const [name, bytes] of Object.entries(files)) {
      const source = path.join(dir, name);
      fs.writeFileSync(source, bytes);
      execFileSync('mcopy', ['-i', image, source, `::${name}`], { stdio: 'pipe' });
    }
    for (const name of readOnly) execFileSync('mattrib', ['-i', image, '+r', `::${name}`], { stdio: 'pipe' });
    return fresh(fs.readFileSync(image));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// What the FAT image's directory and allocation say, read on the host:
// { sizes: { 'NAME.EXT': bytes } of the root directory (hidden files too),
//   clean: fsck.vfat -n found nothing to mend, report: its output }.
function checkFatImage(bytes) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'mirelap-fsck-'));
  try {
    const image = path.join(dir, 'disk.img');
    fs.writeFileSync(image, bytes);
    const sizes = {};
    const listing = execFileSync('mdir', ['-a', '-i', image, '::'], { encoding: 'latin1', stdio: 'pipe' });
    for (const line of listing.split('\n')) {
      const match = /^(\S+)\s+(\S{1,3})?\s+([\d ]+?)\s+\d{4}-/.exec(line);
      if (match) sizes[`${match[1]}.${match[2] || ''}`] = Number(match[3].replace(/ /g, ''));
    }
    const fsck = fs.existsSync('/usr/sbin/fsck.vfat') ? '/usr/sbin/fsck.vfat' : 'fsck.vfat';
    let clean = true;
    let report;
    try {
      report = execFileSync(fsck, ['-n', image], { encoding: 'latin1', stdio: 'pipe' });
    } catch (error) {
      clean = false;
      report = `${error.stdout || ''}${error.stderr || ''}`;
    }
    return { sizes, clean, report };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

module.exports = {
  checkFatImage,
  mirelapSymbol, buildFootprint, expectedSwapBytes,
  PROBES_DIR, MIRELAP_COM, FONTS_DIR, mirelapCom, probe, probes, CATALOGUE, patternFont, patternBytes,
  catalogueFonts, counterCell, STATUS, fatImage, fresh,
};
