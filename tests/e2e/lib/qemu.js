'use strict';
// A session of a real DOS in QEMU (qemu-system-i386, SeaBIOS, a real VGA
// BIOS, the i8042 and the PIT): a boot floppy with FreeDOS 2040 and FreeCOM,
// or with the Enhanced DR-DOS kernel and SvarCOM, and a hard disk C: with
// the test's files. Keys go through QEMU's monitor (sendkey), the screen is
// read exactly from text memory (B8000h) and the BIOS data area, waits are
// bounded polls, and the files of C: are read from its image once QEMU has
// quit. Every QEMU is stopped by its own process id, also when a test fails.

const fs = require('node:fs');
const os = require('node:os');
const net = require('node:net');
const path = require('node:path');
const { spawn, execFileSync, spawnSync } = require('node:child_process');
const { cp437 } = require('./screen');
const { PROBES_DIR } = require('./fixtures');
const { noteRetry } = require('./retries');
const { keyForCharacter, implementsSession } = require('./session');

const REALDOS = path.resolve(__dirname, '..', '..', '..', 'third_party', 'realdos');
const READY_MARK = 'E2E-READY';
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The two systems: which files replace the FreeDOS floppy's, CONFIG.SYS,
// and how the DOS waits when idle. A DOS waiting for a key at its prompt
// spins through its idle call (INT 28h), and QEMU's emulated CPU keeps a
// host core busy all the while (docs/measurements.md), with either kernel.
// FreeDOS halts in its idle loop, right after each idle call, with
// IDLEHALT=1. The EDR kernel has no
// such line: the driver IDLE.SYS (probes/idle_sys.asm), loaded first, ends the
// INT 28h chain with a HLT when the machine is idle. Either way the kernel still makes every idle call, and whatever
// hooks INT 28h after start-up (Mirelap) runs first.
const KERNELS = {
  freedos: {
    replace: {},
    config: ['FILES=20', 'BUFFERS=20', 'IDLEHALT=1', 'SHELL=A:\\COMMAND.COM /E:512 /P'],
    noConfigPause: true,
  },
  edrdos: {
    replace: {
      'KERNEL.SYS': 'edrdos/KERNEL.SYS',
      'COMMAND.COM': 'edrdos/COMMAND.COM',
      'SVARCOM.LNG': 'edrdos/SVARCOM.LNG',
    },
    config: ['SWITCHES=/F', 'FILES=20', 'DEVICE=A:\\IDLE.SYS', 'SHELL=A:\\COMMAND.COM /E:512 /P'],
    drivers: ['IDLE.SYS'],
  },
};

// The DOS tools under third_party/realdos/tools, for the files of C:.
function realdosTool(name) {
  return new Uint8Array(fs.readFileSync(path.join(REALDOS, 'tools', name.toUpperCase())));
}

function crlf(lines) {
  return Buffer.from(lines.map((line) => line + '\r\n').join(''), 'latin1');
}

// The hard disk: 65 cylinders, 16 heads, 63 sectors of 512 bytes, one FAT16
// partition (type 06h, bootable) from sector 63 to the end, clusters of 2 KB.
const DISK = { cylinders: 65, heads: 16, sectors: 63, first: 63 };
DISK.total = DISK.cylinders * DISK.heads * DISK.sectors;
DISK.offset = DISK.first * 512;

function chs(lba) {
  const cylinder = Math.floor(lba / (DISK.heads * DISK.sectors));
  const rest = lba % (DISK.heads * DISK.sectors);
  const head = Math.floor(rest / DISK.sectors);
  const sector = (rest % DISK.sectors) + 1;
  return [head, sector | ((cylinder >> 8) << 6), cylinder & 0xFF];
}

const MTOOLS_ENV = { ...process.env, MTOOLS_SKIP_CHECK: '1', MTOOLS_NO_VFAT: '1' };
function mtools(tool, args, options = {}) {
  return execFileSync(tool, args, { stdio: ['ignore', 'pipe', 'pipe'], env: MTOOLS_ENV, ...options });
}

// Writes files ({ 'NAME' or 'DIR/NAME': bytes | string }) into a FAT image
// (image may be "FILE@@OFFSET").
function copyIntoImage(image, files, scratch) {
  const made = new Set();
  for (const [name, content] of Object.entries(files)) {
    const parts = name.toUpperCase().split('/');
    for (let i = 1; i < parts.length; i++) {
      const dir = parts.slice(0, i).join('/');
      if (!made.has(dir)) {
        spawnSync('mmd', ['-i', image, `::/${dir}`], { env: MTOOLS_ENV, stdio: 'ignore' });
        made.add(dir);
      }
    }
    const source = path.join(scratch, 'copy.tmp');
    fs.writeFileSync(source, typeof content === 'string' ? Buffer.from(content, 'latin1') : content);
    mtools('mcopy', ['-o', '-i', image, source, `::/${parts.join('/')}`]);
  }
}

