'use strict';
// The session every back-end gives a test: DOSBox and DOSBox-X
// (lib/emulator.js, the npm package "emulators" in this process) and QEMU
// with a real DOS kernel (lib/qemu.js). A test written against these names
// runs on each of them; what only one back-end can do stays an extra of
// its own (below).
//
//   startSession({ backend, files, autoexec, ... })  boots the machine with
//       files ({ 'NAME' or 'DIR/NAME': bytes or Latin-1 text }) in C:\ and
//       resolves once the start-up lines (autoexec) have run and the shell
//       waits at C:\ ; the other options are the back-end's own
//   session.backend  'dosbox', 'dosbox-x', 'qemu-freedos' or 'qemu-edrdos'
//   session.family   'dosbox' or 'qemu'
//   session.can(ability)  what the back-end can show (ABILITIES below)
//   session.cRoot    what a command line puts before a file of C:\ ('' in C:\)
//   type(text)       types text on a US keyboard ('\n' is Enter)
//   key(name)        one key or chord by the names below ('esc', 'ret',
//       'down', 'f', 'ctrl-alt-f': the keys held in order and let go in
//       the reverse order); keys([names]) one after another
//   hotKey(held)     Ctrl+Alt+F, with the keys named in held pressed first
//   run(line)        types a command line and Enter at the prompt; resolves
//       once the shell has taken it (QEMU: and shown its prompt again,
//       returning the lines the command left). Wait on what the command
//       does (a report, the screen), not on the time.
//   textScreen({ font })  the screen now: { rows, columns, cursor, cell(row,
//       column) -> { ch, attr }, line(row), lines(), differences(expected,
//       { cursorCells }), changedCells(before, skip), describe(differences) },
//       rows and columns from 1. DOSBox decodes a
//       screenshot with font (the glyphs on screen: session.builtinFont by
//       default), and compares expected cells pixel by pixel in that font;
//       QEMU reads text memory and the BIOS data area exactly. DOSBox finds
//       the cursor by its blink (null while it is off).
//   report(name, { timeoutMs })  the text of a file a probe wrote in C:\,
//       while the machine runs, once it is there (probes write under a
//       temporary name and rename); compare with patterns, since QEMU's
//       comes from TYPE (lines end in '\n', trailing blanks gone)
//   readFile(name)   a file of C:\ as bytes, or null when it is not there
//       (QEMU: after close(), once the images are written)
//   releaseDisk()    what readFile needs first: QEMU quits (close()), DOSBox
//       reads its drive as it runs and does nothing
//   waitFor(check, { timeoutMs, what })  polls check() until it gives a
//       truthy value, which it returns; after timeoutMs it fails, naming
//       what it waited for, with what the machine showed then
//   close()          ends the machine; safe to call twice
//
// Extras, one back-end's own: DOSBox's press/release/tap/chord (GLFW codes
// or the names below), screenshot(), speaker samples (soundSamples,
// soundRate), stdout, waitForFile/waitForText, fileSize, files(), writeFile,
// sendMouseRelativeMotion through ci; QEMU's memory(), bufferedKey(),
// atPrompt(), waitForPrompt(), typeFile(), screendump(), the speaker's wav
// (speaker(), speakerMark()), changeFloppy(), ejectFloppy(), powerOff(),
// entry(), fsck(), floppyBFiles().

// The key names (QEMU's sendkey names, which lib/qemu.js sends as they
// are) with the GLFW codes that lib/emulator.js gives DOSBox for them.
const KEY_CODES = {
  esc: 256, ret: 257, tab: 258, backspace: 259, insert: 260, delete: 261,
  right: 262, left: 263, down: 264, up: 265, pgup: 266, pgdn: 267, home: 268, end: 269,
  caps_lock: 280, scroll_lock: 281, num_lock: 282, print: 283, pause: 284,
  shift: 340, ctrl: 341, alt: 342, shift_r: 344, ctrl_r: 345, alt_r: 346,
  spc: 32, apostrophe: 39, comma: 44, minus: 45, dot: 46, slash: 47, semicolon: 59, equal: 61,
  bracket_left: 91, backslash: 92, bracket_right: 93, grave_accent: 96,
  kp_enter: 335,
};
for (let i = 0; i < 26; i++) KEY_CODES[String.fromCharCode(97 + i)] = 65 + i;
for (let i = 0; i < 10; i++) {
  KEY_CODES[String(i)] = 48 + i;
  KEY_CODES[`kp_${i}`] = 320 + i;
}
for (let i = 1; i <= 12; i++) KEY_CODES[`f${i}`] = 289 + i;

// The keys of a name: 'ctrl-alt-f' -> ['ctrl', 'alt', 'f'] ('minus' is a
// key; the keys of a chord are joined by '-').
function chordKeys(name) {
  const keys = name.split('-');
  for (const key of keys) if (!(key in KEY_CODES)) throw new Error(`no key ${JSON.stringify(key)} (in ${JSON.stringify(name)})`);
  return keys;
}

