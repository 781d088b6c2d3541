#!/usr/bin/env node
"use strict";
// A static file server for the built demo, on the loopback address only.
//
//   node serve.js BUILD/web [PORT]      (PORT 0 or none: any free port)
//
// It prints the address and how to forward its port from another machine,
// with the port it really listens on. scripts/run serves the demo with it.
//
// The browser test starts it in-process with startServer().
const http = require("node:http");
const fs = require("node:fs");
const path = require("node:path");

const CONTENT_TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".wasm": "application/wasm",
  ".jsdos": "application/zip",
  ".png": "image/png",
};

// Serves the files under root. Only GET and HEAD; the path is decoded and
// must stay inside root, so "..", encoded or not, cannot reach other files.
function startServer(root, port = 0) {
  const base = fs.realpathSync(root);
  const server = http.createServer((request, response) => {
    if (request.method !== "GET" && request.method !== "HEAD") {
      response.writeHead(405, { Allow: "GET, HEAD" }).end();
      return;
    }
    let relative;
    try {
      relative = decodeURIComponent(new URL(request.url, "http://127.0.0.1").pathname);
    } catch {
      response.writeHead(400).end();
      return;
    }
    if (relative.endsWith("/")) relative += "index.html";
    const file = path.resolve(base, "." + relative);
    if (file !== base && !file.startsWith(base + path.sep)) {
      response.writeHead(403).end();
      return;
    }
    fs.stat(file, (error, stats) => {
      if (error || !stats.isFile()) {
        response.writeHead(404, { "Content-Type": "text/plain" }).end("not found\n");
        return;
      }
      response.writeHead(200, {
        "Content-Type": CONTENT_TYPES[path.extname(file)] ?? "application/octet-stream",
        "Content-Length": stats.size,
        "Cache-Control": "no-cache",
        "X-Content-Type-Options": "nosniff",
      });
      if (request.method === "HEAD") response.end();
      else fs.createReadStream(file).pipe(response);
    });
  });
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", () => {
      const { port: actual } = server.address();
      resolve({ server, url: `http://127.0.0.1:${actual}/` });
    });
  });
}

module.exports = { startServer };

if (require.main === module) {
  const root = process.argv[2];
  const port = Number(process.argv[3] ?? 0);
  if (!root || !Number.isInteger(port) || port < 0 || port > 65535) {
    process.stderr.write("usage: node serve.js BUILD/web [PORT]\n");
    process.exit(2);
  }
  startServer(root, port).then(
    ({ server, url }) => {
      const { port: actual } = server.address();
      process.stdout.write(`Mirelap demo at ${url} (Ctrl+C stops)\n` +
        `From another machine, forward the port first: ssh -L ${actual}:127.0.0.1:${actual} THIS-HOST\n`);
    },
    (error) => {
      const reason = error.code === "EADDRINUSE"
        ? "the port is in use; choose another one (scripts/run --port N, or serve.js's PORT; 0 takes a free one)"
        : error.message;
      process.stderr.write(`serve.js: cannot listen on 127.0.0.1:${port}: ${reason}\n`);
      process.exit(1);
    });
}
