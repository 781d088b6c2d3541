'use strict';
// needs: real-kernel
// The QEMU harness on a real DOS: the boot, the shell's prompt and command
// lines, text memory read exactly, files read back from C: after QEMU has
// quit, CHKDSK and fsck.vfat on a disk without the program; and the smoke
// test of the program: the banner, the window on Ctrl+Alt+F and the screen
// back on Escape.

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { finish } = require('../lib/suite');
const m = require('../lib/mirelap');
const r = require('../lib/realdos');

after(finish);

test(`${r.kernel}: boots to C:\\, runs command lines, reads text memory, and the files of C: after it quits`, async (t) => {
  const session = await m.startMachine({ tools: ['chkdsk'], files: { 'HELLO.TXT': 'hello from the host\r\n' } });
  t.after(() => session.close());
  const screen = await session.atPrompt();
  assert.ok(screen, 'at the prompt');
  assert.deepEqual([screen.rows, screen.columns, screen.mode], [25, 80, 3]);
  assert.equal((await session.typeFile('hello.txt')).trim(), 'hello from the host');
  await session.run('echo made in dos>made.txt');
  // CHKDSK finds this disk clean: what it says with the program resident is
  // the program's doing.
  const report = (await session.run('chkdsk', { timeoutMs: 60000 })).join('\n');
  assert.doesNotMatch(report, /lost clusters|Errors were found/i, report);
  const pid = session.pid;
  await session.close();
  assert.throws(() => process.kill(pid, 0), 'the QEMU process has ended');
  assert.equal(session.readText('MADE.TXT'), 'made in dos\r\n');
  assert.equal(session.readFile('NONE.TXT'), null);
  const check = session.fsck();
  assert.ok(check.clean, check.output);
});

test(`${r.kernel}: MIRELAP.COM from C: shows its banner, Ctrl+Alt+F opens the window, Escape gives the screen back`, async (t) => {
  const session = await m.startMachine();
  t.after(() => session.close());
  const lines = await session.run('mirelap');
  assert.ok(lines.includes(m.BANNER), `the banner:\n${lines.join('\n')}`);
  const before = await session.atPrompt();
  await m.openMenu(session);
  await m.closeMenuAtPrompt(session, { before: before });
});
