#!/usr/bin/env node
"use strict";
// Assembles the browser demo into one folder that any static file server
// can serve: the page, js-dos and its DOSBox files copied from node_modules,
// and a bundle (a zip with .jsdos/dosbox.conf) holding MIRELAP.COM, the 27
// fonts and a sample text screen.
//
//   node build.js --com PATH/MIRELAP.COM --fonts FONT_DIR --out OUT_DIR
//
// Nothing in the result points outside its folder.
const fs = require("node:fs");
const path = require("node:path");
const crypto = require("node:crypto");
const { makeZip } = require("./lib/zip");
const { dosTextFile, encodeLines } = require("./lib/cp437");
const { FONT_FILES, FONT_FILE_SIZE } = require("./lib/catalogue");

const HERE = __dirname;
const PAGE_DIR = path.join(HERE, "page");

// The emulator files the page needs: the loader, DOSBox and the zip reader.
// DOSBox-X and the network, file browser and sockdrive parts of js-dos stay
// out: the page pins the DOSBox back-end and hides the side bar.
const EMULATOR_FILES = ["emulators.js", "wdosbox.js", "wdosbox.wasm", "wlibzip.js", "wlibzip.wasm"];

// The page may load only what comes from its own origin. js-dos's emulator
// loader fetches the emulator's script from this folder and evaluates its
// text, runs the emulator in a worker made from a blob and compiles
// WebAssembly; its interface sets inline styles and shows inline images.
const CONTENT_SECURITY_POLICY = [
  "default-src 'self'",
  "script-src 'self' blob: 'unsafe-eval' 'wasm-unsafe-eval'",
  "worker-src 'self' blob:",
  "connect-src 'self' blob: data:",
  "style-src 'self' 'unsafe-inline'",
  "img-src 'self' data: blob:",
  "font-src 'self' data:",
  "media-src 'self' blob:",
  "object-src 'none'",
  "base-uri 'none'",
  "form-action 'none'",
].join("; ");

const DOSBOX_CONF = `[sdl]
autolock=false

[dosbox]
machine=svga_s3
memsize=16

[cpu]
core=auto
cputype=auto
cycles=fixed 30000

[speaker]
pcspeaker=true

[dos]
ems=true
xms=true

[autoexec]
echo off
mount c .
c:
cls
type SAMPLE.TXT
MIRELAP
`;

function fail(message) {
  process.stderr.write(`build.js: ${message}\n`);
  process.exit(1);
}

function parseArguments(argv) {
  const options = {};
  for (let i = 0; i < argv.length; i += 2) {
    const key = argv[i];
    const value = argv[i + 1];
    if (!["--com", "--fonts", "--out"].includes(key) || value === undefined) {
      fail("usage: node build.js --com PATH/MIRELAP.COM --fonts FONT_DIR --out OUT_DIR");
    }
    options[key.slice(2)] = path.resolve(value);
  }
  for (const key of ["com", "fonts", "out"]) if (!options[key]) fail(`--${key} is missing`);
  return options;
}

// Reads MIRELAP.COM and the 27 fonts; stops with one message listing every
// input that is missing or the wrong size, so a half-made demo never ships.
function readInputs(comPath, fontDir) {
  const problems = [];
  let program = null;
  if (!fs.existsSync(comPath)) problems.push(`${comPath} does not exist (build MIRELAP.COM first)`);
  else {
    program = fs.readFileSync(comPath);
    if (program.length === 0 || program.length > 65280) {
      problems.push(`${comPath} is ${program.length} bytes: not a .COM program`);
    }
  }
  const fonts = [];
  if (!fs.existsSync(fontDir)) {
    problems.push(`the font folder ${fontDir} does not exist (build the fonts first)`);
    fail(`missing inputs:\n  ${problems.join("\n  ")}`);
  }
  for (const name of FONT_FILES) {
    const file = path.join(fontDir, name);
    if (!fs.existsSync(file)) {
      problems.push(`${file} does not exist (build the fonts first)`);
      continue;
    }
    const data = fs.readFileSync(file);
    if (data.length !== FONT_FILE_SIZE) problems.push(`${file} is ${data.length} bytes, not ${FONT_FILE_SIZE}`);
    fonts.push({ name, data });
  }
  if (problems.length > 0) fail(`missing inputs:\n  ${problems.join("\n  ")}`);
  return { program, fonts };
}

function copyFile(from, to) {
  if (!fs.existsSync(from)) fail(`${from} does not exist: run npm ci in ${HERE}`);
  fs.mkdirSync(path.dirname(to), { recursive: true });
  fs.copyFileSync(from, to);
}

function main() {
  const options = parseArguments(process.argv.slice(2));
  const { program, fonts } = readInputs(options.com, options.fonts);

  const sampleText = fs.readFileSync(path.join(PAGE_DIR, "SAMPLE.TXT"), "utf8");
  // A line of 80 characters would wrap and leave an empty line below it.
  for (const line of encodeLines(sampleText)) if (line.length > 79) fail("SAMPLE.TXT has a line over 79 characters");
  const bundle = makeZip([
    { name: ".jsdos/dosbox.conf", data: Buffer.from(DOSBOX_CONF, "ascii") },
    { name: "MIRELAP.COM", data: program },
    ...fonts,
    { name: "SAMPLE.TXT", data: dosTextFile(sampleText) },
  ]);
  // The bundle's name carries its hash: js-dos keeps every bundle it loaded in
  // the browser's storage under its address, so a new build needs a new one.
  const hash = crypto.createHash("sha256").update(bundle).digest("hex").slice(0, 16);
  const bundleName = `mirelap-${hash}.jsdos`;

  const out = options.out;
  fs.rmSync(out, { recursive: true, force: true });
  fs.mkdirSync(out, { recursive: true });
  fs.writeFileSync(path.join(out, bundleName), bundle);

  const jsDos = path.join(HERE, "node_modules", "js-dos", "dist");
  copyFile(path.join(jsDos, "js-dos.js"), path.join(out, "js-dos", "js-dos.js"));
  copyFile(path.join(jsDos, "js-dos.css"), path.join(out, "js-dos", "js-dos.css"));
  for (const name of EMULATOR_FILES) {
    copyFile(path.join(jsDos, "emulators", name), path.join(out, "js-dos", "emulators", name));
  }
  copyFile(path.join(PAGE_DIR, "mirelap.js"), path.join(out, "mirelap.js"));
  copyFile(path.join(PAGE_DIR, "mirelap.css"), path.join(out, "mirelap.css"));
  const page = fs
    .readFileSync(path.join(PAGE_DIR, "index.html"), "utf8")
    .replace("@CONTENT_SECURITY_POLICY@", CONTENT_SECURITY_POLICY)
    .replace("@BUNDLE@", bundleName);
  fs.writeFileSync(path.join(out, "index.html"), page);
  process.stdout.write(`built ${out} (bundle ${bundleName}, ${bundle.length} bytes)\n`);
}

main();
