#!/usr/bin/env node
// Prints the processor time (user + system, seconds) and the wall time of
// each ctest test, run a few at a time with the command, environment and
// folder ctest would give it: where the test command's time goes.
//   node bench/cpu.js [build dir] [name regex] [--jobs N]
// It asserts nothing; a failed test is marked, and its output kept in
// NAME.log under the system's temporary folder.
'use strict';
const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const args = process.argv.slice(2);
let jobs = 4;
const jobsAt = args.indexOf('--jobs');
if (jobsAt >= 0) {
  jobs = Number(args[jobsAt + 1]);
  args.splice(jobsAt, 2);
}
const buildDir = path.resolve(args[0] || path.join(__dirname, '../../../build'));
const pattern = new RegExp(args[1] || '^e2e_');

const listing = JSON.parse(execFileSync('ctest', ['--test-dir', buildDir, '--show-only=json-v1'],
  { maxBuffer: 64 << 20 }).toString());
const tests = listing.tests.filter((t) => pattern.test(t.name)).map((t) => {
  const property = (name) => (t.properties || []).find((p) => p.name === name)?.value;
  const env = { ...process.env };
  for (const pair of property('ENVIRONMENT') || []) {
    const at = pair.indexOf('=');
    env[pair.slice(0, at)] = pair.slice(at + 1);
  }
  return { name: t.name, command: t.command, cwd: property('WORKING_DIRECTORY') || buildDir, env };
});

function run(test) {
  return new Promise((resolve) => {
    const child = spawn('/usr/bin/time', ['-f', 'CPU %U %S %e', ...test.command],
      { cwd: test.cwd, env: test.env, stdio: ['ignore', 'pipe', 'pipe'] });
    let err = '';
    let out = '';
    child.stdout.on('data', (d) => { out += d; });
    child.stderr.on('data', (d) => { err += d; });
    child.on('close', (code) => {
      const m = /CPU ([\d.]+) ([\d.]+) ([\d.]+)\s*$/.exec(err);
      const [user, sys, wall] = m ? m.slice(1).map(Number) : [NaN, NaN, NaN];
      if (code !== 0) fs.writeFileSync(path.join(os.tmpdir(), `${test.name}.log`), out + err);
      resolve({ name: test.name, cpu: user + sys, user, sys, wall, ok: code === 0 });
    });
  });
}

(async () => {
  const queue = tests.slice();
  const results = [];
  await Promise.all(Array.from({ length: jobs }, async () => {
    while (queue.length) {
      const r = await run(queue.shift());
      results.push(r);
      console.error(`${r.name} ${r.cpu.toFixed(1)} ${r.wall.toFixed(1)}${r.ok ? '' : ' FAILED'}`);
    }
  }));
  results.sort((a, b) => b.cpu - a.cpu);
  console.log('| test | CPU s (user+sys) | wall s |');
  console.log('|---|---:|---:|');
  for (const r of results) {
    console.log(`| ${r.name}${r.ok ? '' : ' (failed)'} | ${r.cpu.toFixed(1)} | ${r.wall.toFixed(1)} |`);
  }
  const total = results.reduce((s, r) => s + r.cpu, 0);
  console.log(`| total | ${total.toFixed(1)} | |`);
})();
