// SPDX-License-Identifier: MIT
// api.js - the page's script interface, inside the WebAssembly module: each Volume is a handle
// on the library's session, opened once on the image's bytes in the module's memory. It
// answers with what the program's commands write (the same JSON, lines and bytes), and refuses
// in the library's words with the page's own hints. Names, patterns and dates go in as the
// values they are: nothing the user gives becomes an option.

// ---- gzip and zip for the library, by fflate, never unpacked past the limit ----

// The length that a gzip member ending at end records of itself, modulo 2^32.
function recordedLength(bytes, end) {
  return (bytes[end - 4] | (bytes[end - 3] << 8) | (bytes[end - 2] << 16) | (bytes[end - 1] << 24)) >>> 0;
}

// The most that deflate packs into one byte, as fflate weighs a zip member's recorded size.
const MostDeflateRatio = 1032;

// A gzip file of one member or several, one after another, as gzip itself reads it: the
// pieces unpacked, or null as soon as they would be more than most bytes. It is unpacked a
// little at a time, counted as it goes; a last member that records more than most, and could
// hold that much, is refused before anything is unpacked. Each member's recorded length is
// checked, so that a file cut short is told.
function gunzipWithin(packed, most) {
  const last = packed.length >= 18 ? recordedLength(packed, packed.length) : 0;
  if (last > most && last <= MostDeflateRatio * packed.length) return null;
  const pieces = [];
  let total = 0;
  const starts = [0];
  const before = [0]; // the bytes unpacked before each member
  const gunzip = new fflate.Gunzip(function (piece) {
    if (piece.length === 0) return;
    pieces.push(piece);
    total += piece.length;
  });
  gunzip.onmember = function (offset) {
    starts.push(offset);
    before.push(total);
  };
  const Step = 1 << 14;
  for (let at = 0; at < packed.length; at += Step) {
    const end = Math.min(packed.length, at + Step);
    gunzip.push(packed.subarray(at, end), end === packed.length);
    if (total > most) return null;
  }
  before.push(total);
  starts.push(packed.length);
  for (let member = 0; member + 1 < starts.length; ++member) {
    const end = starts[member + 1];
    const length = before[member + 1] - before[member];
    if (end - starts[member] < 18 || recordedLength(packed, end) !== length % 4294967296)
      throw new Error("a member does not hold the length it records: it is cut short or damaged");
  }
  return { pieces: pieces, size: total };
}

// The paths of the files in a zip archive, its folders left out; an Error when it cannot be read.
function zipMemberPaths(packed) {
  const paths = [];
  fflate.unzipSync(packed, {
    filter: function (file) {
      if (!file.name.endsWith("/")) paths.push(file.name);
      return false;
    },
  });
  return paths;
}

// The zip archive's member, in one piece; null when it records more than most bytes (fflate
// refuses one that records more than it could hold).
function unzipWithin(packed, member, most) {
  let tooLarge = false;
  const files = fflate.unzipSync(packed, {
    filter: function (file) {
      if (file.name !== member) return false;
      tooLarge = file.originalSize > most;
      return !tooLarge;
    },
  });
  if (tooLarge) return null;
  return { pieces: [files[member]], size: files[member].length };
}

