'use strict';
// What every test file shares: the emulator it runs on, the end of the run,
// and reading the foreground program's status line.

const { Screen, decodeCell, cp437 } = require('./screen');
const { STATUS } = require('./fixtures');

const backend = process.env.E2E_BACKEND || 'dosbox';

// Emulator instances keep Node's event loop alive: end the process once the
// runner has reported, with the code that says whether every test passed.
function finish() {
  setTimeout(() => process.exit(process.exitCode || 0), 200).unref();
}

function textAt(screen, font, row, [first, last]) {
  let text = '';
  for (let column = first; column <= last; column++) text += cp437(decodeCell(screen, row, column, font).ch);
  return text;
}

// COUNTER's status line as { count, key, cursorRow, cursorColumn, memory }
// (memory: 'OK', or 'BAD' once its memory pattern was found changed), or
// null when row 1 does not show it.
async function readStatus(session, font, image = null) {
  const screen = new Screen(image || await session.screenshot());
  if (textAt(screen, font, 1, [1, 6]) !== 'COUNT=') return null;
  const count = Number.parseInt(textAt(screen, font, 1, STATUS.count), 10);
  const key = textAt(screen, font, 1, STATUS.key);
  const cursorRow = Number.parseInt(textAt(screen, font, 1, STATUS.cursorRow), 10);
  const cursorColumn = Number.parseInt(textAt(screen, font, 1, STATUS.cursorColumn), 10);
  const memory = textAt(screen, font, 1, STATUS.memory).trim();
  if ([count, cursorRow, cursorColumn].some(Number.isNaN)) return null;
  return { count, key, cursorRow, cursorColumn, memory };
}

module.exports = { backend, finish, readStatus, textAt };
