'use strict';
// A session of DOSBox or DOSBox-X (the npm package "emulators", WebAssembly,
// headless, in this process) with the helpers the tests need: typing and
// chords with GLFW key codes, waiting on observable state with bounded
// timeouts, screenshots, files of the emulated C: drive, console output and
// speaker samples.

const path = require('node:path');
const { makeBundle, dosboxConf } = require('./bundle');
const { probe } = require('./fixtures');
const { noteRetry } = require('./retries');
const { KEY_CODES, chordKeys, keyForCharacter, implementsSession } = require('./session');
const { Screen, decodeCell, compareScreen, describeDifferences, sameCell, CURSOR_ROWS, cp437 } = require('./screen');

// The package expects a browser's ImageData for screenshots.
if (typeof globalThis.ImageData === 'undefined') {
  globalThis.ImageData = class ImageData {
    constructor(data, width, height) {
      this.data = data;
      this.width = width;
      this.height = height;
    }
  };
}

let emulatorsApi = null;
function emulators() {
  if (emulatorsApi === null) {
    let packageDir;
    try {
      packageDir = path.dirname(require.resolve('emulators/package.json'));
    } catch {
      throw new Error('the npm package "emulators" is not installed: run npm ci in tests/e2e (scripts/install-deps does)');
    }
    require('emulators');
    emulatorsApi = globalThis.emulators;
    emulatorsApi.pathPrefix = path.join(packageDir, 'dist') + '/';
  }
  return emulatorsApi;
}

// The GLFW key codes of the shared key names (lib/session.js), by the
// names the DOSBox tests have used.
const Key = {
  Space: KEY_CODES.spc, Enter: KEY_CODES.ret, Escape: KEY_CODES.esc, Tab: KEY_CODES.tab,
  Backspace: KEY_CODES.backspace, Insert: KEY_CODES.insert, Delete: KEY_CODES.delete,
  Right: KEY_CODES.right, Left: KEY_CODES.left, Down: KEY_CODES.down, Up: KEY_CODES.up,
  PageUp: KEY_CODES.pgup, PageDown: KEY_CODES.pgdn, Home: KEY_CODES.home, End: KEY_CODES.end,
  CapsLock: KEY_CODES.caps_lock, ScrollLock: KEY_CODES.scroll_lock, NumLock: KEY_CODES.num_lock,
  F1: KEY_CODES.f1, LeftShift: KEY_CODES.shift, LeftCtrl: KEY_CODES.ctrl, LeftAlt: KEY_CODES.alt,
  RightShift: KEY_CODES.shift_r, RightCtrl: KEY_CODES.ctrl_r, RightAlt: KEY_CODES.alt_r,
  letter: (ch) => KEY_CODES[ch.toLowerCase()],
};

// A GLFW code, or the code of a key name.
function keyCode(key) {
  if (typeof key === 'number') return key;
  const [name, ...rest] = chordKeys(key);
  if (rest.length) throw new Error(`${key} is a chord: key() presses it`);
  return KEY_CODES[name];
}

// Pause between key events: faster events were dropped and froze the keyboard.
const KEY_GAP_MS = 40;
const READY_MARK = 'E2E-READY';
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// idle: DOSBox's BIOS waits for a key in a loop without HLT, so a shell at
// its prompt kept about 0.35 of a host core busy (a program halting in a
// loop: 0.1); the probe IDLEKEY, loaded first, halts in those waits instead,
// as an idle utility on a real PC does. DOSBox-X's own wait rests already
// (0.27 against 0.23 for a halting program).
const BACKENDS = {
  dosbox: { start: 'dosboxNode', cellWidth: 8, idle: true },
  'dosbox-x': { start: 'dosboxXNode', cellWidth: 9, idle: false },
};

class Session {
  constructor(ci, backend) {
    this.ci = ci;
    this.backend = backend;
    this.stdout = '';
    this.soundSamples = [];
    ci.events().onStdout((text) => { this.stdout += text; });
    ci.events().onSoundPush((samples) => { this.soundSamples.push(Float32Array.from(samples)); });
    this.closed = false;
    // Where the shell is, as far as the lines it was given say: the drive,
    // and whether C:'s current directory is its root.
    this.drive = 'c';
    this.rootOfC = true;
  }

  // Follows a command line that changes the current drive ("a:") or C:'s
  // directory ("cd fonts", "cd \\").
  noteLine(line) {
    const drive = /^\s*([a-z]):\s*$/i.exec(line);
    if (drive) this.drive = drive[1].toLowerCase();
    const cd = /^\s*cd\s+(\S+)\s*$/i.exec(line);
    if (cd && (this.drive === 'c' || /^c:/i.test(cd[1]))) this.rootOfC = /^(c:)?\\$/i.test(cd[1]);
  }

  // What a command line puts before a program or a file of C:\ : nothing
  // while the shell is in C:\ (fewer keys to type, at 80 ms a key), "c:\"
  // elsewhere.
  get cRoot() {
    return this.drive === 'c' && this.rootOfC ? '' : 'c:\\';
  }