function makeHardDisk(file, files, scratch) {
  const mbr = Buffer.alloc(512);
  const entry = 446;
  mbr[entry] = 0x80;
  Buffer.from(chs(DISK.first)).copy(mbr, entry + 1);
  mbr[entry + 4] = 0x06;
  Buffer.from(chs(DISK.total - 1)).copy(mbr, entry + 5);
  mbr.writeUInt32LE(DISK.first, entry + 8);
  mbr.writeUInt32LE(DISK.total - DISK.first, entry + 12);
  mbr[510] = 0x55;
  mbr[511] = 0xAA;
  const fd = fs.openSync(file, 'w');
  fs.writeSync(fd, mbr, 0, 512, 0);
  fs.ftruncateSync(fd, DISK.total * 512);
  fs.closeSync(fd);
  const blocks = Math.floor((DISK.total - DISK.first) / 2);
  execFileSync('mkfs.fat', ['-F', '16', '-s', '4', '-h', String(DISK.first), '-g', `${DISK.heads}/${DISK.sectors}`,
    '--offset', String(DISK.first), '-n', 'MIRELAP', file, String(blocks)], { stdio: 'pipe' });
  copyIntoImage(`${file}@@${DISK.offset}`, files, scratch);
}

// The FreeDOS kernel waits 2 s at every boot for F5 or F8 ("Press F8 to
// trace or F5 to skip CONFIG.SYS/AUTOEXEC.BAT"), polling the keyboard with
// the processor busy. Its configuration block at the start of KERNEL.SYS
// ("CONFIG", a word of size, then the settings SYS CONFIG changes) holds
// the wait in seconds at byte 12 (SKIPCONFIGSECONDS): 0 leaves it out.
function withoutConfigPause(kernelBytes) {
  const kernel = Buffer.from(kernelBytes);
  if (kernel.toString('latin1', 2, 8) !== 'CONFIG' || kernel.readUInt16LE(8) < 5) {
    throw new Error('KERNEL.SYS has no configuration block where the FreeDOS kernel keeps it');
  }
  kernel[12] = 0;
  return kernel;
}

// The kernel's CONFIG.SYS lines with config's settings ({ NAME: value }):
// a value replaces the line of that name or adds one before SHELL, null
// leaves the line out ({ BUFFERS: 40 }, { BUFFERS: null }).
function configLines(lines, config) {
  const names = Object.keys(config).map((name) => name.toUpperCase());
  const kept = lines.filter((line) => !names.includes(line.split('=')[0].toUpperCase()));
  const added = Object.entries(config).filter(([, value]) => value !== null)
    .map(([name, value]) => `${name.toUpperCase()}=${value}`);
  const shell = kept.findIndex((line) => /^SHELL=/i.test(line));
  kept.splice(shell < 0 ? kept.length : shell, 0, ...added);
  return kept;
}

function makeFloppy(file, kernel, autoexec, floppyFiles, scratch, config = {}) {
  const system = KERNELS[kernel];
  if (!system) throw new Error(`unknown kernel ${kernel} (freedos or edrdos)`);
  const gz = fs.readFileSync(path.join(REALDOS, 'freedos', 'freedos-boot-1440k.img.gz'));
  fs.writeFileSync(file, require('node:zlib').gunzipSync(gz));
  const files = { 'CONFIG.SYS': crlf(configLines(system.config, config)) };
  for (const [name, source] of Object.entries(system.replace)) {
    files[name] = fs.readFileSync(path.join(REALDOS, source));
  }
  if (system.noConfigPause) files['KERNEL.SYS'] = withoutConfigPause(mtools('mtype', ['-i', file, '::/KERNEL.SYS']));
  for (const name of system.drivers || []) files[name] = fs.readFileSync(path.join(PROBES_DIR, name));
  files['AUTOEXEC.BAT'] = crlf(['@ECHO OFF', 'PATH A:\\;C:\\', 'C:', 'CD \\', ...autoexec, `ECHO ${READY_MARK}`]);
  copyIntoImage(file, { ...files, ...floppyFiles }, scratch);
}

// A 1.44 MB data floppy (B:) with files; freeBytes (a multiple of 512)
// fills it with FILLER.DAT until only that much is free.
const FLOPPY_DATA_BYTES = 2847 * 512;
function makeDataFloppy(file, { files = {}, freeBytes = null }, scratch) {
  mtools('mformat', ['-C', '-f', '1440', '-v', 'DATA', '-i', file, '::']);
  const all = { ...files };
  if (freeBytes !== null) {
    const used = Object.values(files).reduce((n, c) => n + Math.ceil(c.length / 512) * 512, 0);
    all['FILLER.DAT'] = new Uint8Array(FLOPPY_DATA_BYTES - used - freeBytes);
  }
  copyIntoImage(file, all, scratch);
}

// Pause after each sendkey: QEMU holds a key 100 ms (its default) before the
// release; the next press comes after it.
const KEY_GAP_MS = 20;
const KEY_HOLD_MS = 30;

// The prompt of both shells (PROMPT $P$G): a drive, a path and ">".
const PROMPT = /^[A-Z]:\\[^>]*>$/;

// Every QEMU still running and every session folder, so that the end of the
// test process (also by a signal) leaves no QEMU and no images behind
// (E2E_KEEP_QEMU=1 keeps the folders, to look at the images).
const running = new Set();
const folders = new Set();
function endAll() {
  for (const child of running) {
    try { process.kill(child.pid, 'SIGKILL'); } catch { /* gone already */ }
  }
  if (!process.env.E2E_KEEP_QEMU) {
    for (const dir of folders) fs.rmSync(dir, { recursive: true, force: true });
  }
}
process.on('exit', endAll);
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.once(signal, () => { endAll(); process.exit(128 + 2); });
}