// The keys that type a character on a US keyboard: a name, shifted or not.
const PLAIN = {
  ' ': 'spc', '.': 'dot', '\\': 'backslash', '-': 'minus', '/': 'slash', ';': 'semicolon', '=': 'equal',
  ',': 'comma', '\n': 'ret', "'": 'apostrophe', '[': 'bracket_left', ']': 'bracket_right', '`': 'grave_accent',
};
const SHIFTED = {
  ':': 'semicolon', '>': 'dot', '<': 'comma', '_': 'minus', '+': 'equal', '|': 'backslash', '?': 'slash',
  '!': '1', '@': '2', '#': '3', $: '4', '%': '5', '^': '6', '&': '7', '*': '8', '(': '9', ')': '0', '"': 'apostrophe',
};
function keyForCharacter(ch) {
  if (/[a-z0-9]/.test(ch)) return { name: ch, shift: false };
  if (/[A-Z]/.test(ch)) return { name: ch.toLowerCase(), shift: true };
  if (ch in PLAIN) return { name: PLAIN[ch], shift: false };
  if (ch in SHIFTED) return { name: SHIFTED[ch], shift: true };
  throw new Error(`no key types ${JSON.stringify(ch)}`);
}

// The back-ends and what each can show. tests/e2e/CMakeLists.txt lists the
// ones the suite runs and asks this table (node lib/session.js abilities
// NAME) which of them meet each test file's "// needs:" line.
//   dosbox, qemu: the family (its harness, its DOS: DOSBox's own shell and
//     folder drives, or a real kernel booted from a floppy)
//   real-kernel: a real DOS kernel (InDOS set at the prompt, the idle call,
//     critical errors, MEM and CHKDSK)
//   ems: an expanded memory manager
//   8086: a processor older than the 386 (DOSBox-X's cputype=8086)
const BACKENDS = {
  dosbox: { family: 'dosbox', abilities: ['dosbox', 'ems'] },
  'dosbox-x': { family: 'dosbox', abilities: ['dosbox', 'ems', '8086'] },
  'qemu-freedos': { family: 'qemu', kernel: 'freedos', abilities: ['qemu', 'real-kernel'] },
  'qemu-edrdos': { family: 'qemu', kernel: 'edrdos', abilities: ['qemu', 'real-kernel'] },
};

function backendInfo(name) {
  const info = BACKENDS[name];
  if (!info) throw new Error(`unknown back-end ${name} (${Object.keys(BACKENDS).join(', ')})`);
  return info;
}

// The back-end this test process runs on: E2E_BACKEND, DOSBox by default.
const backend = process.env.E2E_BACKEND || 'dosbox';
const family = backendInfo(backend).family;

function can(ability, name = backend) {
  return backendInfo(name).abilities.includes(ability);
}

// For a test or a case that only some back-ends can show: node:test's skip
// option, with the reason, unless this back-end has every ability named.
function needs(...abilities) {
  const missing = abilities.filter((ability) => !can(ability));
  return missing.length ? `${backend} cannot show it (needs ${missing.join(', ')})` : false;
}

// What a test file needs of a back-end, from its "// needs: a, b" line
// among its first lines ("none": every back-end); CMake reads the same line.
function fileNeeds(file) {
  const head = require('node:fs').readFileSync(file, 'utf8').split('\n').slice(0, 5);
  const line = head.find((l) => /^\/\/ needs:/.test(l));
  if (!line) throw new Error(`${file} has no "// needs:" line`);
  return line.replace(/^\/\/ needs:/, '').split(',').map((x) => x.trim()).filter((x) => x && x !== 'none');
}

// Boots a machine on the back-end (this process's by default).
function startSession({ backend: name = backend, ...options } = {}) {
  const info = backendInfo(name);
  if (info.family === 'qemu') return require('./qemu').startQemu({ kernel: info.kernel, ...options });
  return require('./emulator').startSession({ backend: name, ...options });
}

// Gives the methods every session shares to a back-end's class.
function implementsSession(SessionClass, name) {
  Object.defineProperty(SessionClass.prototype, 'family', { get() { return backendInfo(this.backend).family; } });
  SessionClass.prototype.can = function canHere(ability) { return can(ability, this.backend); };
  SessionClass.prototype.keys = async function keys(names) {
    for (const key of names) await this.key(key);
  };
  for (const method of ['type', 'key', 'hotKey', 'run', 'textScreen', 'report', 'readFile', 'releaseDisk', 'waitFor', 'close']) {
    if (typeof SessionClass.prototype[method] !== 'function') throw new Error(`${name} has no ${method}()`);
  }
}

module.exports = {
  KEY_CODES, chordKeys, keyForCharacter, BACKENDS, backendInfo, backend, family, can, needs, fileNeeds, startSession,
  implementsSession,
};

// node lib/session.js abilities NAME: the back-end's abilities, separated
// by ';' (a CMake list).
if (require.main === module) {
  const [command, name] = process.argv.slice(2);
  if (command !== 'abilities' || !name) {
    process.stderr.write('usage: node lib/session.js abilities BACKEND\n');
    process.exit(2);
  }
  process.stdout.write(backendInfo(name).abilities.join(';'));
}
