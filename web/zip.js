// The zip of several databases: the names its entries get, and the zip's own bytes around them.
// Loaded by the page (its downloads' names), by the worker (importScripts) and by the tests under
// node (require).
//
// Entries are stored, not deflated: a database is already 2048-byte zlib pieces, and deflating
// them again would only cost time. Names are UTF-8, marked so, in a zip marked as made on Unix (a
// zip "made by" MS-DOS has its names read in the DOS code page by Info-ZIP's unzip, UTF-8 flag or
// not). Past the classic format's 32-bit sizes and offsets and 16-bit entry count, the zip64
// records carry the numbers.
'use strict';

(function (exports) {
  // A file name most systems keep: 255 bytes (ext4, APFS; NTFS counts 255 UTF-16 units, which
  // 255 UTF-8 bytes never exceed).
  const kLongestName = 255;
  // What Windows refuses in a name (and what would make a folder elsewhere).
  const kForbidden = /[\u0000-\u001f\u007f<>:"|?*]/g;

  const encoder = new TextEncoder();

  // The last part of whatever was typed, with no drive, folder or "..": an entry that unpacks
  // beside the others and nowhere else. Cut to kLongestName bytes at a whole character, keeping
  // the extension. Empty or dots only: `fallback`.
  function plainName(typed, fallback) {
    let name = String(typed).split(/[\\/]/).pop().replace(kForbidden, '_').replace(/[. ]+$/, '');
    if (/^\.*$/.test(name)) name = fallback;
    if (encoder.encode(name).length <= kLongestName) return name;
    const dot = name.lastIndexOf('.');
    const extension = dot > 0 && name.length - dot <= 16 ? name.slice(dot) : '';
    const base = encoder.encode(name.slice(0, name.length - extension.length));
    let cut = kLongestName - encoder.encode(extension).length;
    while (cut > 0 && (base[cut] & 0xC0) === 0x80) cut--;  // not inside a character
    return new TextDecoder().decode(base.subarray(0, cut)) + extension;
  }

  // Names for the entries: plain (plainName), and unique without regard to letter case, since
  // Windows and a Mac unpack "X.hdb" over "x.hdb". A name that is free keeps its form; a name
  // taken before gets the first " (N)" before its extension that no other entry has.
  function entryNames(typed, fallback = 'database.hdb') {
    const plain = typed.map((name) => plainName(name, fallback));
    const key = (name) => name.normalize('NFC').toLowerCase();
    const taken = new Set();
    const names = plain.map((name) => {
      if (taken.has(key(name))) return null;
      taken.add(key(name));
      return name;
    });
    // Every name that stays as it was is known before any other is numbered.
    return names.map((name, i) => {
      if (name !== null) return name;
      const dot = plain[i].lastIndexOf('.');
      const [base, extension] = dot > 0 ? [plain[i].slice(0, dot), plain[i].slice(dot)] : [plain[i], ''];
      for (let n = 2; ; n++) {
        const numbered = plainName(`${base} (${n})${extension}`, fallback);
        if (!taken.has(key(numbered))) {
          taken.add(key(numbered));
          return numbered;
        }
      }
    });
  }

  const kLimits = { size: 0xFFFFFFFF, count: 0xFFFF };

  function dosDateTime(date) {
    const year = Math.min(Math.max(date.getFullYear(), 1980), 2107);
    return [(date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1),
      ((year - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate()];
  }

  function setUint64(view, at, value) {
    view.setUint32(at, value % 0x100000000, true);
    view.setUint32(at + 4, Math.floor(value / 0x100000000), true);
  }

  // The zip's parts, in order, for entries [{name, size, crc, data}] (name: already an entry
  // name; data: anything a Blob takes, `size` bytes, put between the zip's own parts as it is).
  // `limits` lowers the classic format's limits, for the tests only.
  function zipParts(entries, date = new Date(), limits = kLimits) {
    const [time, day] = dosDateTime(date);
    const parts = [];
    const central = [];
    let offset = 0;
    let centralSize = 0;
    for (const entry of entries) {
      const name = encoder.encode(entry.name);
      if (name.length > 0xFFFF) throw new Error('an entry name longer than a zip holds');
      const bigSize = entry.size >= limits.size;
      const bigOffset = offset >= limits.size;
      const needed = bigSize || bigOffset ? 45 : 20;

      const local = new DataView(new ArrayBuffer(30));
      local.setUint32(0, 0x04034b50, true);
      local.setUint16(4, needed, true);
      local.setUint16(6, 0x0800, true);  // the name is UTF-8
      local.setUint16(8, 0, true);       // stored
      local.setUint16(10, time, true);
      local.setUint16(12, day, true);
      local.setUint32(14, entry.crc >>> 0, true);
      local.setUint32(18, bigSize ? 0xFFFFFFFF : entry.size, true);
      local.setUint32(22, bigSize ? 0xFFFFFFFF : entry.size, true);
      local.setUint16(26, name.length, true);
      local.setUint16(28, bigSize ? 20 : 0, true);
      parts.push(local, name);
      if (bigSize) {
        const sizes = new DataView(new ArrayBuffer(20));
        sizes.setUint16(0, 0x0001, true);
        sizes.setUint16(2, 16, true);
        setUint64(sizes, 4, entry.size);
        setUint64(sizes, 12, entry.size);
        parts.push(sizes);
      }
      parts.push(entry.data);

      const extra = (bigSize ? 16 : 0) + (bigOffset ? 8 : 0);
      const dir = new DataView(new ArrayBuffer(46));
      dir.setUint32(0, 0x02014b50, true);
      dir.setUint16(4, (3 << 8) | needed, true);  // made on Unix
      dir.setUint16(6, needed, true);
      dir.setUint16(8, 0x0800, true);
      dir.setUint16(10, 0, true);
      dir.setUint16(12, time, true);
      dir.setUint16(14, day, true);
      dir.setUint32(16, entry.crc >>> 0, true);
      dir.setUint32(20, bigSize ? 0xFFFFFFFF : entry.size, true);
      dir.setUint32(24, bigSize ? 0xFFFFFFFF : entry.size, true);
      dir.setUint16(28, name.length, true);
      dir.setUint16(30, extra ? 4 + extra : 0, true);
      dir.setUint32(38, 0o100644 * 0x10000, true);  // a plain file, rw-r--r--
      dir.setUint32(42, bigOffset ? 0xFFFFFFFF : offset, true);
      central.push(dir, name);
      if (extra) {
        const numbers = new DataView(new ArrayBuffer(4 + extra));
        numbers.setUint16(0, 0x0001, true);
        numbers.setUint16(2, extra, true);
        let at = 4;
        if (bigSize) {
          setUint64(numbers, at, entry.size);
          setUint64(numbers, at + 8, entry.size);
          at += 16;
        }
        if (bigOffset) setUint64(numbers, at, offset);
        central.push(numbers);
      }
      centralSize += 46 + name.length + (extra ? 4 + extra : 0);
      offset += 30 + name.length + (bigSize ? 20 : 0) + entry.size;
    }
    const big = entries.length >= limits.count || offset >= limits.size || centralSize >= limits.size;
    const tail = [];
    if (big) {
      const record = new DataView(new ArrayBuffer(56));
      record.setUint32(0, 0x06064b50, true);
      setUint64(record, 4, 44);
      record.setUint16(12, (3 << 8) | 45, true);
      record.setUint16(14, 45, true);
      setUint64(record, 24, entries.length);
      setUint64(record, 32, entries.length);
      setUint64(record, 40, centralSize);
      setUint64(record, 48, offset);
      const locator = new DataView(new ArrayBuffer(20));
      locator.setUint32(0, 0x07064b50, true);
      setUint64(locator, 8, offset + centralSize);
      locator.setUint32(16, 1, true);
      tail.push(record, locator);
    }
    const end = new DataView(new ArrayBuffer(22));
    end.setUint32(0, 0x06054b50, true);
    const count = entries.length >= limits.count ? 0xFFFF : entries.length;
    end.setUint16(8, count, true);
    end.setUint16(10, count, true);
    end.setUint32(12, centralSize >= limits.size ? 0xFFFFFFFF : centralSize, true);
    end.setUint32(16, offset >= limits.size ? 0xFFFFFFFF : offset, true);
    tail.push(end);
    return [...parts, ...central, ...tail];
  }

  Object.assign(exports, { plainName, entryNames, zipParts });
})(typeof module !== 'undefined' ? module.exports : (self.KorvaneZip = {}));
