'use strict';
// The harness's second tries (a command line the shell did not show, typed
// again; a key a program did not take, pressed again; a cue not heard, a
// second refusal tried): each is counted and printed as it happens, and the
// test file's end prints the count, so that a try that hid a lost key or a
// missed cue of Mirelap's own is never silent.

const retries = [];

function noteRetry(what) {
  retries.push(what);
  process.stderr.write(`# retry ${retries.length}: ${what}\n`);
}

function reportRetries() {
  if (retries.length) process.stderr.write(`# ${retries.length} retr${retries.length === 1 ? 'y' : 'ies'} in this file: ${retries.join('; ')}\n`);
}

module.exports = { noteRetry, reportRetries, retries };
