"use strict";
// The browser demo, driven as a user would drive it: the page is served from
// 127.0.0.1, opened in headless Chromium, and the keys go to the page. What
// DOS shows is read off the page's canvas cell by cell and compared with the
// glyphs of the font files inside the page's own bundle.
//
//   MIRELAP_WEB_DIR=BUILD/web node --test test/
//
// Chromium is the one on PATH (chromium or chromium-browser), or the program
// that MIRELAP_CHROMIUM names. MIRELAP_WEB_ARTIFACTS, when set, is a folder
// for screenshots of the canvas at each step.
const { test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { chromium } = require("playwright-core");
const { startServer } = require("../serve");
const { readStoredZip } = require("../lib/zip");
const { encodeLines, encodeLine } = require("../lib/cp437");
const { FONT_FILES, FONT_FILE_SIZE, GLYPH_BYTES } = require("../lib/catalogue");
const { Screen, ROWS, WIDTH, HEIGHT } = require("./screen");

const WEB_DIR = process.env.MIRELAP_WEB_DIR;
const ARTIFACTS = process.env.MIRELAP_WEB_ARTIFACTS;

// Gaps between key events: the emulator drops events that come faster.
const KEY_GAP_MS = 40;
const POLL_MS = 100;
const BOOT_TIMEOUT_MS = 60000;
const STEP_TIMEOUT_MS = 10000;

// The font list's window: the frame spans rows 5-20 and columns 34-47; list
// row r (6-19) shows list position r - 5 while the list is not scrolled,
// starting with a blank in column 35; column 46 is always the window's blank.
const LIST_FIRST_ROW = 6;
const LIST_LAST_ROW = 19;
const LEAD_COLUMN = 35;
const NAME_COLUMN = 36;
const EDGE_COLUMN = 46;

const BANNER = "Font List available as CTRL-ALT-F";
// The font the test picks: position 7, the first of the .F16 files, six
// rows down from the first name.
const CHOSEN_POSITION = 7;

const FONT_NAMES = FONT_FILES.map((file) => file.replace(/\.(BIN|F16)$/, ""));

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function findChromium() {
  if (process.env.MIRELAP_CHROMIUM) return process.env.MIRELAP_CHROMIUM;
  for (const dir of (process.env.PATH ?? "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  return null;
}

function readBundle(webDir) {
  const html = fs.readFileSync(path.join(webDir, "index.html"), "utf8");
  const match = /data-bundle="([^"]+)"/.exec(html);
  assert.ok(match, "index.html names no bundle");
  const entries = readStoredZip(fs.readFileSync(path.join(webDir, match[1])));
  const fonts = new Map();
  for (const file of FONT_FILES) {
    const data = entries.get(file);
    assert.ok(data, `the bundle holds no ${file}`);
    assert.equal(data.length, FONT_FILE_SIZE, `${file} in the bundle`);
    fonts.set(file, data);
  }
  const sample = entries.get("SAMPLE.TXT");
  assert.ok(sample, "the bundle holds no SAMPLE.TXT");
  return { fonts, sample };
}

// The sample text's lines as code page 437 bytes, as TYPE shows them from row 1.
function sampleLines(sampleFile) {
  const lines = [];
  let line = [];
  for (const byte of sampleFile) {
    if (byte === 0x0d) continue;
    if (byte === 0x0a) {
      lines.push(Uint8Array.from(line));
      line = [];
    } else line.push(byte);
  }
  return lines;
}

function glyphOf(font, character) {
  return font.subarray(character * GLYPH_BYTES, (character + 1) * GLYPH_BYTES);
}

// Whether the row's cells have ink exactly where the text has a character
// other than a blank, from column 1; the rest of the row must be blank.
function rowInkMatches(screen, row, text, paper, lastColumn = 80) {
  for (let column = 1; column <= lastColumn; column++) {
    const character = text[column - 1] ?? 0x20;
    if (screen.hasInk(row, column, paper) !== (character !== 0x20)) return false;
  }
  return true;
}

// Where the sample text, the banner and the prompt stand once the demo has
// booted and Mirelap has gone resident; null before.
function findBootedScreen(screen, lines) {
  // The paper is the colour of the empty second line.
  const paper = screen.uniformColour(2, 1);
  if (paper === null) return null;
  for (let row = 1; row <= lines.length; row++) if (!rowInkMatches(screen, row, lines[row - 1], paper)) return null;
  const banner = encodeLine(BANNER);
  for (let row = lines.length + 1; row < ROWS; row++) {
    if (!rowInkMatches(screen, row, banner, paper)) continue;
    // The prompt "C:\>" follows; the cursor blinks right after it.
    for (let prompt = row + 1; prompt <= ROWS; prompt++) {
      if (rowInkMatches(screen, prompt, encodeLine("C:\\>"), paper, 4)) return { bannerRow: row, promptRow: prompt };
    }
  }
  return null;
}

// The highlighted list row while the font list is open, or null when the
// screen shows no font list.
function highlightedRow(screen) {
  const windowColour = screen.uniformColour(LIST_FIRST_ROW, EDGE_COLUMN);
  if (windowColour === null) return null;
  const highlighted = [];
  for (let row = LIST_FIRST_ROW; row <= LIST_LAST_ROW; row++) {
    if (screen.uniformColour(row, EDGE_COLUMN) !== windowColour) return null;
    const lead = screen.uniformColour(row, LEAD_COLUMN);
    if (lead === null) return null;
    if (lead !== windowColour) highlighted.push(row);
  }
  return highlighted.length === 1 ? highlighted[0] : null;
}

// The built-in font's glyphs as the booted screen shows the sample text: a
// map from character to glyph, for every character the text holds.
function learnGlyphs(screen, lines) {
  const paper = screen.uniformColour(2, 1);
  assert.notEqual(paper, null, "row 2 of the sample text should be empty");
  const glyphs = new Map();
  lines.forEach((line, index) => {
    line.forEach((character, at) => {
      const glyph = screen.glyphOn(index + 1, at + 1, paper);
      assert.ok(glyph, `cell ${index + 1},${at + 1} is not text on the screen's paper`);
      const known = glyphs.get(character);
      if (known) assert.ok(known.equals(glyph), `character ${character} shows two different glyphs`);
      else glyphs.set(character, glyph);
    });
  });
  return glyphs;
}

// Reads the text of cells with the learned glyphs; "?" where none fits.
function readText(screen, row, firstColumn, length, glyphs) {
  let text = "";
  for (let column = firstColumn; column < firstColumn + length; column++) {
    let found = "?";
    for (const [character, glyph] of glyphs) {
      if (screen.showsGlyph(row, column, glyph)) {
        found = String.fromCharCode(character);
        break;
      }
    }
    text += found;
  }
  return text;
}

// The first sample cell that does not show its character in the given
// glyphs, as text for a message; null when every cell does.
function sampleMismatch(screen, lines, glyphFor) {
  for (let row = 1; row <= lines.length; row++) {
    const line = lines[row - 1];
    for (let column = 1; column <= line.length; column++) {
      if (!screen.showsGlyph(row, column, glyphFor(line[column - 1]))) {
        return `row ${row} column ${column} (character ${line[column - 1]})`;
      }
    }
  }
  return null;
}

test("the demo page boots DOS with Mirelap, and the font list loads a font and brings back the built-in one", async (t) => {
  assert.ok(WEB_DIR, "set MIRELAP_WEB_DIR to the built page's folder");
  const executablePath = findChromium();
  assert.ok(executablePath, "no chromium on PATH: install it (Debian: apt-get install chromium) or set MIRELAP_CHROMIUM");
  const { fonts, sample } = readBundle(WEB_DIR);
  const lines = sampleLines(sample);
  assert.deepEqual(
    lines.map((line) => Buffer.from(line).toString("latin1")),
    encodeLines(fs.readFileSync(path.join(__dirname, "..", "page", "SAMPLE.TXT"), "utf8")).map((line) =>
      Buffer.from(line).toString("latin1"),
    ),
    "the bundle's SAMPLE.TXT is the page's sample text",
  );
  if (ARTIFACTS) fs.mkdirSync(ARTIFACTS, { recursive: true });

  const started = Date.now();
  const { server, url } = await startServer(WEB_DIR);
  const origin = new URL(url).origin;
  const isRoot = process.getuid?.() === 0;
  const browser = await chromium.launch({
    executablePath,
    headless: true,
    // Chromium refuses to start as root with its sandbox; everyone else keeps it.
    chromiumSandbox: !isRoot,
    args: [
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  t.after(async () => {
    await browser.close();
    server.close();
  });

  // Every request must go to the page's own server; anything else is refused
  // and fails the test, as does any local file the page asks for in vain.
  const outside = [];
  const failedLocal = [];
  const pageErrors = [];
  const context = await browser.newContext({ viewport: { width: 1000, height: 720 } });
  await context.route("**/*", (route) => {
    const requested = route.request().url();
    if (new URL(requested).origin === origin) return route.continue();
    outside.push(requested);
    return route.abort("blockedbyclient");
  });
  await context.routeWebSocket(/.*/, (socket) => {
    outside.push(socket.url());
    socket.close();
  });
  context.on("response", (response) => {
    if (response.status() >= 400) failedLocal.push(`${response.status()} ${response.url()}`);
  });
  context.on("requestfailed", (request) => {
    if (new URL(request.url()).origin === origin) failedLocal.push(`failed ${request.url()}`);
  });
  const page = await context.newPage();
  page.on("pageerror", (error) => pageErrors.push(error.message));
  page.on("console", (message) => {
    if (message.type() === "error") pageErrors.push(message.text());
  });

  async function capture() {
    const data = await page.evaluate(
      ([width, height]) => {
        const canvas = document.querySelector("#dos canvas");
        if (!canvas || canvas.width !== width || canvas.height !== height) return null;
        const pixels = canvas.getContext("2d").getImageData(0, 0, width, height).data;
        let text = "";
        for (let i = 0; i < pixels.length; i += 0x8000) {
          text += String.fromCharCode.apply(null, pixels.subarray(i, i + 0x8000));
        }
        return btoa(text);
      },
      [WIDTH, HEIGHT],
    );
    return data === null ? null : new Screen(Buffer.from(data, "base64"));
  }

  // Polls the canvas until check gives something other than null.
  async function waitFor(what, check, timeoutMs = STEP_TIMEOUT_MS) {
    const deadline = Date.now() + timeoutMs;
    let last = null;
    for (;;) {
      const screen = await capture();
      if (screen) {
        last = screen;
        const result = check(screen);
        if (result !== null && result !== false) return { screen, result };
      }
      if (Date.now() > deadline) {
        if (ARTIFACTS) await page.screenshot({ path: path.join(ARTIFACTS, "timeout.png") });
        assert.fail(`timed out after ${timeoutMs} ms waiting for ${what}` + (last ? "" : " (no 640 x 400 canvas)"));
      }
      await sleep(POLL_MS);
    }
  }

  async function snap(name) {
    if (ARTIFACTS) await page.locator("#dos canvas").screenshot({ path: path.join(ARTIFACTS, name) });
  }

  async function pressKey(key) {
    await page.keyboard.down(key);
    await sleep(KEY_GAP_MS);
    await page.keyboard.up(key);
    await sleep(KEY_GAP_MS);
  }

  async function pressHotKey() {
    await page.keyboard.down("Control");
    await sleep(KEY_GAP_MS);
    await page.keyboard.down("Alt");
    await sleep(KEY_GAP_MS);
    await page.keyboard.press("f", { delay: KEY_GAP_MS });
    await sleep(KEY_GAP_MS);
    await page.keyboard.up("Alt");
    await sleep(KEY_GAP_MS);
    await page.keyboard.up("Control");
    await sleep(KEY_GAP_MS);
  }

  await page.goto(url);
  assert.match(await page.locator("#help").innerText(), /Ctrl\s*\+\s*Alt\s*\+\s*F/, "the page says how to open the font list");
  const booted = await waitFor("the sample text, the banner and the prompt", (screen) => findBootedScreen(screen, lines), BOOT_TIMEOUT_MS);
  t.diagnostic(`booted to the prompt in ${Date.now() - started} ms (banner on row ${booted.result.bannerRow})`);
  await snap("booted.png");
  const builtIn = learnGlyphs(booted.screen, lines);

  // As the help line says: click the DOS screen, then Ctrl+Alt+F opens the
  // list on its first name; Down moves to the chosen one.
  await page.locator("#dos canvas").click();
  await sleep(KEY_GAP_MS);
  await pressHotKey();
  const opened = await waitFor("the font list", (screen) => highlightedRow(screen) === LIST_FIRST_ROW);
  await snap("menu.png");
  assert.equal(readText(opened.screen, LIST_FIRST_ROW, NAME_COLUMN, FONT_NAMES[0].length, builtIn), FONT_NAMES[0]);
  for (let position = 2; position <= CHOSEN_POSITION; position++) {
    await pressKey("ArrowDown");
    await waitFor(`the highlight on list position ${position}`, (screen) => highlightedRow(screen) === LIST_FIRST_ROW + position - 1);
  }
  const chosenRow = LIST_FIRST_ROW + CHOSEN_POSITION - 1;
  const chosenName = FONT_NAMES[CHOSEN_POSITION - 1];
  const onChosen = await waitFor("the chosen row", (screen) => highlightedRow(screen) === chosenRow);
  assert.equal(readText(onChosen.screen, chosenRow, NAME_COLUMN, chosenName.length, builtIn), chosenName);
  await snap("chosen.png");

  // Enter: the list goes away and every cell of the sample text shows the
  // chosen font file's glyph for its character.
  const font = fonts.get(FONT_FILES[CHOSEN_POSITION - 1]);
  const differing = [...builtIn].filter(([character, glyph]) => !glyph.equals(glyphOf(font, character))).length;
  assert.ok(differing >= builtIn.size / 2, `${chosenName} should differ from the built-in font (${differing} of ${builtIn.size} glyphs do)`);
  await pressKey("Enter");
  let mismatch = null;
  await waitFor(`the sample text in ${chosenName}'s glyphs`, (screen) => {
    if (highlightedRow(screen) !== null) return null;
    mismatch = sampleMismatch(screen, lines, (character) => glyphOf(font, character));
    return mismatch === null;
  }).catch((error) => {
    error.message += ` (first cell not in the font: ${mismatch})`;
    throw error;
  });
  await snap("font-loaded.png");

  // Ctrl+Alt+F again: the list opens on its first name, the paging keys the
  // help line names reach DOS, and Escape brings back the built-in font.
  await pressHotKey();
  await waitFor("the font list again", (screen) => highlightedRow(screen) === LIST_FIRST_ROW);
  for (const [key, row] of [["End", LIST_LAST_ROW], ["Home", LIST_FIRST_ROW], ["PageDown", LIST_LAST_ROW], ["PageUp", LIST_FIRST_ROW]]) {
    await pressKey(key);
    await waitFor(`the highlight on row ${row} after ${key}`, (screen) => highlightedRow(screen) === row);
  }
  await pressKey("Escape");
  await waitFor("the sample text in the built-in font", (screen) => {
    if (highlightedRow(screen) !== null) return null;
    mismatch = sampleMismatch(screen, lines, (character) => builtIn.get(character));
    return mismatch === null;
  }).catch((error) => {
    error.message += ` (first cell not in the built-in font: ${mismatch})`;
    throw error;
  });
  await snap("restored.png");
  t.diagnostic(`whole run ${Date.now() - started} ms`);

  assert.deepEqual(outside, [], "requests to anywhere but the page's own server");
  assert.deepEqual(failedLocal, [], "local files the page could not load");
  const securityErrors = pageErrors.filter((message) => /Content Security Policy|Refused to/i.test(message));
  assert.deepEqual(securityErrors, [], "loads the page's security policy refused");
});
