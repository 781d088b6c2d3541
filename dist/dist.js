#!/usr/bin/env node
"use strict";
// Makes what a DOS user gets: the package MIRELAP.ZIP in the FreeDOS and
// SvarDOS layout, and the boot floppy MIRELAP.IMG (FreeDOS, starting
// straight into the sample screen with Mirelap loaded).
//
//   node dist.js package --com MIRELAP.COM --fonts DIR --fontset-cache DIR
//                        --manifest manifest.txt --out MIRELAP.ZIP
//   node dist.js floppy  (the same options) --freedos IMG.GZ --sample SAMPLE.TXT
//                        --out MIRELAP.IMG
//
// Optional: --version TEXT (the package version; default the date of the
// last commit, YYYYMMDD) and --date YYYY-MM-DD (the files' date; default
// the date of the last commit, so the same sources give the same bytes).
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const zlib = require("node:zlib");
const { execFileSync } = require("node:child_process");
const { makeZip } = require("../demo/web/lib/zip");
const { encodeLine } = require("../demo/web/lib/cp437");
const { FONT_FILE_SIZE, readManifest } = require("../demo/web/lib/catalogue");

const HERE = __dirname;

// The copyright file of each Debian package the fonts come from, under its
// 8.3 name in DOC\MIRELAP. null: the package ships none (FONTS.TXT says
// where its statement is). A package missing here stops the build, so a new
// font source cannot reach the package without its notice.
const NOTICE_FILES = {
  "console-data": "CONDATA.TXT",
  "console-setup-linux": null,
  "fonts-spleen": "SPLEEN.TXT",
  "xfonts-base": "XFBASE.TXT",
  "xfonts-jmk": "XFJMK.TXT",
  "xfonts-75dpi": "XF75DPI.TXT",
  "xfonts-efont-unicode": "XFEFONT.TXT",
  unifont: "UNIFONT.TXT",
  "xfonts-terminus": "TERMINUS.TXT",
};
const GPL2_TEXT = "/usr/share/common-licenses/GPL-2"; // base-files: on every Debian

// A DOS text file from UTF-8 text: code page 437 bytes, tabs expanded to
// 8-column stops, CR LF after every line. Throws on a character code page
// 437 lacks.
function dosText(text) {
  const lines = text.replace(/\r\n/g, "\n").replace(/\n+$/, "").split("\n");
  const parts = [];
  for (const line of lines) {
    let expanded = "";
    for (const ch of line.replace(/\s+$/, "")) {
      expanded += ch === "\t" ? " ".repeat(8 - (expanded.length % 8)) : ch;
    }
    parts.push(...encodeLine(expanded), 0x0d, 0x0a);
  }
  return Buffer.from(parts);
}

function fail(message) {
  process.stderr.write(`dist.js: ${message}\n`);
  process.exit(1);
}

function readInput(file, what) {
  try {
    return fs.readFileSync(file);
  } catch {
    fail(`${what} ${file} is missing`);
  }
}

// The packages of the font set, from the manifest's "package" lines.
function fontPackages(manifest) {
  return readInput(manifest, "the font set's manifest")
    .toString("utf8")
    .split("\n")
    .filter((line) => /^package\s/.test(line))
    .map((line) => line.split(/\s+/)[1]);
}

// The font files in menu order, from the manifest's "font" lines.
function fontFiles(manifest) {
  return readManifest(readInput(manifest, "the font set's manifest").toString("utf8")).map((font) => font.file);
}

// FONTS.TXT's table names each font file with its source font and package
// (the source fonts' names are the table's own): its file and package
// columns must be the manifest's, in its order, or the build stops.
function checkFontsTable(text, manifest) {
  const fonts = readManifest(readInput(manifest, "the font set's manifest").toString("utf8"));
  const rows = text.split("\n").filter((line) => /^[A-Z0-9-]+\.(BIN|F16)\s/.test(line))
    .map((line) => { const words = line.trim().split(/\s+/); return `${words[0]} ${words[words.length - 1]}`; });
  const wanted = fonts.map((font) => `${font.file} ${font.package}`);
  if (rows.join("\n") !== wanted.join("\n")) {
    fail(`dist/FONTS.TXT's table does not list the manifest's fonts in order:\n  table:    ${rows.join(", ")}\n  manifest: ${wanted.join(", ")}`);
  }
}