  // Polls check() every 50 ms until it gives a truthy value, which is returned.
  // Fails after timeoutMs with what and the recent console output. The
  // limits are generous: on a loaded machine the emulated clock falls behind
  // the wall clock.
  async waitFor(check, { timeoutMs = 30000, what = 'condition' } = {}) {
    const deadline = Date.now() + timeoutMs;
    let lastError = null;
    for (;;) {
      try {
        const value = await check();
        if (value) return value;
      } catch (error) {
        lastError = error;
      }
      if (Date.now() > deadline) {
        const detail = lastError ? ` (last error: ${lastError.message})` : '';
        throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}${detail}\n` +
          `--- console output ---\n${this.stdout.slice(-1500)}`);
      }
      await pause(50);
    }
  }

  waitForStdout(pattern, options = {}) {
    return this.waitFor(() => pattern.test(this.stdout),
      { what: `console output ${pattern}`, ...options });
  }

  // press, release, tap and chord take GLFW codes or key names.
  async press(key) {
    this.ci.sendKeyEvent(keyCode(key), true);
    await pause(KEY_GAP_MS);
  }

  async release(key) {
    this.ci.sendKeyEvent(keyCode(key), false);
    await pause(KEY_GAP_MS);
  }

  async tap(code) {
    await this.press(code);
    await this.release(code);
  }

  // Holds the keys down in order and lets them go in the reverse order.
  async chord(codes) {
    for (const code of codes) await this.press(code);
    for (const code of [...codes].reverse()) await this.release(code);
  }

  // A key or a chord by name ('esc', 'ctrl-alt-f').
  key(name) {
    return this.chord(chordKeys(name));
  }

  // Ctrl+Alt+F: Ctrl and Alt held first, then F; extraHeld (codes or
  // names) before them.
  hotKey(extraHeld = []) {
    return this.chord([...extraHeld, 'ctrl', 'alt', 'f']);
  }

  async type(text) {
    for (const ch of text) {
      const { name, shift } = keyForCharacter(ch);
      if (shift) await this.chord(['shift', name]);
      else await this.tap(name);
    }
  }

  // Types a command line at the DOS prompt and presses Enter, and waits
  // until the shell has taken it (it echoes the line to the console). Keys
  // typed while DOSBox-X is still settling are sometimes lost: then the line
  // is cleared with Escape and typed again. The shell writes its prompt only
  // with the next line, so callers wait on what the command does (a probe's
  // report file, the screen).
  async run(commandLine) {
    const line = commandLine.toLowerCase();
    this.noteLine(line);
    for (let attempt = 1; ; attempt++) {
      const from = this.stdout.length;
      await this.type(line + '\n');
      try {
        await this.waitFor(() => this.stdout.slice(from).toLowerCase().includes(line),
          { what: `the shell to take "${line}"`, timeoutMs: 8000 });
        return;
      } catch (error) {
        if (attempt === 3) throw error;
        noteRetry(`the shell did not take "${line}": Escape, typed again`);
        await this.tap(Key.Escape);
      }
    }
  }

  // Samples a second of the pushed sound, as the package reports it.
  get soundRate() {
    return this.ci.soundFrequency() || 44100;
  }

  async screenshot() {
    return this.ci.screenshot();
  }

  // The screen decoded in font (the glyphs on screen; the built-in font
  // by default): a DecodedScreen.
  async textScreen({ font = this.builtinFont } = {}) {
    if (!font) throw new Error('textScreen() needs the font on screen (startMachine dumps the built-in one)');
    return new DecodedScreen(await this.screenshot(), font);
  }

  async screenLines(options = {}) {
    return (await this.textScreen(options)).lines();
  }

  // The files of the session's root folder (drive C:), name -> size, with
  // folders as "NAME/".
  async files() {
    const tree = await this.ci.fsTree();
    const found = new Map();
    const walk = (node, prefix) => {
      for (const child of node.nodes || []) {
        const name = prefix + child.name;
        if (child.nodes) walk(child, name + '/');
        else found.set(name.toUpperCase(), child.size);
      }
    };
    walk(tree, '');
    return found;
  }

  async fileSize(name) {
    const files = await this.files();
    const size = files.get(name.toUpperCase());
    return size === undefined ? null : size;
  }

  // Reads a file, or gives null when it is not there: a read of a missing
  // file rejects and leaves the package unable to read that name again,
  // so the listing is asked first.
  async readFile(name) {
    const files = await this.files();
    if (!files.has(name.toUpperCase())) return null;
    return new Uint8Array(await this.ci.fsReadFile(name.toUpperCase()));
  }

  // A probe's report, as the contract names it.
  report(name, options = {}) {
    return this.waitForReport(name, options);
  }

  // The drive is read as the machine runs: nothing to do before readFile.
  async releaseDisk() {}

  // Waits until the file exists and returns its bytes. Probes write their
  // reports under another name and rename them, so an existing file is whole.
  async waitForFile(name, options = {}) {
    await this.waitFor(async () => (await this.fileSize(name)) !== null,
      { what: `file ${name}`, ...options });
    return this.readFile(name);
  }

  async waitForText(name, options = {}) {
    return Buffer.from(await this.waitForFile(name, options)).toString('latin1');
  }

  // A probe's report as text, once it has content (the emulated drive may
  // show a file before its bytes are there).
  async waitForReport(name, options = {}) {
    return this.waitFor(async () => {
      if ((await this.fileSize(name)) === null) return null;
      const text = Buffer.from(await this.readFile(name)).toString('latin1');
      return text.length ? text : null;
    }, { what: `report ${name}`, ...options });
  }

  writeFile(name, bytes) {
    return this.ci.fsWriteFile(name, new Uint8Array(bytes));
  }

  async close() {
    if (this.closed) return;
    this.closed = true;
    await Promise.race([this.ci.exit(), pause(3000)]);
  }
}

// Starts a session. files: { 'NAME.EXT': Uint8Array } placed in the root
// folder that the start-up lines mount as C:. options as for dosboxConf.
async function startSession({ backend = 'dosbox', files = {}, ...options } = {}) {
  const kind = BACKENDS[backend];
  if (!kind) throw new Error(`unknown backend ${backend}`);
  const idle = kind.idle && options.mountC !== false;
  const conf = dosboxConf({
    ...options, autoexec: [...(idle ? ['idlekey'] : []), ...(options.autoexec || []), `echo ${READY_MARK}`],
  });
  const bundle = makeBundle(conf, idle ? { 'IDLEKEY.COM': probe('idlekey'), ...files } : files);
  const ci = await emulators()[kind.start](new Uint8Array(bundle));
  const session = new Session(ci, backend);
  session.cellWidth = kind.cellWidth;
  if (options.mountC === false) session.drive = 'z';
  for (const line of options.autoexec || []) session.noteLine(line);
  // The start-up lines end with a mark: typing starts only after the shell
  // has run them all and shows its prompt (DOSBox-X drops earlier keys).
  try {
    await session.waitFor(() => new RegExp(`\\n${READY_MARK}\\r?\\n`).test(session.stdout),
      { what: 'the start-up lines to finish', timeoutMs: options.startTimeoutMs || 60000 });
  } catch (error) {
    await session.close();
    throw error;
  }
  return session;
}

implementsSession(Session, 'the DOSBox session');

// A screenshot read as text cells in a font: cell(row, column) gives { ch,
// attr } (ch null where no glyph of the font matches; attr from the two
// colours seen), decoded when asked; differences() compares expected cells
// pixel by pixel with the font's glyphs, so it also tells which font is
// shown. The screenshot is image (for lib/screen.js's Screen).
class DecodedScreen {
  constructor(image, font) {
    this.image = image;
    this.font = font;
    this.screen = new Screen(image);
    this.rows = this.screen.rows;
    this.columns = this.screen.columns;
    this.cache = new Map();
  }

  // decodeCell's answer: { ch, fg, bg, cursor }.
  decodedCell(row, column) {
    const at = row * 256 + column;
    if (!this.cache.has(at)) this.cache.set(at, decodeCell(this.screen, row, column, this.font));
    return this.cache.get(at);
  }

  cell(row, column) {
    const { ch, fg, bg } = this.decodedCell(row, column);
    return { ch, attr: bg === null ? null : ((bg << 4) | (fg === null ? bg : fg)) };
  }

  line(row) {
    let text = '';
    for (let column = 1; column <= this.columns; column++) text += cp437(this.decodedCell(row, column).ch);
    return text.trimEnd();
  }

  lines() {
    return Array.from({ length: this.rows }, (_, i) => this.line(i + 1));
  }

  // The cell that shows the cursor (its glyph only on the upper scan
  // lines), or null: the cursor blinks, so a screenshot may not show it.
  get cursor() {
    for (let row = 1; row <= this.rows; row++) {
      for (let column = 1; column <= this.columns; column++) {
        if (this.decodedCell(row, column).cursor) return { row, column };
      }
    }
    return null;
  }

  // cursorCells: [[row, column]] where the cursor may show.
  differences(expected, { cursorCells = [] } = {}) {
    return compareScreen(this.screen, this.font, expected, { cursorCells });
  }

  // The cells (outside skip(row, column)) whose pixels differ from those of
  // before, another DecodedScreen, leaving out the scan lines the blinking
  // cursor may cover: [{ row, column, want, seen }] as differences() gives.
  changedCells(before, skip = () => false) {
    const changed = [];
    for (let row = 1; row <= this.rows; row++) {
      for (let column = 1; column <= this.columns; column++) {
        if (skip(row, column)) continue;
        const now = this.screen.cell(row, column);
        const then = before.screen.cell(row, column);
        if (now.length !== then.length || !sameCell(now, then, CURSOR_ROWS)) {
          changed.push({ row, column, want: before.cell(row, column), seen: this.decodedCell(row, column) });
        }
      }
    }
    return changed;
  }

  describe(differences) {
    return describeDifferences(differences);
  }
}

module.exports = { startSession, Session, DecodedScreen, Key, BACKENDS, pause, KEY_GAP_MS };
