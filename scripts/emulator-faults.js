#!/usr/bin/env node
'use strict';
// The emulator faults that scripts/test runs a failed test again for, and
// how each is recognised in the test's output. Any other failure fails the
// command at once: a fault of Mirelap's own that shows only now and then (a
// register the tone queue did not keep, the mouse driver's state) must not
// pass on a second run.
//
//   node scripts/emulator-faults.js JUNIT.xml
// reads ctest's --output-junit report, prints on standard error one line for
// each failed test (the fault it matched, or that it matched none), prints
// the names of the tests to run again on standard output, one a line, and
// exits with 1 when some failure matched no fault here.
const fs = require('node:fs');

const FAULTS = [
  {
    name: 'DOSBox-X WebAssembly trap',
    // The emulator's WebAssembly hit a trap inside the `emulators` package
    // (tests/e2e/README.md: DOSBox-X's ATTRIB on an open file, the TIGHT
    // probe's small block): Node reports the trap by this name.
    pattern: /RuntimeError: unreachable/,
  },
  {
    name: 'QEMU ended before its first disk write',
    // QEMU ended by itself during the boot with nothing written to either
    // disk, in every one of the boots lib/qemu.js tries (startQemu boots the
    // same images again and reports it in these words).
    pattern: /QEMU ended before its first disk write/,
  },
];

function unescapeXml(text) {
  return text.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"')
    .replace(/&apos;/g, "'").replace(/&amp;/g, '&');
}

function failedTests(xml) {
  const tests = [];
  const testcase = /<testcase name="([^"]*)"[^>]*status="([^"]*)"[^>]*>([\s\S]*?)<\/testcase>/g;
  for (const [, name, status, body] of xml.matchAll(testcase)) {
    if (status !== 'fail') continue;
    const out = /<system-out>([\s\S]*?)<\/system-out>/.exec(body);
    tests.push({ name: unescapeXml(name), output: out ? unescapeXml(out[1]) : '' });
  }
  return tests;
}

function main() {
  const file = process.argv[2];
  if (!file) {
    process.stderr.write('usage: node scripts/emulator-faults.js JUNIT.xml\n');
    process.exit(2);
  }
  let unknown = 0;
  for (const { name, output } of failedTests(fs.readFileSync(file, 'utf8'))) {
    const fault = FAULTS.find((f) => f.pattern.test(output));
    if (fault) {
      process.stderr.write(`== ${name}: ${fault.name}: runs again\n`);
      process.stdout.write(`${name}\n`);
    } else {
      process.stderr.write(`== ${name}: failed (no known emulator fault)\n`);
      unknown++;
    }
  }
  process.exit(unknown ? 1 : 0);
}

if (require.main === module) main();
module.exports = { FAULTS, failedTests };
