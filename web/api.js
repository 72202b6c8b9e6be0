// SPDX-License-Identifier: MIT
// api.js - the page's script interface, inside the WebAssembly module: each call runs one
// rt11vol command line on an image kept in the module's memory, so that it answers with the
// program's own JSON, lines, messages and exit status.

// A gzip file of one member or several, one after another, as gzip itself reads it: each
// member unpacked whole and checked against its length, so that a file cut short is told.
function gunzipMembers(packed) {
  const starts = [0];
  const finder = new fflate.Gunzip(function () {});
  finder.onmember = function (offset) {
    starts.push(offset);
  };
  finder.push(packed, true);
  if (starts.length === 1) return fflate.gunzipSync(packed);
  const members = starts.map(function (start, index) {
    return fflate.gunzipSync(packed.subarray(start, index + 1 < starts.length ? starts[index + 1] : packed.length));
  });
  const whole = new Uint8Array(members.reduce(function (sum, member) {
    return sum + member.length;
  }, 0));
  let at = 0;
  for (const member of members) {
    whole.set(member, at);
    at += member.length;
  }
  return whole;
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

// The unpacker that the library asks for a gzip file or a zip archive's member (fflate).
Module["pageUnpacker"] = {
  kept: null,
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
  unpack: function (kind, packed, member) {
    try {
      if (kind === 1) {
        this.kept = gunzipMembers(packed);
      } else {
        const files = fflate.unzipSync(packed, {
          filter: function (file) {
            return file.name === member;
          },
        });
        this.kept = files[member];
      }
      return this.kept.length;
    } catch (error) {
      this.error = String(error.message || error);
      return -1;
    }
  },
  take: function (into, offset) {
    into.set(this.kept.subarray(offset, offset + into.length));
  },
  forget: function () {
    this.kept = null;
  },
};

Module["rt11vol"] = (function () {
  // The largest image the page takes: the module's memory holds it and what is made of it.
  const MostImageBytes = 256 * 1024 * 1024;
  let volumes = 0;
  FS.mkdir("/run");
  FS.mkdir("/volumes");

  // Runs one command line: its exit status, standard output as bytes, standard error as text.
  function run(words) {
    const all = ["rt11vol"].concat(words);
    const pointers = all.map(function (word) {
      const size = lengthBytesUTF8(word) + 1;
      const at = _malloc(size);
      stringToUTF8(word, at, size);
      return at;
    });
    const argv = _malloc(4 * (pointers.length + 1));
    pointers.forEach(function (at, index) {
      HEAPU32[(argv >> 2) + index] = at;
    });
    HEAPU32[(argv >> 2) + pointers.length] = 0;
    let status;
    try {
      status = _rt11vol_run(pointers.length, argv);
    } finally {
      pointers.forEach(function (at) {
        _free(at);
      });
      _free(argv);
    }
    if (status < 0) throw new Error("rt11vol: the page cannot capture the program's output");
    return {
      status: status,
      out: FS.readFile("/run/stdout"),
      err: FS.readFile("/run/stderr", { encoding: "utf8" }),
    };
  }

  function text(bytes) {
    return new TextDecoder().decode(bytes);
  }

  function linesOf(textOut) {
    return textOut === "" ? [] : textOut.replace(/\n$/, "").split("\n");
  }

  // An Error with the program's message (its first line without the newline), its exit status
  // and all it said.
  function failure(result) {
    const lines = linesOf(result.err);
    const error = new Error(lines.length > 0 ? lines.join("\n") : "rt11vol: exit status " + result.status);
    error.status = result.status;
    error.lines = lines;
    return error;
  }

  // The image's file name as the program is told it: its last part, never a path.
  function fileNameOf(name) {
    const last = String(name || "image.dsk").split(/[\\/]/).pop();
    return last === "" || last === "." || last === ".." ? "image.dsk" : last;
  }

  function removeTree(path) {
    for (const entry of FS.readdir(path)) {
      if (entry === "." || entry === "..") continue;
      const inside = path + "/" + entry;
      if (FS.isDir(FS.stat(inside).mode)) removeTree(inside);
      else FS.unlink(inside);
    }
    FS.rmdir(path);
  }

  function Volume(folder, name, options) {
    this.folder = folder;
    this.name = name;
    this.volumeWords = [];
    if (options.format) this.volumeWords.push("--format", String(options.format));
    if (options.partition !== undefined && options.partition !== null)
      this.volumeWords.push("--partition", String(options.partition));
    if (options.member) this.volumeWords.push("--member", String(options.member));
  }

  // Runs a command on this volume, from its folder, so that the program names the image as
  // it was given.
  Volume.prototype.command = function (command, words, operands) {
    FS.chdir(this.folder);
    try {
      return run([command].concat(words || [], this.volumeWords, [this.name], operands || []));
    } finally {
      FS.chdir("/");
    }
  };

  // A change: the notes it made, or an Error with the program's message (the volume as it was).
  Volume.prototype.change = function (command, words, operands) {
    const result = this.command(command, words, operands);
    if (result.status !== 0) throw failure(result);
    return linesOf(result.err);
  };

  Volume.prototype.json = function (command) {
    const result = this.command(command, ["--json"]);
    if (result.out.length === 0) throw failure(result);
    return JSON.parse(text(result.out));
  };

  Volume.prototype.info = function () {
    return this.json("info");
  };
  Volume.prototype.list = function () {
    return this.json("list");
  };
  Volume.prototype.check = function () {
    const result = this.command("check");
    return { status: result.status, lines: linesOf(text(result.out)), messages: linesOf(result.err) };
  };
  // One file's bytes, as cat gives them.
  Volume.prototype.read = function (name, options) {
    const result = this.command("cat", options && options.text ? ["--text"] : [], [String(name)]);
    // A file of a damaged directory comes with the status that says so.
    if (result.status !== 0 && result.out.length === 0) throw failure(result);
    return result.out;
  };
  // Every file, as extract writes them: [{name, bytes, date}] in directory order.
  Volume.prototype.readAll = function (options) {
    const into = this.folder + "/extracted";
    FS.mkdir(into);
    try {
      const result = this.command("extract", ["-C", into].concat(options && options.text ? ["--text"] : []));
      if (result.status > 1) throw failure(result);
      const names = FS.readdir(into).filter(function (entry) {
        return entry !== "." && entry !== "..";
      });
      const files = names.map(function (entry) {
        const path = into + "/" + entry;
        return { name: entry, bytes: FS.readFile(path), date: FS.stat(path).mtime };
      });
      return { status: result.status, files: files, messages: linesOf(result.err) };
    } finally {
      removeTree(into);
    }
  };
  // Puts files on the volume, each under its host name, in one change: [{name, bytes,
  // modified}], modified in seconds since 1970 (the host file's date, add's default). The
  // files wait beside the image, so that the program names them as the user does; one whose
  // name the image or its journal could have waits in a folder of its own.
  Volume.prototype.addFiles = function (files, options) {
    options = options || {};
    const image = this.name;
    const folder = this.folder;
    const staged = [];
    try {
      const paths = files.map(function (file, index) {
        const name = fileNameOf(file.name);
        let relative = name;
        if (name === image || name.startsWith(image + ".") || FS.analyzePath(folder + "/" + name).exists) {
          FS.mkdir(folder + "/adding-" + index);
          staged.push(folder + "/adding-" + index);
          relative = "adding-" + index + "/" + name;
        }
        const path = folder + "/" + relative;
        FS.writeFile(path, file.bytes instanceof Uint8Array ? file.bytes : new Uint8Array(file.bytes));
        staged.unshift(path);
        if (file.modified !== undefined) FS.utime(path, Number(file.modified) * 1000, Number(file.modified) * 1000);
        return relative;
      });
      const words = [];
      if (options.date) words.push("--date", String(options.date));
      if (options.text) words.push("--text");
      if (options.replace) words.push("--replace");
      if (options.force) words.push("--force");
      return this.change("add", words, paths);
    } finally {
      for (const path of staged) {
        if (FS.isDir(FS.stat(path).mode)) FS.rmdir(path);
        else FS.unlink(path);
      }
    }
  };
  Volume.prototype.add = function (name, bytes, options) {
    options = options || {};
    return this.addFiles([{ name: name, bytes: bytes, modified: options.modified }], options);
  };
  Volume.prototype.remove = function (patterns, options) {
    const words = options && options.force ? ["--force"] : [];
    return this.change("delete", words, [].concat(patterns).map(String));
  };
  Volume.prototype.rename = function (old, now, options) {
    const words = options && options.force ? ["--force"] : [];
    return this.change("rename", words, [String(old), String(now)]);
  };
  Volume.prototype.protect = function (names) {
    return this.change("protect", [], [].concat(names).map(String));
  };
  Volume.prototype.unprotect = function (names) {
    return this.change("unprotect", [], [].concat(names).map(String));
  };
  Volume.prototype.squeeze = function () {
    return this.change("squeeze", []);
  };
  // The image as it is now.
  Volume.prototype.bytes = function () {
    return FS.readFile(this.folder + "/" + this.name);
  };
  // The volume as a plain image, in block order: a new Volume, this one left as it is.
  Volume.prototype.convert = function () {
    // segments.dsk.gz becomes segments.dsk, floppy.imd floppy.dsk.
    let outName = this.name.replace(/(\.(gz|zip|imd))+$/i, "");
    if (!outName.includes(".")) outName += ".dsk";
    if (outName === this.name) outName = outName.replace(/(\.[^.]*)$/, "-plain$1");
    const target = newFolder();
    const result = this.command("convert", ["--to", "logical"], [target + "/" + outName]);
    if (result.status !== 0) {
      removeTree(target);
      throw failure(result);
    }
    return new Volume(target, outName, {});
  };
  Volume.prototype.close = function () {
    removeTree(this.folder);
  };

  function newFolder() {
    const folder = "/volumes/" + ++volumes;
    FS.mkdir(folder);
    return folder;
  }

  // Why an image of this many bytes is not taken; "" when it is.
  function sizeRefusal(name, size) {
    if (size <= MostImageBytes) return "";
    const mebibytes = 1024 * 1024;
    return "rt11vol: " + name + ": the page holds images of up to " + MostImageBytes / mebibytes +
      " MiB; this one has " + Math.ceil(size / mebibytes) + " MiB: use the rt11vol program for it";
  }

  // Opens an image from its bytes: a Volume, or an Error with the program's message when it
  // holds no volume that can be read.
  function open(bytes, options) {
    options = options || {};
    const refusal = sizeRefusal(fileNameOf(options.name), bytes.length);
    if (refusal) throw new Error(refusal);
    const folder = newFolder();
    const volume = new Volume(folder, fileNameOf(options.name), options);
    FS.writeFile(folder + "/" + volume.name, bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes));
    // A listing, even of a damaged directory, says that the volume can be read.
    const result = volume.command("list", ["--json"]);
    if (result.out.length === 0) {
      volume.close();
      throw failure(result);
    }
    return volume;
  }

  // A new, empty volume, as init makes it.
  function init(options) {
    options = options || {};
    const folder = newFolder();
    const name = fileNameOf(options.name || "new.dsk");
    const words = [];
    if (options.device) words.push("--device", String(options.device));
    if (options.blocks) words.push("--blocks", String(options.blocks));
    if (options.format) words.push("--format", String(options.format));
    if (options.segments) words.push("--segments", String(options.segments));
    if (options.volumeId !== undefined) words.push("--volume-id", String(options.volumeId));
    if (options.owner !== undefined) words.push("--owner", String(options.owner));
    if (options.date) words.push("--date", String(options.date));
    FS.chdir(folder);
    let result;
    try {
      result = run(["init"].concat(words, [name]));
    } finally {
      FS.chdir("/");
    }
    if (result.status !== 0) {
      removeTree(folder);
      throw failure(result);
    }
    return new Volume(folder, name, {});
  }

  function version() {
    return text(run(["--version"]).out).trim();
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
