"use strict";
// The DOS package (build/dist/MIRELAP.ZIP) and the boot floppy
// (build/dist/MIRELAP.IMG) as a DOS user gets them: the layout, 8.3 upper-case
// names, the program and fonts as built, and DOS text files (code page 437,
// CR LF, 80 columns). Installing and running them on a real DOS is the QEMU
// test's part (tests/e2e).
//
// Needs MIRELAP_DIST (build/dist), MIRELAP_COM and FONTS_DIR; mtools for the
// floppy.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { execFileSync } = require("node:child_process");
const { readStoredZip } = require("../../demo/web/lib/zip");
const { FONT_FILES } = require("../../demo/web/lib/catalogue");
const { dosText, swapFileBytes, COMPANIONS } = require("../../dist/dist");

const DIST = process.env.MIRELAP_DIST;
const COM = process.env.MIRELAP_COM;
const FONTS = process.env.FONTS_DIR;

const TEXT_FILE = /\.(TXT|LSM|BAT|SYS)$/;
const NAME_8_3 = /^[A-Z0-9_$~!#%&'(){}@^`-]{1,8}(\.[A-Z0-9_$~!#%&'(){}@^`-]{1,3})?$/;

// What is wrong with a DOS text file, as a list (empty: nothing).
function textProblems(name, bytes) {
  const problems = [];
  let line = 1;
  let column = 0;
  for (let i = 0; i < bytes.length; i++) {
    const byte = bytes[i];
    if (byte === 0x0d) {
      if (bytes[i + 1] !== 0x0a) problems.push(`${name}:${line}: CR without LF`);
    } else if (byte === 0x0a) {
      if (bytes[i - 1] !== 0x0d) problems.push(`${name}:${line}: LF without CR`);
      line++;
      column = 0;
    } else if (byte < 0x20 || byte === 0x7f) {
      problems.push(`${name}:${line}: control byte ${byte.toString(16)}h`);
    } else if (++column === 81) {
      problems.push(`${name}:${line}: longer than 80 columns`);
    }
  }
  if (bytes.length > 0 && bytes[bytes.length - 1] !== 0x0a) problems.push(`${name}: no line end at the end`);
  // UTF-8 left unconverted shows as a lead byte C2h-F4h followed by 80h-BFh:
  // in code page 437 that is a box piece before an accented letter, which
  // no text of ours writes.
  if (/[\xc2-\xf4][\x80-\xbf]/.test(bytes.toString("latin1"))) problems.push(`${name}: looks like UTF-8`);
  return problems;
}

function checkDosText(files) {
  const problems = [];
  for (const [name, bytes] of files) if (TEXT_FILE.test(name)) problems.push(...textProblems(name, bytes));
  assert.deepEqual(problems, []);
}

// The 27 catalogue files and beside each its companions NAME.F14, NAME.F08.
function builtFonts() {
  const names = FONT_FILES.flatMap((name) => [name, ...COMPANIONS.map(([ext]) => name.replace(/\.[^.]*$/, ext))]);
  assert.equal(names.length, 81);
  return names.map((name) => [name, fs.readFileSync(path.join(FONTS, name))]);
}

test.describe("the DOS package MIRELAP.ZIP", () => {
  const zip = () => readStoredZip(fs.readFileSync(path.join(DIST, "MIRELAP.ZIP")));

  test("holds the description, the program, the 27 fonts with their companions and the documentation, in 8.3 upper-case names", () => {
    const entries = zip();
    for (const name of entries.keys()) {
      assert.match(name, /^(APPINFO\/MIRELAP\.LSM|PROGS\/MIRELAP\/[^/]+|DOC\/MIRELAP\/[^/]+)$/, name);
      for (const part of name.split("/")) assert.match(part, NAME_8_3, name);
    }
    assert.deepEqual(entries.get("PROGS/MIRELAP/MIRELAP.COM"), fs.readFileSync(COM));
    for (const [name, data] of builtFonts()) assert.deepEqual(entries.get(`PROGS/MIRELAP/${name}`), data, name);
    for (const doc of ["README.TXT", "LICENSE.TXT", "FONTS.TXT", "GPL2.TXT"]) assert.ok(entries.has(`DOC/MIRELAP/${doc}`), doc);
  });

  test("ships the program's MIT licence and the Terminus faces' SIL Open Font License with its notice", () => {
    const entries = zip();
    const license = fs.readFileSync(path.join(__dirname, "..", "..", "LICENSE"), "utf8");
    assert.match(license, /^MIT License\n\nCopyright \(c\) 2026-2027 the Mirelap developers\n/);
    assert.deepEqual(entries.get("DOC/MIRELAP/LICENSE.TXT"), dosText(license));
    const terminus = entries.get("DOC/MIRELAP/TERMINUS.TXT").toString("latin1");
    for (const part of ["SIL OPEN FONT LICENSE Version 1.1", 'Reserved Font Name "Terminus Font"', "Dimitar Toshkov Zhekov", "TERMINATION"]) {
      assert.ok(terminus.includes(part), part);
    }
    const fontsTxt = entries.get("DOC/MIRELAP/FONTS.TXT").toString("latin1");
    assert.match(fontsTxt, /NUV\.F16, DRAVE\.F16\)\s+TERMINUS\.TXT/, "FONTS.TXT ties the Terminus faces to the notice");
    assert.match(fontsTxt, /MIT licence \(LICENSE\.TXT\)/);
  });

  test("every notice that FONTS.TXT names is in DOC\\MIRELAP", () => {
    const entries = zip();
    const named = entries.get("DOC/MIRELAP/FONTS.TXT").toString("latin1").match(/\b[A-Z0-9]{1,8}\.TXT\b/g);
    assert.ok(named.length >= 8);
    for (const name of new Set(named)) assert.ok(entries.has(`DOC/MIRELAP/${name}`), name);
  });

  test("its text files are code page 437 with CR LF, at most 80 columns", () => {
    const entries = zip();
    checkDosText(entries);
    // A UTF-8 notice is converted, not copied: the u-umlaut of a name in
    // Spleen's notice is byte 81h.
    assert.ok(entries.get("DOC/MIRELAP/SPLEEN.TXT").includes(Buffer.from([0x47, 0x81, 0x72])));
  });

  test("the description is an LSM record with title, version and description", () => {
    const lsm = zip().get("APPINFO/MIRELAP.LSM").toString("latin1").split("\r\n");
    assert.equal(lsm[0], "Begin3");
    assert.equal(lsm.filter(Boolean).at(-1), "End");
    for (const field of ["Title", "Version", "Entered-date", "Description", "Copying-policy"]) {
      assert.ok(lsm.some((line) => new RegExp(`^${field}:\\s+\\S`).test(line)), field);
    }
    const policy = lsm.slice(lsm.findIndex((line) => line.startsWith("Copying-policy:"))).join("\n");
    assert.match(policy, /^Copying-policy: MIRELAP\.COM: MIT \(DOC\\MIRELAP\\LICENSE\.TXT\)/);
  });

  test("the README tells installing and removing with PKG, the start directory, the hot key, memory, the swap file's size, the licence and code-page option", () => {
    const readme = zip().get("DOC/MIRELAP/README.TXT").toString("latin1");
    const footprint = Number(fs.readFileSync(`${COM}.footprint`, "latin1")).toLocaleString("en-US");
    const swap = swapFileBytes(COM).toLocaleString("en-US");
    for (const subject of ["PKG install MIRELAP.ZIP", "CD \\MIRELAP\r\n", "PKG rm MIRELAP", "Ctrl+Alt+F", `${footprint} bytes`,
      `C:\\MIRELAP.SWP`, `${swap} bytes`, "LICENSE.TXT", "-DMIRELAP_CODE_PAGE="]) {
      assert.ok(readme.includes(subject), subject);
    }
    assert.ok(!readme.includes("@"), "every figure filled in");
  });
});

