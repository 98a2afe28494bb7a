// Build step: draws the program's icon (app/icons/*.xpm, the very pictures the desktop programs
// show) as a PNG for the page and its manifest, each pixel scaled up to a square of SCALE pixels.
//   node xpm-to-png.js ICON.xpm OUT.png [SCALE]
'use strict';
const fs = require('fs');
const zlib = require('zlib');

const [xpmPath, pngPath, scaleText] = process.argv.slice(2);
const scale = Number(scaleText || 1);
const strings = [...fs.readFileSync(xpmPath, 'latin1').matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((m) => m[1]);
const [width, height, colours, chars] = strings[0].trim().split(/\s+/).map(Number);
const palette = new Map();
for (const line of strings.slice(1, 1 + colours)) {
  const key = line.slice(0, chars);
  const value = line.slice(chars).trim().split(/\s+/)[1];
  palette.set(key, value.toLowerCase() === 'none' ? [0, 0, 0, 0]
    : [1, 3, 5].map((i) => parseInt(value.slice(i, i + 2), 16)).concat(255));
}
const rows = strings.slice(1 + colours, 1 + colours + height);

const W = width * scale;
const H = height * scale;
const raw = Buffer.alloc((W * 4 + 1) * H);
for (let y = 0; y < H; y++) {
  const row = rows[Math.floor(y / scale)];
  for (let x = 0; x < W; x++) {
    const key = row.substr(Math.floor(x / scale) * chars, chars);
    raw.set(palette.get(key), y * (W * 4 + 1) + 1 + x * 4);
  }
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xFFFFFFFF;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xFF] ^ (c >>> 8);
  return (c ^ 0xFFFFFFFF) >>> 0;
}
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const tail = Buffer.alloc(4);
  tail.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, tail]);
}
const header = Buffer.alloc(13);
header.writeUInt32BE(W, 0);
header.writeUInt32BE(H, 4);
header[8] = 8;  // bits per channel
header[9] = 6;  // red, green, blue, alpha
fs.writeFileSync(pngPath, Buffer.concat([
  Buffer.from([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]),
  chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(raw, { level: 9 })), chunk('IEND', Buffer.alloc(0))]));
