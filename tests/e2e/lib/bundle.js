'use strict';
// Bundles for the emulator package: a zip (stored, not deflated) holding
// .jsdos/dosbox.conf and the files of the emulated drive.

function crcTable() {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
}
const CRC_TABLE = crcTable();

function crc32(bytes) {
  let crc = 0xFFFFFFFF;
  for (const byte of bytes) crc = CRC_TABLE[(crc ^ byte) & 0xFF] ^ (crc >>> 8);
  return (crc ^ 0xFFFFFFFF) >>> 0;
}

// files: { 'path/NAME': Uint8Array | string }. Returns a Buffer.
function makeZip(files) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const [name, content] of Object.entries(files)) {
    const data = typeof content === 'string' ? Buffer.from(content, 'latin1') : Buffer.from(content);
    const nameBytes = Buffer.from(name, 'latin1');
    const crc = crc32(data);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034B50, 0);
    local.writeUInt16LE(10, 4);       // version needed
    local.writeUInt16LE(0, 6);        // flags
    local.writeUInt16LE(0, 8);        // stored
    local.writeUInt16LE(0, 10);       // time
    local.writeUInt16LE(0x5A21, 12);  // date: 2025-01-01
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(data.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(nameBytes.length, 26);
    local.writeUInt16LE(0, 28);
    locals.push(local, nameBytes, data);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014B50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(10, 6);
    central.writeUInt16LE(0, 8);
    central.writeUInt16LE(0, 10);
    central.writeUInt16LE(0, 12);
    central.writeUInt16LE(0x5A21, 14);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(data.length, 20);
    central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(nameBytes.length, 28);
    central.writeUInt32LE(offset, 42);
    centrals.push(central, nameBytes);
    offset += 30 + nameBytes.length + data.length;
  }
  const centralBytes = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054B50, 0);
  const count = Object.keys(files).length;
  end.writeUInt16LE(count, 8);
  end.writeUInt16LE(count, 10);
  end.writeUInt32LE(centralBytes.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, centralBytes, end]);
}

// The emulator's configuration. Fixed cycles with the dynamic core keep the
// emulated machine fast and its speed steady; ems chooses whether an
// expanded memory manager is there; autoexec lines run after C: is mounted
// on the bundle's folder (unless mountC is false).
function dosboxConf({ cycles = 50000, ems = true, autoexec = [], mountC = true, machine = 'svga_s3' } = {}) {
  const lines = [
    '[sdl]', 'autolock=false', '',
    '[dosbox]', `machine=${machine}`, 'memsize=16', '',
    '[cpu]', 'core=dynamic', 'cputype=auto', `cycles=fixed ${cycles}`, '',
    '[dos]', `ems=${ems ? 'true' : 'false'}`, 'xms=true', 'umb=true', '',
    '[autoexec]',
    ...(mountC ? ['mount c .', 'c:'] : []),
    ...autoexec,
    '',
  ];
  return lines.join('\n');
}

function makeBundle(conf, files) {
  return makeZip({
    '.jsdos/dosbox.conf': conf,
    '.jsdos/jsdos.json': JSON.stringify({ version: '8' }),
    ...files,
  });
}

module.exports = { makeZip, makeBundle, dosboxConf, crc32 };