// The documentation files, by name: README.TXT, LICENSE.TXT (the program's
// licence), FONTS.TXT, GPL2.TXT and the font sources' notices.
function documentation({ fontsetCache, manifest, com }) {
  const readme = readInput(path.join(HERE, "README.TXT"), "the DOS README").toString("utf8")
    .replace(/@RESIDENT_BYTES@/g, residentBytes(com))
    .replace(/@SWAP_BYTES@/g, swapFileBytes(com).toLocaleString("en-US"));
  const fontsText = readInput(path.join(HERE, "FONTS.TXT"), "the fonts' notes").toString("utf8");
  checkFontsTable(fontsText, manifest);
  const docs = [
    ["README.TXT", dosText(readme)],
    ["LICENSE.TXT", dosText(readInput(path.join(HERE, "..", "LICENSE"), "the program's licence").toString("utf8"))],
    ["FONTS.TXT", dosText(fontsText)],
    ["GPL2.TXT", dosText(readInput(GPL2_TEXT, "the GPL version 2 text").toString("utf8"))],
  ];
  for (const name of fontPackages(manifest)) {
    if (!(name in NOTICE_FILES)) fail(`font package ${name} has no notice file name in dist/dist.js (NOTICE_FILES)`);
    const notice = NOTICE_FILES[name];
    if (notice === null) continue;
    const copyright = path.join(fontsetCache, "root", name, "usr/share/doc", name, "copyright");
    docs.push([notice, dosText(readInput(copyright, `the copyright file of ${name}`).toString("utf8"))]);
  }
  return docs;
}

// Beside each catalogue file its companions for screens of shorter cells,
// named as Mirelap derives them: NAME.F14 (256 glyphs of 14 lines) and
// NAME.F08 (256 of 8).
const COMPANIONS = [
  [".F14", 256 * 14],
  [".F08", 256 * 8],
];

function programAndFonts({ com, fonts, manifest }) {
  const files = [["MIRELAP.COM", readInput(com, "the program")]];
  for (const file of fontFiles(manifest)) {
    const base = file.replace(/\.[^.]*$/, "");
    for (const [name, size] of [[file, FONT_FILE_SIZE], ...COMPANIONS.map(([ext, bytes]) => [base + ext, bytes])]) {
      const data = readInput(path.join(fonts, name), "the font");
      if (data.length !== size) fail(`the font ${name} is ${data.length} bytes, not ${size}`);
      files.push([name, data]);
    }
  }
  return files;
}

// The resident footprint as the build measured it (PSP, kernel and memory
// control block), written beside the program by the DOS build: "1,856".
function residentBytes(com) {
  const bytes = Number.parseInt(readInput(`${com}.footprint`, "the program's resident footprint").toString(), 10);
  if (!(bytes > 0)) fail(`${com}.footprint holds no footprint`);
  return bytes.toLocaleString("en-US");
}

// The start-up keeps the memory in use (up to the installation's end,
// ImageStartEnd) and 2,000 paragraphs more (resident/startup.cpp,
// ResizeMemory(32000)); the image is that block less the kernel, and the
// swap file holds it twice (platform/dos/resident.cpp, CreateSwapFile). The
// real-DOS package test compares this figure with the file the program
// writes.
const STARTUP_EXTRA_PARAGRAPHS = 2000;
function swapFileBytes(com) {
  let symbols;
  try {
    symbols = execFileSync("nm", [`${com}.elf`], { stdio: ["ignore", "pipe", "pipe"] }).toString();
  } catch {
    fail(`cannot read the symbols of ${com}.elf (nm, from binutils)`);
  }
  const symbol = (name) => {
    const match = new RegExp(`^([0-9a-fA-F]+) \\S ${name}$`, "m").exec(symbols);
    if (!match) fail(`${com}.elf has no symbol ${name}`);
    return Number.parseInt(match[1], 16);
  };
  const block = Math.ceil(symbol("ImageStartEnd") / 16) + STARTUP_EXTRA_PARAGRAPHS;
  return 2 * 16 * (block - symbol("KernelEnd") / 16);
}

// The package description, in the LSM layout FreeDOS uses; SvarDOS reads
// its Version and Description lines from the same file.
function lsm({ version, date, com }) {
  const day = date.toISOString().slice(0, 10);
  return dosText(`Begin3
Title:          Mirelap
Version:        ${version}
Entered-date:   ${day}
Description:    Resident font switcher for EGA/VGA text mode, with 27 fonts
Summary:        Ctrl+Alt+F pops up a list of 27 screen fonts over any
                text-mode program and loads the chosen one; ${residentBytes(com)} bytes
                resident, the rest in EMS or a swap file.
Keywords:       font, fonts, TSR, resident, EGA, VGA, text mode, 8x16
Author:         Mirelap developers
Maintained-by:  Mirelap developers
Platforms:      DOS, FreeDOS, SvarDOS (80386 or later, EGA or VGA)
Copying-policy: MIRELAP.COM: MIT (DOC\\MIRELAP\\LICENSE.TXT); the fonts:
                each its own, most GNU GPL 2 or later, NUV and DRAVE
                SIL OFL 1.1 (DOC\\MIRELAP\\FONTS.TXT)
End
`);
}

// Every file of the package, as zip entries (names with "/", as zip has it).
function packageEntries(options) {
  const entries = [{ name: "APPINFO/MIRELAP.LSM", data: lsm(options) }];
  for (const [name, data] of programAndFonts(options)) entries.push({ name: `PROGS/MIRELAP/${name}`, data });
  for (const [name, data] of documentation(options)) entries.push({ name: `DOC/MIRELAP/${name}`, data });
  return entries;
}