// A watchdog for a test process killed outright (a ctest timeout sends
// SIGKILL, which no handler sees): a small shell that stops the QEMU, by its
// pid, once this process has gone.
function watch(qemuPid) {
  const script = `while kill -0 ${process.pid} 2>/dev/null && kill -0 ${qemuPid} 2>/dev/null; do sleep 1; done; ` +
    `kill -9 ${qemuPid} 2>/dev/null`;
  const dog = spawn('sh', ['-c', script], { stdio: 'ignore', detached: true });
  dog.unref();
  return dog;
}

// QEMU's machine protocol (QMP, JSON lines over a unix socket). Its
// human monitor echoes every character with terminal codes and its pmemsave
// would not take these file names; QMP answers each command with one line.
class Monitor {
  constructor(socketPath) {
    this.socketPath = socketPath;
    this.buffer = '';
    this.pending = [];
    this.queue = Promise.resolve();
  }

  async connect(timeoutMs) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      try {
        this.socket = await new Promise((resolve, reject) => {
          const socket = net.createConnection(this.socketPath);
          socket.once('connect', () => resolve(socket));
          socket.once('error', reject);
        });
        break;
      } catch (error) {
        if (Date.now() > deadline) throw new Error(`no QEMU monitor at ${this.socketPath}: ${error.message}`);
        await pause(50);
      }
    }
    this.socket.setEncoding('utf8');
    this.socket.on('data', (text) => {
      this.buffer += text;
      let end;
      while ((end = this.buffer.indexOf('\n')) >= 0) {
        const line = this.buffer.slice(0, end).trim();
        this.buffer = this.buffer.slice(end + 1);
        if (!line) continue;
        const message = JSON.parse(line);
        if (message.event) continue;
        const waiter = this.pending.shift();
        if (waiter) waiter(message);
      }
    });
    this.socket.on('error', () => {});
    this.socket.on('close', () => {
      for (const waiter of this.pending.splice(0)) waiter({ error: { desc: 'the monitor closed' } });
    });
    await this.send(null); // the greeting
    await this.execute('qmp_capabilities');
  }

  send(message, timeoutMs = 20000) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`the QEMU monitor did not answer within ${timeoutMs} ms`)), timeoutMs);
      this.pending.push((answer) => { clearTimeout(timer); resolve(answer); });
      if (message) this.socket.write(JSON.stringify(message) + '\n');
    });
  }

  // Runs one QMP command and returns its result; an error answer rejects.
  execute(command, args = undefined) {
    const run = async () => {
      const answer = await this.send(args ? { execute: command, arguments: args } : { execute: command });
      if (answer.error) throw new Error(`${command}: ${answer.error.desc}`);
      return answer.return;
    };
    const result = this.queue.then(run, run);
    this.queue = result.catch(() => {});
    return result;
  }

  // A human monitor command through QMP (sendkey, xp, info ...).
  human(line) {
    return this.execute('human-monitor-command', { 'command-line': line });
  }

  close() {
    if (this.socket) this.socket.destroy();
  }
}

class QemuSession {
  constructor({ kernel, dir, child, monitor }) {
    this.kernel = kernel;
    this.backend = `qemu-${kernel}`;
    this.dir = dir;
    this.child = child;
    this.monitor = monitor;
    this.hardDisk = path.join(dir, 'C.IMG');
    this.floppy = path.join(dir, 'A.IMG');
    this.log = '';
    this.closed = false;
    this.exited = false;
    this.dumps = 0;
  }

  get pid() {
    return this.child.pid;
  }

