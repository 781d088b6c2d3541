"use strict";
// The page builder and the local server, without a browser.
const { test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const http = require("node:http");
const { spawnSync } = require("node:child_process");
const { startServer } = require("../serve");
const { readStoredZip } = require("../lib/zip");
const { FONT_FILES } = require("../lib/catalogue");

const BUILD = path.join(__dirname, "..", "build.js");

function scratch() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "mirelap-web-"));
  fs.mkdirSync(path.join(dir, "fonts"));
  fs.writeFileSync(path.join(dir, "MIRELAP.COM"), Buffer.from([0xcd, 0x20]));
  for (const name of FONT_FILES) fs.writeFileSync(path.join(dir, "fonts", name), Buffer.alloc(4096, name.length));
  return dir;
}

function build(dir) {
  return spawnSync(process.execPath, [BUILD, "--com", path.join(dir, "MIRELAP.COM"), "--fonts", path.join(dir, "fonts"), "--out", path.join(dir, "web")], {
    encoding: "utf8",
  });
}

test("the builder puts the program, all 27 fonts and the configuration in the bundle, and names it after its contents", (t) => {
  const dir = scratch();
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const first = build(dir);
  assert.equal(first.status, 0, first.stderr);
  const html = fs.readFileSync(path.join(dir, "web", "index.html"), "utf8");
  const bundleName = /data-bundle="([^"]+)"/.exec(html)[1];
  const entries = readStoredZip(fs.readFileSync(path.join(dir, "web", bundleName)));
  assert.deepEqual([...entries.keys()].sort(), [".jsdos/dosbox.conf", "MIRELAP.COM", "SAMPLE.TXT", ...FONT_FILES].sort());
  assert.deepEqual([...entries.get("MIRELAP.COM")], [0xcd, 0x20]);
  assert.match(entries.get(".jsdos/dosbox.conf").toString(), /\[autoexec\][^[]*\nMIRELAP\n/);
  assert.doesNotMatch(html, /https?:\/\//, "the page names no outside address");

  fs.writeFileSync(path.join(dir, "fonts", "ZEL.BIN"), Buffer.alloc(4096, 0x55));
  const second = build(dir);
  assert.equal(second.status, 0, second.stderr);
  const rebuilt = /data-bundle="([^"]+)"/.exec(fs.readFileSync(path.join(dir, "web", "index.html"), "utf8"))[1];
  assert.notEqual(rebuilt, bundleName, "a changed font gives the bundle a new name");
  assert.deepEqual(fs.readdirSync(path.join(dir, "web")).filter((name) => name.endsWith(".jsdos")), [rebuilt]);
});

test("the builder stops and names every missing or wrong-sized input", (t) => {
  const dir = scratch();
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  fs.rmSync(path.join(dir, "MIRELAP.COM"));
  fs.rmSync(path.join(dir, "fonts", "GRUNE.F16"));
  fs.writeFileSync(path.join(dir, "fonts", "TARNE.BIN"), Buffer.alloc(4000));
  const result = build(dir);
  assert.notEqual(result.status, 0);
  assert.match(result.stderr, /MIRELAP\.COM does not exist/);
  assert.match(result.stderr, /GRUNE\.F16 does not exist/);
  assert.match(result.stderr, /TARNE\.BIN is 4000 bytes, not 4096/);
  assert.equal(fs.existsSync(path.join(dir, "web")), false, "no half-made page");
});

function get(url, rawPath) {
  return new Promise((resolve, reject) => {
    const { hostname, port } = new URL(url);
    http
      .get({ hostname, port, path: rawPath }, (response) => {
        let body = "";
        response.on("data", (chunk) => (body += chunk));
        response.on("end", () => resolve({ status: response.statusCode, type: response.headers["content-type"], body }));
      })
      .on("error", reject);
  });
}

test("the server serves only the files under its folder, on the loopback address", async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "mirelap-serve-"));
  fs.mkdirSync(path.join(dir, "root"));
  fs.writeFileSync(path.join(dir, "root", "index.html"), "<p>page</p>");
  fs.writeFileSync(path.join(dir, "root", "a.wasm"), "x");
  fs.writeFileSync(path.join(dir, "secret.txt"), "secret");
  const { server, url } = await startServer(path.join(dir, "root"));
  t.after(() => {
    server.close();
    fs.rmSync(dir, { recursive: true, force: true });
  });
  assert.equal(new URL(url).hostname, "127.0.0.1");
  const page = await get(url, "/");
  assert.equal(page.status, 200);
  assert.equal(page.body, "<p>page</p>");
  assert.equal((await get(url, "/a.wasm")).type, "application/wasm");
  assert.equal((await get(url, "/nothing.js")).status, 404);
  for (const escape of ["/../secret.txt", "/%2e%2e/secret.txt", "/..%2fsecret.txt", "/%2e%2e%5csecret.txt"]) {
    const response = await get(url, escape);
    assert.notEqual(response.status, 200, escape);
    assert.doesNotMatch(response.body, /secret/, escape);
  }
});

// scripts/run serves the demo with this command where there is no display.
test("serve.js on the command line listens on 127.0.0.1 only, and says so when its port is taken", async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "mirelap-serve-"));
  fs.writeFileSync(path.join(dir, "index.html"), "<p>page</p>");
  const { spawn } = require("node:child_process");
  const net = require("node:net");
  const child = spawn(process.execPath, [path.join(__dirname, "..", "serve.js"), dir, "0"], { stdio: ["ignore", "pipe", "pipe"] });
  t.after(() => {
    child.kill();
    fs.rmSync(dir, { recursive: true, force: true });
  });
  const line = await new Promise((resolve, reject) => {
    let out = "";
    // The address line, then the forwarding line (or what came in 5 s).
    setTimeout(() => resolve(out), 5000).unref();
    child.stdout.on("data", (data) => {
      out += data;
      if (out.split("\n").length > 2) resolve(out);
    });
    child.once("exit", () => reject(new Error(`serve.js ended: ${out}`)));
  });
  const url = new URL(line.match(/http:\/\/\S+/)[0]);
  assert.equal(url.hostname, "127.0.0.1");
  // Asked for port 0, it names the port it got, also in the forwarding line.
  assert.notEqual(url.port, "0");
  assert.ok(line.includes(`ssh -L ${url.port}:127.0.0.1:${url.port} `), line);
  assert.equal((await get(url.href, "/")).status, 200);
  // Another address of this machine must not reach it.
  const other = Object.values(os.networkInterfaces()).flat()
    .find((address) => address.family === "IPv4" && !address.internal);
  if (other) {
    const refused = await new Promise((resolve) => {
      const socket = net.connect({ host: other.address, port: Number(url.port) });
      socket.once("connect", () => { socket.destroy(); resolve(false); });
      socket.once("error", () => resolve(true));
    });
    assert.ok(refused, `${other.address}:${url.port} must refuse the connection`);
  }
  const second = spawnSync(process.execPath, [path.join(__dirname, "..", "serve.js"), dir, url.port], { encoding: "utf8", timeout: 10000 });
  assert.equal(second.status, 1);
  assert.match(second.stderr, /cannot listen on 127\.0\.0\.1:\d+: the port is in use; choose another one \(scripts\/run --port N/);
});