// The unpacker that the library asks for a gzip file or a zip archive's member.
Module["pageUnpacker"] = {
  kept: null, // {pieces, size}
  piece: 0, // where the next take begins: the piece, and the offset of its start
  pieceStart: 0,
  error: "",
  members: function (packed) {
    try {
      const text = zipMemberPaths(packed).join("\n");
      const size = lengthBytesUTF8(text) + 1;
      const at = _malloc(size);
      stringToUTF8(text, at, size);
      return at;
    } catch (error) {
      this.error = String(error.message || error);
      return 0;
    }
  },
  unpack: function (kind, packed, member, most) {
    try {
      this.kept = kind === 1 ? gunzipWithin(packed, most) : unzipWithin(packed, member, most);
      if (this.kept === null) return -2;
      this.piece = 0;
      this.pieceStart = 0;
      return this.kept.size;
    } catch (error) {
      this.error = String(error.message || error);
      return -1;
    }
  },
  // The library takes the bytes in order, a buffer at a time.
  take: function (into, offset) {
    const pieces = this.kept.pieces;
    let done = 0;
    while (done < into.length && this.piece < pieces.length) {
      const piece = pieces[this.piece];
      const from = offset + done - this.pieceStart;
      if (from >= piece.length) {
        this.pieceStart += piece.length;
        ++this.piece;
        continue;
      }
      const count = Math.min(piece.length - from, into.length - done);
      into.set(piece.subarray(from, from + count), done);
      done += count;
    }
  },
  forget: function () {
    this.kept = null;
  },
  // gzip for the library's convert, as gzip -9 packs (no time in its header).
  packed: null,
  pack: function (bytes) {
    this.packed = fflate.gzipSync(bytes, { level: 9, mtime: 0 });
    return this.packed.length;
  },
  takePacked: function (into) {
    into.set(this.packed);
    this.packed = null;
  },
};