const AUTOEXEC = `@ECHO OFF
PROMPT $P$G
CLS
TYPE SAMPLE.TXT
MIRELAP
`;

// The boot floppy: FreeDOS's own files stay (its README, the disk's
// credits, becomes FREEDOS.TXT), AUTOEXEC.BAT shows the sample screen and starts Mirelap from
// the root, where the fonts are; the documentation goes to DOC\MIRELAP.
function makeFloppy(options) {
  const image = zlib.gunzipSync(readInput(options.freedos, "the FreeDOS boot floppy"));
  if (image.length !== 1474560) fail(`${options.freedos} is not a 1.44 MB floppy image`);
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "mirelap-floppy-"));
  try {
    const imageFile = path.join(work, "MIRELAP.IMG");
    fs.writeFileSync(imageFile, image);
    const mtools = (tool, ...args) =>
      execFileSync(tool, ["-i", imageFile, ...args], { env: { ...process.env, MTOOLS_NO_VFAT: "1" }, stdio: ["ignore", "ignore", "inherit"] });
    const put = (name, data, where) => {
      const file = path.join(work, name);
      fs.writeFileSync(file, data);
      const stamp = options.date;
      fs.utimesSync(file, stamp, stamp);
      mtools("mcopy", "-o", "-m", file, where);
    };
    mtools("mren", "::/README.TXT", "::/FREEDOS.TXT");
    // The disk's maker left a Mac OS X folder of file-system events on it.
    mtools("mdeltree", "::/FSEVEN~1");
    put("AUTOEXEC.BAT", dosText(AUTOEXEC), "::/AUTOEXEC.BAT");
    put("SAMPLE.TXT", readInput(options.sample, "the sample screen"), "::/SAMPLE.TXT");
    for (const [name, data] of programAndFonts(options)) put(name, data, `::/${name}`);
    mtools("mmd", "::/DOC", "::/DOC/MIRELAP");
    for (const [name, data] of documentation(options)) put(name, data, `::/DOC/MIRELAP/${name}`);
    put("MIRELAP.LSM", lsm(options), "::/DOC/MIRELAP/MIRELAP.LSM");
    fs.mkdirSync(path.dirname(options.out), { recursive: true });
    fs.copyFileSync(imageFile, `${options.out}.new`);
    fs.renameSync(`${options.out}.new`, options.out);
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
}

function lastCommitDate() {
  try {
    const seconds = execFileSync("git", ["-C", HERE, "log", "-1", "--format=%ct"], { stdio: ["ignore", "pipe", "ignore"] });
    return new Date(Number(seconds.toString().trim()) * 1000);
  } catch {
    return null;
  }
}

function parseOptions(argv) {
  const options = {};
  for (let i = 0; i < argv.length; i += 2) {
    const key = argv[i].replace(/^--/, "").replace(/-(.)/g, (_, c) => c.toUpperCase());
    if (!argv[i].startsWith("--") || argv[i + 1] === undefined) fail(`bad argument ${argv[i]}`);
    options[key] = argv[i + 1];
  }
  const date = options.date ? new Date(`${options.date}T00:00:00Z`) : lastCommitDate() ?? new Date("1980-01-01T00:00:00Z");
  if (Number.isNaN(date.getTime())) fail(`bad --date ${options.date}`);
  // Whole days keep the date the same wherever the files are unpacked.
  options.date = new Date(date.toISOString().slice(0, 10) + "T00:00:00Z");
  options.version ??= options.date.toISOString().slice(0, 10).replace(/-/g, "");
  return options;
}

module.exports = { packageEntries, dosText, swapFileBytes, fontFiles, COMPANIONS };

if (require.main === module) {
  const [command, ...rest] = process.argv.slice(2);
  const options = parseOptions(rest);
  const needed = ["com", "fonts", "fontsetCache", "manifest", "out"];
  if (command === "floppy") needed.push("freedos", "sample");
  else if (command !== "package") fail("usage: node dist.js package|floppy --com ... --out ...");
  for (const key of needed) if (!options[key]) fail(`--${key.replace(/[A-Z]/g, (c) => "-" + c.toLowerCase())} is missing`);
  if (command === "package") {
    const zip = makeZip(packageEntries(options), { date: options.date });
    fs.mkdirSync(path.dirname(options.out), { recursive: true });
    fs.writeFileSync(`${options.out}.new`, zip);
    fs.renameSync(`${options.out}.new`, options.out);
    process.stdout.write(`dist.js: ${options.out} (${zip.length} bytes, version ${options.version})\n`);
  } else {
    makeFloppy(options);
    process.stdout.write(`dist.js: ${options.out} (1.44 MB FreeDOS boot floppy, version ${options.version})\n`);
  }
}