test.describe("the boot floppy MIRELAP.IMG", () => {
  const image = path.join(DIST, "MIRELAP.IMG");
  const mtools = (tool, ...args) => execFileSync(tool, ["-i", image, ...args], { env: { ...process.env, MTOOLS_NO_VFAT: "1" } });
  const read = (name) => mtools("mtype", `::/${name}`);

  test("is a 1.44 MB FreeDOS boot disk that shows the sample screen and starts Mirelap", () => {
    const bytes = fs.readFileSync(image);
    assert.equal(bytes.length, 1474560);
    assert.equal(bytes.readUInt16LE(510), 0xaa55);
    const root = mtools("mdir", "-b", "::/").toString().split("\n").filter(Boolean).map((line) => line.replace(/^::\//, ""));
    for (const name of ["KERNEL.SYS", "COMMAND.COM", "CONFIG.SYS", "AUTOEXEC.BAT", "SAMPLE.TXT", "MIRELAP.COM"]) {
      assert.ok(root.includes(name), name);
    }
    const autoexec = read("AUTOEXEC.BAT").toString("latin1").split("\r\n");
    assert.ok(autoexec.indexOf("TYPE SAMPLE.TXT") >= 0 && autoexec.indexOf("MIRELAP") > autoexec.indexOf("TYPE SAMPLE.TXT"));
  });

  test("holds the program and the fonts with their companions in its root, as built", () => {
    assert.deepEqual(read("MIRELAP.COM"), fs.readFileSync(COM));
    for (const [name, data] of builtFonts()) assert.deepEqual(read(name), data, name);
  });

  test("leaves room for the swap file in its root (twice the image)", () => {
    const listing = mtools("mdir", "::/").toString();
    const free = Number(listing.match(/([\d ,.]+) bytes free/)[1].replace(/\D/g, ""));
    assert.ok(free >= swapFileBytes(COM), `${free} bytes free for a swap file of ${swapFileBytes(COM)}`);
  });

  test("its text files are code page 437 with CR LF, at most 80 columns", () => {
    const files = [["AUTOEXEC.BAT", read("AUTOEXEC.BAT")], ["CONFIG.SYS", read("CONFIG.SYS")]];
    for (const name of ["README.TXT", "LICENSE.TXT", "FONTS.TXT", "MIRELAP.LSM"]) files.push([name, read(`DOC/MIRELAP/${name}`)]);
    checkDosText(files);
  });
});