  // Polls check() every pollMs (50) ms until it gives a truthy value, which is
  // returned. Fails after timeoutMs with what and the screen as it is then.
  async waitFor(check, { timeoutMs = 30000, what = 'condition', pollMs = 50 } = {}) {
    const deadline = Date.now() + timeoutMs;
    let lastError = null;
    for (;;) {
      if (this.exited) {
        throw new Error(`QEMU ended (exit code ${this.exitCode}, signal ${this.exitSignal}) while waiting for ${what}\n` +
          this.log.slice(-1500));
      }
      try {
        const value = await check();
        if (value) return value;
      } catch (error) {
        lastError = error;
      }
      if (Date.now() > deadline) {
        const detail = lastError ? ` (last error: ${lastError.message})` : '';
        let screen = '';
        try { screen = (await this.screenLines()).join('\n'); } catch { /* QEMU gone */ }
        let state = '';
        try { state = await this.machineState(); } catch { /* QEMU gone */ }
        throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}${detail}\n--- screen ---\n${screen}` +
          `\n--- machine ---\n${state}`);
      }
      await pause(pollMs);
    }
  }

  // What a stuck wait needs to be understood: where the processor is, the
  // interrupt controllers, the BIOS's keyboard state and a few vectors.
  async machineState() {
    const info = await this.monitor.human('info registers');
    const registers = info.split('\n').filter((line) => /^(EAX|ESI|EIP|ES |CS |SS |DS )/.test(line)).join('\n');
    // The top of the stack, for the return addresses there.
    let stack = '';
    const ss = /^SS =([0-9a-f]{4})/m.exec(info);
    const sp = /ESP=([0-9a-f]{8})/.exec(info);
    if (ss && sp) {
      const bytes = await this.memory(Number.parseInt(ss[1], 16) * 16 + (Number.parseInt(sp[1], 16) & 0xFFFF), 48);
      stack = `\nstack: ${Array.from({ length: 24 }, (_, i) => (bytes[2 * i] | bytes[2 * i + 1] << 8).toString(16).padStart(4, '0')).join(' ')}`;
    }
    const bda = await this.memory(0x400, 0x100);
    const word = (offset) => (bda[offset] | bda[offset + 1] << 8).toString(16).padStart(4, '0');
    const buffer = Array.from(bda.subarray(0x1E, 0x3E), (b) => b.toString(16).padStart(2, '0')).join('');
    const table = await this.memory(0, 0x100);
    const vector = (n) => `${n.toString(16)}h=${(table[n * 4 + 2] | table[n * 4 + 3] << 8).toString(16)}:` +
      `${(table[n * 4] | table[n * 4 + 1] << 8).toString(16)}`;
    // Where INT 08h's handler lies, 80h-DFh: Mirelap's variables, when it is
    // resident there (counts, flags, the hot key's state).
    const segment = table[8 * 4 + 2] | table[8 * 4 + 3] << 8;
    const variables = Array.from(await this.memory(segment * 16 + 0x80, 0x60), (b) => b.toString(16).padStart(2, '0')).join(' ');
    let pic = '';
    try { pic = (await this.monitor.human('info pic')).trim().split('\n').slice(0, 4).join('\n'); } catch { /* older QEMU */ }
    return `${registers}${stack}\nshift flags 40:17=${word(0x17)} 40:96=${word(0x96)}, buffer head ${word(0x1A)} ` +
      `tail ${word(0x1C)}: ${buffer}, ticks ${word(0x6E)}${word(0x6C)}\n` +
      `vectors ${[8, 9, 0x15, 0x16, 0x1C, 0x21, 0x28].map(vector).join(' ')}\n` +
      `${segment.toString(16)}:0080 ${variables}\n${pic}`;
  }

  // Guest physical memory, exactly (pmemsave into a file of the session).
  async memory(address, length) {
    this.dumps += 1;
    const file = path.join(this.dir, `dump${this.dumps % 4}.bin`);
    await this.monitor.execute('pmemsave', { val: address, size: length, filename: file });
    return new Uint8Array(fs.readFileSync(file));
  }

  // The text screen (page 0 at B8000h) as rows of { ch, attr } cells,
  // rows x columns (80 x 25 unless the BIOS data area says otherwise), and
  // the cursor { row, column } (from 1) and mode from the BIOS data area.
  async textScreen() {
    const bda = await this.memory(0x400, 0x100);
    const mode = bda[0x49];
    const columns = bda[0x4A] | (bda[0x4B] << 8) || 80;
    const rows = (bda[0x84] || 24) + 1;
    const segment = mode === 7 ? 0xB0000 : 0xB8000;
    const start = bda[0x4E] | (bda[0x4F] << 8);
    const bytes = await this.memory(segment + start, rows * columns * 2);
    const cells = [];
    for (let r = 0; r < rows; r++) {
      const line = [];
      for (let c = 0; c < columns; c++) {
        const i = 2 * (r * columns + c);
        line.push({ ch: bytes[i], attr: bytes[i + 1] });
      }
      cells.push(line);
    }
    const page = bda[0x62];
    return new TextMemoryScreen({
      rows, columns, mode, cells, bytes,
      cursor: { row: bda[0x51 + 2 * page] + 1, column: bda[0x50 + 2 * page] + 1 },
      cursorShape: bda[0x60] | (bda[0x61] << 8),
    });
  }

  // The cell at row, column (from 1) of a textScreen() result.
  static cell(screen, row, column) {
    return screen.cells[row - 1][column - 1];
  }

  // The screen as lines of text (code page 437, trailing blanks removed).
  async screenLines(screen = null) {
    const s = screen || await this.textScreen();
    return s.cells.map((line) => line.map(({ ch }) => cp437(ch)).join('').trimEnd());
  }

  // A screenshot as a PPM file's bytes, for where pixels matter.
  async screendump() {
    const file = path.join(this.dir, 'screen.ppm');
    await this.monitor.execute('screendump', { filename: file });
    return fs.readFileSync(file);
  }

  // What the PC speaker played so far (startQemu with speaker: true), as
  // { samples: [Float32Array], rate } for lib/sound.js: QEMU's wav driver
  // writes the sound as it plays (16-bit samples; the header's lengths are
  // only filled in at the end; the file appears with the first sound, and
  // silences are left out). from: a byte offset that speakerMark() gave.
  speaker(from = 0) {
    const file = path.join(this.dir, 'SPEAKER.WAV');
    const bytes = fs.existsSync(file) ? fs.readFileSync(file) : Buffer.alloc(0);
    if (bytes.length < 44 || bytes.toString('latin1', 0, 4) !== 'RIFF') return { samples: [new Float32Array(0)], rate: 44100 };
    const channels = bytes.readUInt16LE(22);
    const rate = bytes.readUInt32LE(24);
    const frame = 2 * channels;
    const start = Math.max(44, from - ((from - 44) % frame));
    const count = Math.floor((bytes.length - start) / frame);
    const samples = new Float32Array(count);
    for (let i = 0; i < count; i++) samples[i] = bytes.readInt16LE(start + i * frame) / 32768;
    return { samples: [samples], rate };
  }

  // Where the speaker recording ends now, for speaker(from).
  speakerMark() {
    try { return fs.statSync(path.join(this.dir, 'SPEAKER.WAV')).size; } catch { return 44; }
  }

  // A key or chord by QEMU's names ("ret", "ctrl-alt-f", "down"): those of
  // lib/session.js, and QEMU's others ("calculator", "sysrq").
  async key(name, holdMs = KEY_HOLD_MS) {
    const answer = await this.monitor.human(`sendkey ${name} ${holdMs}`);
    if (answer) throw new Error(`sendkey ${name}: ${answer.trim()}`);
    await pause(holdMs + KEY_GAP_MS);
  }

  // A key that the BIOS puts into its buffer (for the program or the menu
  // to read), sent only once the one before has got there. QEMU's keyboard
  // controller queues 16 bytes, four presses of a grey arrow (E0h 48h, E0h
  // C8h): on a loaded host the guest now and then ran too seldom to take
  // them at the harness's pace, and later keys were dropped in QEMU before
  // the BIOS ever saw them, with the window open and the BIOS buffer empty.
  // The buffer's tail (0040:001Ch) moves at each key the BIOS stores. A key
  // is still lost now and then on a loaded host, with no event of it in
  // QEMU's input trace; a shorter hold or input-send-event lost more (the
  // counts are in docs/measurements.md).
  async bufferedKey(name) {
    const tail = async () => Buffer.from(await this.memory(0x41C, 2)).readUInt16LE(0);
    const before = await tail();
    await this.key(name);
    await this.waitFor(async () => (await tail()) !== before,
      { what: `key ${name} to reach the BIOS's buffer`, timeoutMs: 10000, pollMs: 10 });
  }

  hotKey(held = []) {
    return this.key([...held, 'ctrl', 'alt', 'f'].join('-'), 100);
  }

  async type(text) {
    for (const ch of text) {
      const { name, shift } = keyForCharacter(ch);
      await this.key(shift ? `shift-${name}` : name);
    }
  }

  // The shell runs in C:\ (the start-up lines' CD \, and C:\ on the PATH).
  get cRoot() {
    return '';
  }

  // The line at the cursor, up to it.
  static lineAtCursor(screen) {
    const { row, column } = screen.cursor;
    return screen.cells[row - 1].slice(0, column - 1).map(({ ch }) => cp437(ch)).join('');
  }

  // Whether the shell waits at its prompt (the cursor right after "C:\>").
  async atPrompt() {
    const screen = await this.textScreen();
    return PROMPT.test(QemuSession.lineAtCursor(screen)) && screen;
  }

  waitForPrompt(options = {}) {
    return this.waitFor(() => this.atPrompt(), { what: 'the shell\'s prompt', ...options });
  }

  // Types a command line at the prompt and presses Enter. Before Enter it
  // checks that the shell shows the whole line (retyping it after Escape if
  // a key was lost). With wait (the default) it then waits until the shell
  // shows its prompt again; returns the screen lines the command left
  // between its line and the new prompt.
  async run(commandLine, { wait = true, timeoutMs = 60000 } = {}) {
    const line = commandLine;
    let before;
    // (Typed on a US layout: with KEYB loaded, avoid the keys it moves.)
    for (let attempt = 1; ; attempt++) {
      const prompt = await this.waitForPrompt();
      const prefix = QemuSession.lineAtCursor(prompt);
      await this.type(line);
      try {
        before = await this.waitFor(async () => {
          const screen = await this.textScreen();
          return QemuSession.lineAtCursor(screen).toLowerCase() === (prefix + line).toLowerCase() && screen;
        }, { what: `the shell to show "${line}"`, timeoutMs: 5000 });
        break;
      } catch (error) {
        if (attempt === 3) throw error;
        noteRetry(`the shell did not show "${line}": Escape, typed again`);
        await this.key('esc');
      }
    }
    await this.key('ret');
    if (!wait) return null;
    const echoed = QemuSession.lineAtCursor(before);
    const after = await this.waitFor(async () => {
      const screen = await this.atPrompt();
      if (!screen) return null;
      const lines = await this.screenLines(screen);
      // The command's line stays above the new prompt (perhaps scrolled up).
      for (let row = screen.cursor.row - 1; row >= 1; row--) {
        if (lines[row - 1] === echoed.trimEnd()) return { screen, lines, row };
      }
      return null;
    }, { what: `"${line}" to end and the prompt to come back`, timeoutMs });
    return after.lines.slice(after.row, after.screen.cursor.row - 1);
  }

  // Runs TYPE on a file of the guest and returns its text as shown.
  async typeFile(name) {
    return (await this.run(`type ${name}`)).join('\n');
  }

  // A probe's report, read at the prompt with TYPE (the disk's image is
  // only whole once QEMU has quit): the probe has ended by then, since the
  // shell shows its prompt again only after it.
  async report(name, { timeoutMs = 60000 } = {}) {
    return (await this.run(`type ${name.toLowerCase()}`, { timeoutMs })).join('\n');
  }

  // Ends QEMU (the monitor's quit, then SIGKILL by its pid if it lingers)
  // and waits until the images are written. Safe to call more than once.
  async close() {
    if (this.closed) return;
    this.closed = true;
    if (process.env.E2E_QEMU_CPU && !this.exited) {
      const used = processorSeconds(this.child.pid);
      if (used !== null) process.stderr.write(`QEMU-CPU ${used}\n`);
    }
    if (!this.exited) {
      try { await Promise.race([this.monitor.execute('quit'), pause(2000)]); } catch { /* gone */ }
      const ended = await Promise.race([this.exitPromise.then(() => true), pause(3000).then(() => false)]);
      if (!ended) {
        try { process.kill(this.child.pid, 'SIGKILL'); } catch { /* gone */ }
        await this.exitPromise;
      }
    }
    this.monitor.close();
  }

  // Before readFile: QEMU quits (close) and lets go of the images.
  releaseDisk() {
    return this.close();
  }

  // A 1.44 MB FAT floppy image in the session's folder holding files, for
  // changeFloppy: its path.
  makeFloppyImage(name, files = {}) {
    const image = path.join(this.dir, name);
    makeDataFloppy(image, { files }, this.dir);
    return image;
  }

  // Changes the disk in a floppy drive while the guest runs, as a user
  // does: drive 0 is A:, 1 is B:; image a raw image file (QEMU reads and
  // writes it from then on). The drive's change line tells DOS.
  async changeFloppy(drive, image) {
    const answer = await this.monitor.human(`change floppy${drive} ${image} raw`);
    if (answer) throw new Error(`change floppy${drive}: ${answer.trim()}`);
  }

  // Takes the disk out of a floppy drive (the drive stays, empty); QEMU
  // closes the image, so the host then sees everything written to it.
  async ejectFloppy(drive) {
    const answer = await this.monitor.human(`eject -f floppy${drive}`);
    if (answer) throw new Error(`eject floppy${drive}: ${answer.trim()}`);
  }

  // Power-off: QEMU ends at once, without letting the guest finish anything.
  async powerOff() {
    if (!this.exited) {
      try { process.kill(this.child.pid, 'SIGKILL'); } catch { /* gone */ }
      await this.exitPromise;
    }
    this.closed = true;
    this.monitor.close();
  }

  assertClosed() {
    if (!this.exited) throw new Error('read the disk after close(): QEMU may still hold data in its buffers');
  }

  // The files of C: after QEMU has quit: path -> { size, attributes }.
  files() {
    this.assertClosed();
    const out = mtools('mdir', ['-/', '-a', '-b', '-i', `${this.hardDisk}@@${DISK.offset}`, '::/']).toString('latin1');
    const found = new Map();
    for (const raw of out.split(/\r?\n/)) {
      const name = raw.trim().replace(/^::\//, '');
      if (!name || name.endsWith('/')) continue;
      found.set(name.toUpperCase(), true);
    }
    return found;
  }

  // A file of C: (after close), or null when it is not there.
  readFile(name) {
    this.assertClosed();
    const result = spawnSync('mtype', ['-i', `${this.hardDisk}@@${DISK.offset}`, `::/${name.toUpperCase()}`],
      { env: MTOOLS_ENV, maxBuffer: 64 * 1024 * 1024 });
    if (result.status !== 0) return null;
    return new Uint8Array(result.stdout);
  }

  readText(name) {
    const bytes = this.readFile(name);
    return bytes === null ? null : Buffer.from(bytes).toString('latin1');
  }

  // The directory entry of a file of C: as mtools lists it (mdir with
  // hidden and system files): { size } or null.
  entry(name) {
    this.assertClosed();
    const result = spawnSync('mdir', ['-a', '-i', `${this.hardDisk}@@${DISK.offset}`, `::/${name.toUpperCase()}`],
      { env: MTOOLS_ENV });
    if (result.status !== 0) return null;
    const [base, ext = ''] = name.toUpperCase().split('.');
    const line = result.stdout.toString('latin1').split(/\r?\n/)
      .find((l) => l.startsWith(base.padEnd(8, ' ') + ' ' + ext.padEnd(3, ' ')));
    if (!line) return null;
    const size = Number.parseInt(line.slice(12).trim().split(/\s+/)[0].replace(/\D/g, ''), 10);
    return { size };
  }

  // The names on the floppy in B: after close (hidden files too).
  floppyBFiles() {
    this.assertClosed();
    const out = mtools('mdir', ['-/', '-a', '-b', '-i', path.join(this.dir, 'B.IMG'), '::/']).toString('latin1');
    return out.split(/\r?\n/).map((l) => l.trim().replace(/^::\//, '').toUpperCase()).filter(Boolean);
  }

  // fsck.vfat -n (check only) of C: after close: { clean, output }.
  fsck() {
    this.assertClosed();
    // fsck.vfat takes no offset: check a copy of the partition.
    const partition = path.join(this.dir, 'PART.IMG');
    const whole = fs.readFileSync(this.hardDisk);
    fs.writeFileSync(partition, whole.subarray(DISK.offset));
    const result = spawnSync('fsck.vfat', ['-n', '-v', partition], { encoding: 'latin1' });
    fs.rmSync(partition, { force: true });
    const output = `${result.stdout}${result.stderr}`;
    return { clean: result.status === 0, status: result.status, output };
  }
}

implementsSession(QemuSession, 'the QEMU session');

// Text memory as textScreen() read it: rows, columns, mode, cells[row -
// 1][column - 1] = { ch, attr }, bytes, cursor { row, column } (from 1) and
// cursorShape, with the methods every session's screen has.
class TextMemoryScreen {
  constructor(fields) {
    Object.assign(this, fields);
  }

  cell(row, column) {
    return this.cells[row - 1][column - 1];
  }

  line(row) {
    return this.cells[row - 1].map(({ ch }) => cp437(ch)).join('').trimEnd();
  }

  lines() {
    return this.cells.map((_, i) => this.line(i + 1));
  }

  // The cells that differ from expected(row, column) -> { ch, attr } or null
  // (not compared): [{ row, column, want, seen }]. cursorCells is for the
  // DOSBox screen's sake: text memory has no cursor in it.
  differences(expected) {
    const differences = [];
    for (let row = 1; row <= this.rows; row++) {
      for (let column = 1; column <= this.columns; column++) {
        const want = expected(row, column);
        if (!want) continue;
        const seen = this.cell(row, column);
        if (seen.ch !== want.ch || seen.attr !== want.attr) differences.push({ row, column, want, seen });
      }
    }
    return differences;
  }

  // The cells (outside skip(row, column)) that differ from before's.
  changedCells(before, skip = () => false) {
    return this.differences((row, column) => (skip(row, column) ? null : before.cell(row, column)));
  }

  describe(differences, limit = 12) {
    const hex = (v) => v.toString(16).padStart(2, '0');
    const lines = differences.slice(0, limit).map(({ row, column, want, seen }) =>
      `row ${row} column ${column}: want ${hex(want.ch)} '${cp437(want.ch)}' attr ${hex(want.attr)}, ` +
      `see ${hex(seen.ch)} '${cp437(seen.ch)}' attr ${hex(seen.attr)}`);
    if (differences.length > limit) lines.push(`... and ${differences.length - limit} more`);
    return lines.join('\n');
  }
}

// Boots a real DOS in QEMU and waits until its start-up lines have run and
// the shell shows its prompt at C:\.
//   kernel: 'freedos' (FreeDOS 2040, FreeCOM) or 'edrdos' (Enhanced DR-DOS,
//     SvarCOM)
//   files: { 'NAME' or 'DIR/NAME': bytes | string } put on C:
//   floppyFiles: the same for the boot floppy A:
//   autoexec: command lines run at start-up, after C: is the current drive
//   qemuArgs: more arguments for QEMU (another drive, -cpu pentium)
//   floppyReadOnly: the boot floppy write-protected (for tests of A:)
//   bootFloppy: a floppy image file to boot as it is (a copy of it), in
//     place of the harness's floppy: kernel, floppyFiles and autoexec are
//     then not used
//   ready: async (session) => truthy once the start-up is over; by default
//     the harness's floppy's last start-up line above the prompt
//   floppyB: a second floppy drive B:: 'empty' (a drive with no disk), or
//     { files, readOnly, freeBytes } for a 1.44 MB disk holding files,
//     write-protected, or filled up to leave freeBytes free
//   speaker: record the PC speaker (QEMU's wav audio driver) for speaker()
//   hardDiskFrom: the C: image of an earlier session (session.hardDisk,
//     after close or powerOff) to boot again, as a user's disk is; files
//     are then added to a copy of it
//   config: CONFIG.SYS settings over the kernel's ({ BUFFERS: 40 }; null
//     leaves a line out)
async function startQemu({
  kernel = 'freedos', files = {}, floppyFiles = {}, autoexec = [], qemuArgs = [], cpu = '486',
  memoryMb = 16, startTimeoutMs = 120000, floppyReadOnly = false, bootFloppy = null, ready = null,
  speaker = false, floppyB = null, hardDiskFrom = null, config = {},
} = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `mirelap-qemu-${kernel}-`));
  folders.add(dir);
  const floppy = path.join(dir, 'A.IMG');
  const hardDisk = path.join(dir, 'C.IMG');
  if (bootFloppy) fs.copyFileSync(bootFloppy, floppy);
  else makeFloppy(floppy, kernel, autoexec, floppyFiles, dir, config);
  if (hardDiskFrom) {
    fs.copyFileSync(hardDiskFrom, hardDisk);
    copyIntoImage(`${hardDisk}@@${DISK.offset}`, files, dir);
  } else {
    makeHardDisk(hardDisk, files, dir);
  }
  const driveB = [];
  const images = [floppy, hardDisk];  // what the guest may write
  if (floppyB === 'empty') {
    driveB.push('-drive', 'if=floppy,index=1');
  } else if (floppyB) {
    const image = path.join(dir, 'B.IMG');
    images.push(image);
    makeDataFloppy(image, floppyB, dir);
    driveB.push('-drive', `file=${image},format=raw,if=floppy,index=1${floppyB.readOnly ? ',readonly=on' : ''}`);
  }
  const wav = path.join(dir, 'SPEAKER.WAV');
  const args = (socketPath) => [
    '-M', speaker ? 'pc,pcspk-audiodev=speaker' : 'pc', '-cpu', cpu,
    ...(speaker ? ['-audiodev', `wav,id=speaker,path=${wav}`] : []), '-m', String(memoryMb), '-display', 'none', '-vga', 'std', '-nic', 'none',
    '-no-reboot', '-rtc', 'base=localtime',
    '-drive', `file=${floppy},format=raw,if=floppy${floppyReadOnly ? ',readonly=on' : ''}`,
    '-drive', `file=${hardDisk},format=raw,if=none,id=hd0`,
    // On the IDE controller a third of the FreeDOS boots stalled in
    // SeaBIOS's disk reset (below), half of them on two loaded cores; on
    // virtio-blk none in 48 boots on two loaded cores. SeaBIOS gives it the
    // same geometry (16 heads, 63 sectors, from its size).
    '-device', 'virtio-blk-pci,drive=hd0',
    ...driveB,
    '-boot', 'a', '-qmp', `unix:${socketPath},server,nowait`,
    ...qemuArgs,
    // E2E_QEMU_ARGS: more arguments for every machine, to look into a fault
    // ("-trace ps2_read_data -D /tmp/ps2.log"; "%d" there is the session's
    // folder).
    ...(process.env.E2E_QEMU_ARGS || '').split(' ').filter(Boolean).map((arg) => arg.replace('%d', dir)),
  ];
  const written = () => images.map((file) => fs.statSync(file).mtimeMs).join();
  const atStart = written();
  const unwritten = () => written() === atStart;
  let session;
  const isReady = ready ? () => ready(session) : async () => {
    const screen = await session.atPrompt();
    if (!screen) return false;
    const lines = await session.screenLines(screen);
    return lines.slice(0, screen.cursor.row - 1).some((l) => l === READY_MARK);
  };
  for (let attempt = 1; ; attempt++) {
    session = launch({ kernel, dir, socketPath: path.join(dir, `monitor${attempt}.sock`), args });
    const stalled = stallWatch(session);
    let started;
    try {
      await session.monitor.connect(10000);
      started = await session.waitFor(async () => (await stalled()) || isReady(),
        { what: 'the start-up lines to finish', timeoutMs: startTimeoutMs });
    } catch (error) {
      await session.close();
      // Once in some hundreds of boots on two loaded cores QEMU ended by
      // itself (exit code 0: a reset of the guest, under -no-reboot) a second
      // or two into the boot, with only the BIOS's and the kernel's lines on
      // the screen (not seen in 24 boots with QEMU's reset log on). Where the
      // guest has written nothing to either disk yet, nothing of the test
      // has had an effect (the start-up lines' Mirelap writes its swap file
      // before it stays resident) and the same images boot again; any other
      // end is a failure.
      const shown = session.linesSeen || [];
      const early = session.exited && session.exitCode === 0 && unwritten();
      if (!early) throw error;
      // scripts/emulator-faults.js knows this failure by these words.
      if (attempt === BOOT_ATTEMPTS) throw new Error(`QEMU ended before its first disk write in ${attempt} boots: ${error.message}`);
      process.stderr.write(`# QEMU ended ${attempt === 1 ? '' : 'again '}during boot ${attempt} at "${shown.filter(Boolean).pop() || ''}": booting again\n`);
      continue;
    }
    if (!started.stalledAt) break;
    // Nothing has been written to the images yet: the same ones boot again.
    await session.powerOff();
    if (attempt === BOOT_ATTEMPTS) {
      throw new Error(`the boot stalled at "${started.stalledAt}" in ${BOOT_ATTEMPTS} boots in a row`);
    }
    process.stderr.write(`# QEMU boot ${attempt} stalled at "${started.stalledAt}": booting again\n`);
  }
  return session;
}

// Now and then (a third of the FreeDOS boots, on an idle host too)
// SeaBIOS's disk reset, called by the FreeDOS kernel as it looks at the hard
// disks, waits for the controller for its whole time limit, 32 s with a host
// core busy ("WARNING - Timeout at await_ide" on SeaBIOS's debug port,
// isa-debugcon at 402h), and then the boot goes on. The kernel shows
// " - InitDisk" meanwhile, which a boot passes in well under a second of
// QEMU's processor time: a boot that has spent BOOT_STALL_S of it there is
// stopped and started again. (Counted in wall time, boots on two loaded
// cores passed for stalled: four in a row once.)
const BOOT_STALL_S = 2.5;
const BOOT_ATTEMPTS = 5;
// The processor time (user + system, seconds) of a process, or null.
function processorSeconds(pid) {
  try {
    const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
    return (Number(fields[11]) + Number(fields[12])) / 100;
  } catch {
    return null;
  }
}
function stallWatch(session) {
  let since = null;
  return async () => {
    const lines = (await session.screenLines()).filter(Boolean);
    session.linesSeen = lines;
    const last = lines[lines.length - 1] || '';
    if (!/- InitDisk$/.test(last)) {
      since = null;
      return null;
    }
    const used = processorSeconds(session.pid);
    if (used === null) return null;
    since = since ?? used;
    return used - since > BOOT_STALL_S && { stalledAt: last.trim() };
  };
}

// Starts QEMU with args(socketPath) and gives its session (the monitor not
// connected yet).
function launch({ kernel, dir, socketPath, args }) {
  const child = spawn('qemu-system-i386', args(socketPath), { stdio: ['ignore', 'pipe', 'pipe'] });
  running.add(child);
  if (child.pid) watch(child.pid);
  const monitor = new Monitor(socketPath);
  const session = new QemuSession({ kernel, dir, child, monitor });
  child.stdout.on('data', (d) => { session.log += d; });
  child.stderr.on('data', (d) => { session.log += d; });
  session.exitPromise = new Promise((resolve) => {
    child.once('exit', (code, signal) => {
      session.exited = true;
      session.exitCode = code;
      session.exitSignal = signal;
      running.delete(child);
      resolve();
    });
    child.once('error', (error) => {
      session.log += `\n${error.message}`;
      session.exited = true;
      running.delete(child);
      resolve();
    });
  });
  return session;
}

module.exports = {
  startQemu, QemuSession, TextMemoryScreen, KERNELS, DISK, realdosTool, pause, READY_MARK, PROMPT, REALDOS,
};