Module["rt11vol"] = (function () {
  // The largest image the page takes, packed or unpacked: the module's memory holds it and
  // what is made of it.
  const MostImageBytes = 256 * 1024 * 1024;

  function linesOf(text) {
    return text === "" ? [] : text.replace(/\n$/, "").split("\n");
  }

  // Calls a function of the module with the texts among its arguments as C strings (null for
  // undefined or null), freed afterwards. A text with a NUL in it is refused: cut there, it
  // would name something else.
  function refuseNul(value) {
    if (typeof value === "string" && value.includes("\0"))
      throw new Error("rt11vol: " + JSON.stringify(value) + " holds a NUL character, which no name can hold");
    return value;
  }

  function call(name, ...values) {
    values.forEach(refuseNul);
    const held = [];
    const words = values.map(function (value) {
      if (typeof value !== "string") return value === undefined || value === null ? 0 : value;
      const size = lengthBytesUTF8(value) + 1;
      const at = _malloc(size);
      stringToUTF8(value, at, size);
      held.push(at);
      return at;
    });
    try {
      return Module["_rt11vol_" + name].apply(null, words);
    } finally {
      held.forEach(function (at) {
        _free(at);
      });
    }
  }

  function replyBytes() {
    const at = _rt11vol_out();
    return HEAPU8.slice(at, at + _rt11vol_out_size());
  }

  function replyText() {
    const at = _rt11vol_out();
    return new TextDecoder().decode(HEAPU8.subarray(at, at + _rt11vol_out_size()));
  }

  function messages() {
    return linesOf(UTF8ToString(_rt11vol_messages()));
  }

  // An Error with the messages of the last call, its exit status and all it said.
  function failure(status) {
    const lines = messages();
    const error = new Error(lines.length > 0 ? lines.join("\n") : "rt11vol: exit status " + status);
    error.status = status;
    error.lines = lines;
    return error;
  }

  // The image's file name as messages give it: its last part, never a path.
  function fileNameOf(name) {
    const last = String(name || "image.dsk").split(/[\\/]/).pop();
    return last === "" || last === "." || last === ".." ? "image.dsk" : last;
  }

  // A date's calendar day as the page's clock has it, in local time: [year, month, day].
  function calendarOf(date) {
    return [date.getFullYear(), date.getMonth() + 1, date.getDate()];
  }

  // A whole number from 0 to most, as the program's options take them: anything else is an
  // Error, never taken for another number (the module's integers would wrap it).
  function wholeNumber(name, value, most, what) {
    const number = Number(value);
    if (!Number.isInteger(number) || number < 0 || number > most)
      throw new Error("rt11vol: " + name + ": " + what + ", not " + JSON.stringify(String(value)));
    return number;
  }

  // A handle whose image holds the bytes.
  function handleOf(bytes) {
    const handle = _rt11vol_new(bytes.length);
    HEAPU8.set(bytes, _rt11vol_bytes(handle));
    return handle;
  }

  // A Volume of the handle once opening gives status 0; else the handle closed and an Error.
  function opened(handle, name, open) {
    let status;
    try {
      status = open();
    } catch (error) {
      _rt11vol_close(handle);
      throw error;
    }
    if (status !== 0) {
      _rt11vol_close(handle);
      throw failure(status);
    }
    return new Volume(handle, name);
  }

  function Volume(handle, name) {
    this.handle = handle;
    this.name = name;
  }

  // A change: the notes it made, or an Error with the page's message (the volume as it was).
  Volume.prototype.change = function (status) {
    if (status !== 0) throw failure(status);
    return messages();
  };
  // The names and patterns that a change is of, each as it is (all of them looked at first, so
  // that none is left waiting for another change).
  Volume.prototype.choose = function (patterns) {
    const texts = [].concat(patterns).map(String).map(refuseNul);
    for (const pattern of texts) call("choose", this.handle, pattern);
  };

  Volume.prototype.info = function () {
    call("info", this.handle);
    return JSON.parse(replyText());
  };
  Volume.prototype.list = function () {
    call("list", this.handle);
    return JSON.parse(replyText());
  };
  Volume.prototype.check = function () {
    const status = call("check", this.handle);
    return { status: status, lines: linesOf(replyText()), messages: [] };
  };
  // One file's bytes, as cat gives them.
  Volume.prototype.read = function (name, options) {
    const status = call("read", this.handle, String(name), options && options.text ? 1 : 0);
    const bytes = replyBytes();
    // A file of a damaged directory comes with the status that says so.
    if (status !== 0 && bytes.length === 0) throw failure(status);
    return bytes;
  };
  // Every file, as extract writes them: [{name, bytes, date}] in directory order, each dated
  // at noon of its day (one without a date now, as extract dates it).
  Volume.prototype.readAll = function (options) {
    const status = call("read_all", this.handle, options && options.text ? 1 : 0);
    const all = replyBytes();
    let at = 0;
    const files = linesOf(UTF8ToString(_rt11vol_list_text())).map(function (line) {
      const [name, size, day] = line.split("\t");
      const bytes = all.subarray(at, at + Number(size));
      at += Number(size);
      const [year, month, date] = day ? day.split("-").map(Number) : [];
      return { name: name, bytes: bytes, date: day ? new Date(year, month - 1, date, 12) : new Date() };
    });
    return { status: status, files: files, messages: messages() };
  };
  // Why the volume cannot be changed, in the page's words; "" when it can.
  Volume.prototype.changeRefusal = function () {
    return call("change_refusal", this.handle) === 0 ? "" : messages().join("\n");
  };
  // The names that files of these host names get on the volume: [{name, rt11, shortened}],
  // rt11 "" for a name that RT-11 cannot hold; with options.shorten, a short name for it, as
  // add --shorten makes it (and addFiles with shorten gives).
  Volume.prototype.namesFor = function (hostNames, options) {
    this.choose(hostNames);
    call("names", this.handle, options && options.shorten ? 1 : 0);
    const lines = linesOf(UTF8ToString(_rt11vol_list_text()));
    return [].concat(hostNames).map(function (name, index) {
      const [rt11, shortened] = lines[index].split("\t");
      return { name: String(name), rt11: rt11, shortened: shortened === "1" };
    });
  };
  // Puts files on the volume, each under its host name, in one change: [{name, bytes,
  // modified}], modified in seconds since 1970 (the host file's date, add's default). The
  // date option: YYYY-MM-DD, today, file (the default) or none; text: LF as CR LF; shorten:
  // a short name for a name that RT-11 cannot hold.
  Volume.prototype.addFiles = function (files, options) {
    options = options || {};
    const date = options.date === undefined || options.date === "file" || options.date === "today"
      ? null : String(options.date);
    const today = calendarOf(new Date());
    refuseNul(date);
    files.forEach(function (file) {
      refuseNul(String(file.name));
    });
    for (const file of files) {
      const bytes = file.bytes instanceof Uint8Array ? file.bytes : new Uint8Array(file.bytes);
      const day = file.modified !== undefined && options.date !== "today"
        ? calendarOf(new Date(Number(file.modified) * 1000)) : today;
      const at = call("stage", this.handle, String(file.name), bytes.length, day[0], day[1], day[2]);
      // None: too large for a volume, refused by its size.
      if (at !== 0) HEAPU8.set(bytes, at);
    }
    return this.change(call("add", this.handle, date, options.text ? 1 : 0, options.replace ? 1 : 0,
      options.force ? 1 : 0, options.shorten ? 1 : 0));
  };
  Volume.prototype.add = function (name, bytes, options) {
    options = options || {};
    return this.addFiles([{ name: name, bytes: bytes, modified: options.modified }], options);
  };
  Volume.prototype.remove = function (patterns, options) {
    this.choose(patterns);
    return this.change(call("remove", this.handle, options && options.force ? 1 : 0));
  };
  Volume.prototype.rename = function (old, now, options) {
    return this.change(call("rename", this.handle, String(old), String(now), options && options.force ? 1 : 0));
  };
  Volume.prototype.protect = function (names) {
    this.choose(names);
    return this.change(call("protect", this.handle, 1));
  };
  Volume.prototype.unprotect = function (names) {
    this.choose(names);
    return this.change(call("protect", this.handle, 0));
  };
  Volume.prototype.squeeze = function () {
    return this.change(call("squeeze", this.handle));
  };
  // Makes the volume bootable, as rt11vol boot does: the monitor's file, and the handler's
  // (NAME or NAME.SYS; none: the device's, bootHandler's).
  Volume.prototype.boot = function (monitor, handler) {
    return this.change(call("boot", this.handle, String(monitor), handler ? String(handler) : null));
  };
  // The handler file that boot takes for the monitor when none is given.
  Volume.prototype.bootHandler = function (monitor) {
    call("boot_handler", this.handle, String(monitor));
    return UTF8ToString(_rt11vol_list_text());
  };
  // What rt11vol dump writes: {status, text, messages}, of the blocks options.block names ("N"
  // or "N-M"), or else of the files options.names chooses; options.hex or options.bytes as
  // dump's --hex and --bytes. A range that is not the volume's throws.
  Volume.prototype.dump = function (options) {
    options = options || {};
    if (options.block === undefined || options.block === null) this.choose(options.names || []);
    const status = call("dump", this.handle, options.block === undefined || options.block === null ? null
      : String(options.block), options.hex ? 1 : 0, options.bytes ? 1 : 0);
    if (status === 2) throw failure(status);
    return { status: status, text: replyText(), messages: messages() };
  };
  // The volume as rt11vol convert writes it: options.to names the form (logical, rx01, rx02,
  // rx50, imd or gz), options.trailer adds the emulator's trailer. {name, bytes, messages}:
  // name is the image's, for that form; an Error when nothing can be written.
  Volume.prototype.converted = function (options) {
    options = options || {};
    const to = String(options.to || "logical");
    const status = call("encode", this.handle, to, options.trailer ? 1 : 0);
    if (status === 2 || (status !== 0 && _rt11vol_out_size() === 0)) throw failure(status);
    const base = this.name.replace(/(\.(gz|zip|imd))+$/i, "").replace(/\.[^.]*$/, "") || "volume";
    const suffix = { imd: ".imd", gz: ".dsk.gz", rx01: "-rx01.dsk", rx02: "-rx02.dsk", rx50: "-rx50.dsk" }[to] || ".dsk";
    let name = base + (options.trailer ? "-trailer" : "") + suffix;
    if (name === this.name) name = base + "-converted" + suffix;
    return { name: name, bytes: replyBytes(), status: status, messages: messages() };
  };
  // The image as it is now.
  Volume.prototype.bytes = function () {
    const at = _rt11vol_bytes(this.handle);
    return HEAPU8.slice(at, at + _rt11vol_size(this.handle));
  };
  // The volume as a plain image, in block order: a new Volume, this one left as it is.
  Volume.prototype.convert = function () {
    // segments.dsk.gz becomes segments.dsk, floppy.imd floppy.dsk.
    let outName = this.name.replace(/(\.(gz|zip|imd))+$/i, "");
    if (!outName.includes(".")) outName += ".dsk";
    if (outName === this.name) outName = outName.replace(/(\.[^.]*)$/, "-plain$1");
    const from = this.handle;
    const handle = _rt11vol_new(0);
    return opened(handle, outName, function () {
      return call("convert", from, handle, outName, MostImageBytes);
    });
  };
  Volume.prototype.close = function () {
    if (this.handle) _rt11vol_close(this.handle);
    this.handle = 0;
  };

  // Why an image of this many bytes is not taken; "" when it is.
  function sizeRefusal(name, size) {
    if (size <= MostImageBytes) return "";
    const mebibytes = 1024 * 1024;
    return "rt11vol: " + name + ": the page holds images of up to " + MostImageBytes / mebibytes +
      " MiB; this one has " + Math.ceil(size / mebibytes) + " MiB: use the rt11vol program for it";
  }

  // Opens an image from its bytes: a Volume, or an Error with the page's message when it holds
  // no volume that can be read.
  function open(bytes, options) {
    options = options || {};
    const name = fileNameOf(options.name);
    const refusal = sizeRefusal(name, bytes.length);
    if (refusal) throw new Error(refusal);
    const partition = options.partition === undefined || options.partition === null ? -1
      : wholeNumber(name, options.partition, 0x7fffffff, "a partition is a number from 0 on");
    const handle = handleOf(bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes));
    return opened(handle, name, function () {
      return call("open", handle, name, options.format ? String(options.format) : null, partition,
        options.member ? String(options.member) : null, MostImageBytes);
    });
  }

  function given(value) {
    return value !== undefined && value !== null;
  }

  // A new, empty volume, as init makes it; dated today, as the page's clock has it, unless
  // options.date says otherwise.
  function init(options) {
    options = options || {};
    const name = fileNameOf(options.name || "new.dsk");
    const blocks = given(options.blocks) ? wholeNumber(name, options.blocks, 65535, "a volume has up to 65535 blocks") : -1;
    const segments = given(options.segments) ? wholeNumber(name, options.segments, 31, "a volume has up to 31 segments") : 0;
    const handle = _rt11vol_new(0);
    const today = calendarOf(new Date());
    const date = options.date && options.date !== "today" ? String(options.date) : null;
    const text = function (value) {
      return given(value) ? String(value) : null;
    };
    return opened(handle, name, function () {
      return call("init", handle, name, text(options.device), blocks, text(options.format), segments, text(options.volumeId),
        text(options.owner), date, today[0], today[1], today[2]);
    });
  }

  function version() {
    return UTF8ToString(_rt11vol_version());
  }

  // The images that a zip archive offers to choose from; none for another kind of file.
  function zipMembers(bytes) {
    if (bytes.length < 4 || bytes[0] !== 0x50 || bytes[1] !== 0x4b) return [];
    try {
      return zipMemberPaths(bytes);
    } catch (error) {
      return [];
    }
  }

  return {
    open: open, init: init, version: version, mostImageBytes: MostImageBytes, sizeRefusal: sizeRefusal,
    zipMembers: zipMembers,
  };
})();
