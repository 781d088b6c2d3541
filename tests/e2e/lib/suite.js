'use strict';
// What every test file shares: the emulator it runs on, the end of the run,
// and reading the foreground program's status line.

const { Screen, decodeCell, cp437 } = require('./screen');
const { STATUS } = require('./fixtures');
const { reportRetries } = require('./retries');
const { backend, fileNeeds, can } = require('./session');

// A test file run on a back-end its "// needs:" line leaves out (by hand,
// with another E2E_BACKEND) stops at once and says why, instead of failing
// case by case.
if (require.main && /\.test\.js$/.test(require.main.filename)) {
  const missing = fileNeeds(require.main.filename).filter((ability) => !can(ability));
  if (missing.length) {
    throw new Error(`${require.main.filename} needs ${missing.join(', ')}, which E2E_BACKEND=${backend} does not have`);
  }
}

// Emulator instances keep Node's event loop alive: end the process once the
// runner has reported, with the code that says whether every test passed;
// the harness's second tries are reported first.
function finish() {
  reportRetries();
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

// One machine for several tests of a file: on first use boot() gives it and
// prepare(session) readies it (the machine ends if that fails); each test
// runs its body through the returned function; after a failure
// recover(session) takes the machine back to where the next test starts,
// so that those are tried on their own. The test given { last: true } ends
// the machine; close it in an after hook as well (after(shared.close)).
function sharedSession({ boot, prepare, recover }) {
  let started = null;
  const use = async (body, { last = false } = {}) => {
    started ??= (async () => {
      const session = await boot();
      try {
        await prepare(session);
      } catch (error) {
        await session.close();
        throw error;
      }
      return session;
    })();
    const session = await started;
    try {
      return await body(session);
    } catch (error) {
      await recover(session);
      throw error;
    } finally {
      if (last) await session.close();
    }
  };
  use.close = async () => {
    const session = started && await started.catch(() => null);
    if (session) await session.close();
  };
  return use;
}

module.exports = { backend, finish, readStatus, textAt, sharedSession };
