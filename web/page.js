// SPDX-License-Identifier: MIT
// page.js - the page: opens an image dropped or chosen, shows what rt11vol's info, list and
// check tell of it, and gets files out and puts them in through window.rt11vol, the library's
// session on the image in WebAssembly. Like a document editor, it says what was changed since
// the image was opened or downloaded, and asks before a changed volume is replaced or closed.
(function () {
  "use strict";

  const page = {
    volume: null, // the open Volume
    bytes: null, // the image as it was opened, to open again with other choices
    name: "",
    members: [], // the images in a zip archive
    format: "", // the sector order the volume is open in ("": as the image shows it)
    entries: [], // the listing's files
    sortKey: "",
    sortDescending: false,
    changes: [], // what was changed since the image was opened or downloaded, in words
    refusal: "", // why the volume cannot be changed; "" when it can
  };

  // The largest dump the page shows; the download has all of it.
  const MostDumpShown = 256 * 1024;

  function $(id) {
    return document.getElementById(id);
  }

  function say(text, good) {
    const message = $("message");
    message.textContent = text;
    message.className = good ? "good" : "";
    message.hidden = text === "";
  }

  // Runs a step of the page; an Error shows with the program's message.
  function attempt(step) {
    try {
      step();
    } catch (error) {
      say(String(error.message || error));
    }
  }

  function download(bytes, name, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type: type || "application/octet-stream" }));
    const link = document.createElement("a");
    link.href = url;
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function () {
      URL.revokeObjectURL(url);
    }, 1000);
  }

  // The file's host name, as extract gives it: NAME.TYP, or NAME when it has no type.
  function hostName(entry) {
    return entry.type ? entry.name + "." + entry.type : entry.name;
  }

  function flagsOf(entry) {
    return (entry.protected ? "P" : "") + (entry.readOnly ? "R" : "");
  }

  // A message of the volume's without "rt11vol: IMAGE: " before it, for a line of the page's own.
  function withoutImage(message) {
    const before = "rt11vol: " + page.volume.name + ": ";
    return message.startsWith(before) ? message.slice(before.length) : message;
  }

  // Shows the dialog, its choice that keeps things as they are focused (as every browser does
  // not do by itself).
  function showDialog(dialog) {
    dialog.returnValue = "";
    dialog.showModal();
    dialog.querySelector("[autofocus]").focus();
  }

  // ---- What was changed, and asking before it is lost ----

  function showChanges() {
    const changed = page.changes.length > 0;
    $("changes").hidden = !changed;
    $("changes-list").textContent = page.changes.join("; ");
    document.title = (changed ? "* " : "") + (page.volume ? page.volume.name + " - " : "") +
      "rt11vol: RT-11 disk images in the browser";
  }

  // Runs next once the changed volume's changes are kept or let go, as the user chooses; at
  // once when nothing was changed.
  function whenChangesSettled(what, next) {
    if (page.changes.length === 0) {
      next();
      return;
    }
    const dialog = $("discard");
    $("discard-text").textContent = page.volume.name + " has changes that are not downloaded (" +
      page.changes.join("; ") + "). " + what + " loses them.";
    dialog.onclose = function () {
      if (dialog.returnValue === "download") downloadImage();
      if (dialog.returnValue === "download" || dialog.returnValue === "discard") next();
    };
    showDialog(dialog);
  }

  function downloadImage() {
    download(page.volume.bytes(), page.volume.name);
    if (page.changes.length > 0) say("Downloaded " + page.volume.name + ", with its changes.", true);
    page.changes = [];
    showChanges();
  }

  // ---- Opening ----

  // Takes the volume opened from the image's bytes as the page's, the one before closed.
  function take(volume, bytes, members) {
    if (page.volume) page.volume.close();
    page.volume = volume;
    page.bytes = bytes;
    page.name = volume.name;
    page.members = members;
    page.format = $("open-format").value;
    page.sortKey = "";
    page.changes = [];
    const memberSelect = $("member");
    memberSelect.replaceChildren();
    for (const member of members) memberSelect.add(new Option(member, member));
    $("member-choice").hidden = members.length < 2;
    $("partition").replaceChildren();
    say("");
    show();
  }

  // Opens the image; the volume open before stays when it cannot be opened.
  function openImage(bytes, name) {
    const members = window.rt11vol.zipMembers(bytes);
    const options = { name: name };
    if ($("open-format").value) options.format = $("open-format").value;
    if (members.length > 1) options.member = members[0];
    take(window.rt11vol.open(bytes, options), bytes, members);
  }

  // Opens the image again with the choices made: the order, the member, the partition. Its
  // changes stay: it is opened from its bytes as they are now.
  function reopen() {
    const bytes = page.changes.length > 0 ? page.volume.bytes() : page.bytes;
    const options = { name: page.name };
    if ($("open-format").value) options.format = $("open-format").value;
    if (page.members.length > 1) options.member = $("member").value;
    const partitions = $("partition");
    if (partitions.options.length > 0) options.partition = partitions.value;
    let volume;
    try {
      volume = window.rt11vol.open(bytes, options);
    } catch (error) {
      $("open-format").value = page.format;
      throw error;
    }
    page.volume.close();
    page.volume = volume;
    page.bytes = bytes;
    page.format = $("open-format").value;
    say("");
    show();
  }

  function openFile(file) {
    if (!file) return;
    // Refused before it is read: the page would not hold it.
    const refusal = window.rt11vol.sizeRefusal(file.name, file.size);
    if (refusal) {
      say(refusal);
      return;
    }
    whenChangesSettled("Opening " + file.name, function () {
      readFile(file).then(function (bytes) {
        attempt(function () {
          openImage(bytes, file.name);
        });
      });
    });
  }

  // ---- Showing ----

  function showInfo(info) {
    const rows = [
      ["Image", info.image.path + ", " + info.image.bytes.toLocaleString("en") + " bytes"],
      ["Container", info.container + (info.member ? " (" + info.member + ")" : "")],
      ["Trailer", info.trailer ? "an emulator's trailer" : "none"],
      ["Order", info.order.name + " (" + info.order.reason + ")"],
      [
        "Geometry",
        info.geometry
          ? info.geometry.cylinders + " cylinders, " + info.geometry.heads + " heads, " + info.geometry.sectors +
            " sectors of " + info.geometry.sectorBytes + " bytes"
          : "none (blocks in order)",
      ],
      ["Volume", info.blocks.toLocaleString("en") + " blocks"],
    ];
    if (info.partitions.length > 1) rows.push(["Partitions", String(info.partitions.length)]);
    if (info.home) {
      const home = info.home;
      rows.push([
        "Home block",
        "cluster size " + home.clusterSize + ", directory at block " + home.directoryBlock + ", system version " +
          home.systemVersion + ", volume ID " + JSON.stringify(home.volumeId) +
          (home.owner.trim() ? ", owner " + JSON.stringify(home.owner) : ", no owner"),
      ]);
    } else {
      rows.push(["Home block", "none"]);
    }
    if (info.boot) rows.push(["Boot", info.boot.monitor + ", through the " + info.boot.handler + " handler"]);
    const list = $("info");
    list.replaceChildren();
    for (const [term, text] of rows) {
      const dt = document.createElement("dt");
      dt.textContent = term;
      const dd = document.createElement("dd");
      dd.textContent = text;
      list.append(dt, dd);
    }
    const partitions = $("partition");
    if (info.partitions.length > 1 && partitions.options.length === 0) {
      for (const partition of info.partitions) {
        const label =
          partition.number + ": blocks " + partition.start + " to " + (partition.start + partition.blocks - 1) +
          (partition.volume ? "" : " (no volume)");
        partitions.add(new Option(label, String(partition.number)));
      }
      partitions.value = String(info.partition);
    }
    $("partition-choice").hidden = info.partitions.length < 2;
    $("convert").hidden = info.container === "none";
  }

  // The controls of changes, on or off as the volume can be changed, with the reason.
  function showChangeability() {
    page.refusal = page.volume.changeRefusal();
    const off = page.refusal !== "";
    for (const id of ["add-files", "add-text", "add-date", "add-day", "add-replace", "delete", "rename", "rename-to",
      "protect", "unprotect", "squeeze", "boot", "boot-monitor", "boot-handler"])
      $(id).disabled = off;
    $("add-files-button").classList.toggle("disabled", off);
    $("add-files-button").setAttribute("aria-disabled", String(off));
    const note = $("read-only-note");
    note.hidden = !off;
    note.textContent = off ? "Not changed here: " + withoutImage(page.refusal) : "";
  }

  function showFindings(check, list) {
    const findings = $("findings");
    findings.replaceChildren();
    for (const line of check.lines) {
      const item = document.createElement("li");
      const isNote = line.startsWith("note: ");
      item.className = isNote ? "note" : "problem";
      item.textContent = line;
      findings.append(item);
    }
    for (const line of check.messages) {
      const item = document.createElement("li");
      item.className = "problem";
      item.textContent = line;
      findings.append(item);
    }
    if (findings.children.length === 0) {
      const item = document.createElement("li");
      item.textContent = "No problems.";
      findings.append(item);
    }
    $("totals").textContent =
      plural(list.files, "file") + ", " + plural(list.usedBlocks, "block") + " used, " +
      plural(list.freeBlocks, "block") + " free";
  }

  function plural(count, word) {
    return count.toLocaleString("en") + " " + word + (count === 1 ? "" : "s");
  }

  function options(select, values, chosen) {
    select.replaceChildren();
    for (const [value, label] of values) select.add(new Option(label, value));
    if (values.some((pair) => pair[0] === chosen)) select.value = chosen;
  }

  // The boot box's choices, from the volume's files: a monitor (a .SYS file long enough to
  // hold its bootstrap, of a longer name than a handler's, and not the swap file), and a
  // handler (the device's, or another .SYS file of a handler's short name).
  function showBootChoices() {
    const system = page.entries.filter((entry) => entry.type === "SYS").map(hostName);
    const monitors = page.entries.filter((entry) => entry.type === "SYS" && entry.blocks >= 5 && entry.name.length > 3 &&
      entry.name !== "SWAP").map(hostName);
    const monitor = $("boot-monitor");
    options(monitor, monitors.map((name) => [name, name]), monitor.value);
    showHandlerChoices(system);
    const none = monitors.length === 0;
    $("boot-note").hidden = !none;
    $("boot-note").textContent = none ? "No monitor on the volume: add one (RT11SJ.SYS, say) and its handler first." : "";
    if (none) $("boot").disabled = true;
  }

  function showHandlerChoices(system) {
    const handler = $("boot-handler");
    const chosen = handler.value;
    const monitor = $("boot-monitor").value;
    const own = monitor ? page.volume.bootHandler(monitor) : "";
    const values = [["", own ? own + " (the device's" + (system.includes(own) ? ")" : ", not on the volume)") : "the device's"]];
    for (const name of system)
      if (name !== own && name.length <= "NNX.SYS".length) values.push([name, name]);
    options(handler, values, chosen);
  }

  function showDumpChoices() {
    const what = $("dump-what");
    const files = page.entries.map(hostName);
    options(what, files.map((name) => [name, "the file " + name]).concat([["", "the blocks"]]),
      what.options.length > 0 ? what.value : files[0] || "");
    $("dump-blocks").hidden = what.value !== "";
    $("dump-text").hidden = true;
  }

  function show() {
    const volume = page.volume;
    showInfo(volume.info());
    const list = volume.list();
    page.entries = list.entries.filter(function (entry) {
      return entry.kind === "permanent";
    });
    showFindings(volume.check(), list);
    showRows();
    showChangeability();
    showBootChoices();
    showDumpChoices();
    showChanges();
    $("volume-title").textContent = "Volume " + volume.name;
    $("volume").hidden = false;
  }

  function sortValue(entry, key) {
    if (key === "name") return hostName(entry);
    if (key === "flags") return flagsOf(entry);
    if (key === "date") return entry.date || "";
    return entry[key];
  }

  function showRows() {
    const rows = page.entries.slice();
    const key = page.sortKey;
    if (key) {
      rows.sort(function (a, b) {
        const x = sortValue(a, key);
        const y = sortValue(b, key);
        const order = x < y ? -1 : x > y ? 1 : 0;
        return page.sortDescending ? -order : order;
      });
    }
    for (const header of document.querySelectorAll("#files th[data-key]")) {
      if (header.dataset.key === key) header.setAttribute("aria-sort", page.sortDescending ? "descending" : "ascending");
      else header.removeAttribute("aria-sort");
    }
    const body = document.querySelector("#files tbody");
    body.replaceChildren();
    for (const entry of rows) {
      const row = document.createElement("tr");
      const name = hostName(entry);
      const choose = document.createElement("input");
      choose.type = "checkbox";
      choose.value = name;
      choose.setAttribute("aria-label", "Choose " + name);
      const get = document.createElement("button");
      get.type = "button";
      get.textContent = name;
      get.title = "Download " + name;
      get.addEventListener("click", function () {
        attempt(function () {
          download(page.volume.read(name, { text: $("text-mode").checked }), name);
        });
      });
      const cells = [choose, get, String(entry.blocks), entry.date || "", String(entry.start), flagsOf(entry)];
      const classes = ["", "", "number", "date", "number", ""];
      cells.forEach(function (content, index) {
        const cell = document.createElement("td");
        if (typeof content === "string") cell.textContent = content;
        else cell.append(content);
        if (classes[index]) cell.className = classes[index];
        row.append(cell);
      });
      body.append(row);
    }
  }

  function chosenNames() {
    return Array.from(document.querySelectorAll("#files tbody input:checked")).map(function (box) {
      return box.value;
    });
  }

  // ---- Changes ----

  // A change to the volume: all or nothing, then the volume shown as it is now, and what was
  // done kept in words.
  function change(step, words) {
    attempt(function () {
      const notes = step(page.volume) || [];
      page.changes.push(typeof words === "function" ? words() : words);
      show();
      say(notes.join("\n"), true);
    });
  }

  function needChosen(what) {
    const names = chosenNames();
    if (names.length === 0) throw new Error("Choose the files to " + what + " first.");
    return names;
  }

  function readFile(file) {
    return file.arrayBuffer().then(function (buffer) {
      return new Uint8Array(buffer);
    });
  }

  // How the files are dated, as the date choice says: file, today, none or YYYY-MM-DD.
  function addedDate() {
    const choice = $("add-date").value;
    if (choice !== "day") return choice;
    if (!$("add-day").value) throw new Error("Choose the day first.");
    return $("add-day").value;
  }

  // Adds the files; where RT-11 cannot hold a name, the names they would get are shown first,
  // and the files are added so only when that is chosen.
  function addFiles(fileList) {
    // The picker's list empties when the picker is reset, so it is copied first.
    const files = Array.from(fileList);
    if (!page.volume || files.length === 0) return;
    if (page.refusal) {
      say(page.refusal);
      return;
    }
    attempt(function () {
      const date = addedDate();
      const names = page.volume.namesFor(files.map((file) => file.name), { shorten: true });
      const shorten = names.some((name) => name.shortened);
      const adding = function () {
        Promise.all(files.map(readFile)).then(function (contents) {
          change(function (volume) {
            const list = files.map(function (file, index) {
              return { name: file.name, bytes: contents[index], modified: file.lastModified / 1000 };
            });
            return volume.addFiles(list, {
              date: date, text: $("add-text").checked, replace: $("add-replace").checked, shorten: shorten,
            });
          }, "added " + names.map((name) => name.rt11).join(", "));
        });
      };
      if (!shorten) {
        adding();
        return;
      }
      const list = $("short-names-list");
      list.replaceChildren();
      for (const name of names) {
        const item = document.createElement("li");
        item.textContent = name.rt11 + " \u2190 " + name.name + (name.shortened ? " (a short name)" : "");
        list.append(item);
      }
      const dialog = $("short-names");
      dialog.returnValue = "";
      dialog.onclose = function () {
        if (dialog.returnValue === "add") adding();
      };
      showDialog(dialog);
    });
  }

  // ---- Dump and conversion ----

  function dumpNow() {
    const what = $("dump-what").value;
    const format = $("dump-format").value;
    const options = { hex: format === "hex", bytes: format === "bytes" };
    if (what) options.names = [what];
    else options.block = $("dump-blocks").value.trim();
    const dump = page.volume.dump(options);
    const name = (what || "blocks-" + options.block) + (format === "hex" ? ".hex" : "") + ".txt";
    return { dump: dump, name: name };
  }

  function wire() {
    const drop = $("drop");
    $("open-file").addEventListener("change", function (event) {
      openFile(event.target.files[0]);
      event.target.value = "";
    });
    drop.addEventListener("keydown", function (event) {
      if (event.key === "Enter" || event.key === " ") {
        event.preventDefault();
        $("open-file").click();
      }
    });
    document.addEventListener("dragover", function (event) {
      event.preventDefault();
      drop.classList.add("over");
    });
    document.addEventListener("dragleave", function () {
      drop.classList.remove("over");
    });
    document.addEventListener("drop", function (event) {
      event.preventDefault();
      drop.classList.remove("over");
      const files = event.dataTransfer ? event.dataTransfer.files : [];
      // Dropped on the listing, files are added; anywhere else the first is opened.
      if (page.volume && event.target.closest && event.target.closest("#volume")) addFiles(files);
      else openFile(files[0]);
    });
    // A changed volume is not closed without a word.
    window.addEventListener("beforeunload", function (event) {
      if (page.changes.length === 0) return;
      event.preventDefault();
      event.returnValue = "";
    });
    $("open-format").addEventListener("change", function () {
      if (page.volume) attempt(reopen);
    });
    $("member").addEventListener("change", function () {
      $("partition").replaceChildren();
      attempt(reopen);
    });
    $("partition").addEventListener("change", function () {
      attempt(reopen);
    });
    $("new-volume").addEventListener("submit", function (event) {
      event.preventDefault();
      whenChangesSettled("Making a new volume", function () {
        attempt(function () {
          const options = { device: $("new-device").value, name: $("new-name").value };
          if ($("new-format").value) options.format = $("new-format").value;
          const volume = window.rt11vol.init(options);
          $("open-format").value = "";
          take(volume, volume.bytes(), []);
        });
      });
    });
    for (const header of document.querySelectorAll("#files th[data-key]")) {
      header.querySelector("button").addEventListener("click", function () {
        const key = header.dataset.key;
        page.sortDescending = page.sortKey === key ? !page.sortDescending : false;
        page.sortKey = key;
        showRows();
      });
    }
    $("download-image").addEventListener("click", function () {
      attempt(downloadImage);
    });
    $("download-all").addEventListener("click", function () {
      attempt(function () {
        const all = page.volume.readAll({ text: $("text-mode").checked });
        const members = {};
        for (const file of all.files) members[file.name] = [file.bytes, { mtime: file.date }];
        const base = page.volume.name.replace(/\.[^.]*$/, "") || "volume";
        download(fflate.zipSync(members, { level: 6 }), base + "-files.zip", "application/zip");
        say(all.messages.join("\n"), all.status === 0);
      });
    });
    $("convert").addEventListener("click", function () {
      attempt(function () {
        const plain = page.volume.convert();
        $("open-format").value = "";
        take(plain, plain.bytes(), []);
        say("Converted to the plain image " + plain.name + ".", true);
      });
    });
    $("add-files").addEventListener("change", function (event) {
      addFiles(event.target.files);
      event.target.value = "";
    });
    $("add-date").addEventListener("change", function () {
      $("add-day").hidden = $("add-date").value !== "day";
      if (!$("add-day").hidden) $("add-day").focus();
    });
    $("delete").addEventListener("click", function () {
      const names = chosenNames();
      change(function (volume) {
        return volume.remove(needChosen("delete"));
      }, "deleted " + names.join(", "));
    });
    $("rename").addEventListener("click", function () {
      const names = chosenNames();
      const now = $("rename-to").value.trim();
      change(function (volume) {
        needChosen("rename");
        if (names.length !== 1) throw new Error("Choose one file to rename.");
        if (now === "") throw new Error("Type the new name first.");
        return volume.rename(names[0], now);
      }, function () {
        return "renamed " + names[0] + " to " + now.toUpperCase();
      });
    });
    $("protect").addEventListener("click", function () {
      const names = chosenNames();
      change(function (volume) {
        return volume.protect(needChosen("protect"));
      }, "protected " + names.join(", "));
    });
    $("unprotect").addEventListener("click", function () {
      const names = chosenNames();
      change(function (volume) {
        return volume.unprotect(needChosen("unprotect"));
      }, "unprotected " + names.join(", "));
    });
    $("squeeze").addEventListener("click", function () {
      change(function (volume) {
        return volume.squeeze();
      }, "squeezed");
    });
    $("boot-monitor").addEventListener("change", function () {
      showHandlerChoices(page.entries.filter((entry) => entry.type === "SYS").map(hostName));
    });
    $("boot").addEventListener("click", function () {
      const monitor = $("boot-monitor").value;
      const handler = $("boot-handler").value;
      change(function (volume) {
        return volume.boot(monitor, handler || null);
      }, function () {
        const boot = page.volume.info().boot;
        return "made bootable" + (boot ? ": " + boot.monitor + " through " + boot.handler : "");
      });
    });
    $("dump-what").addEventListener("change", function () {
      $("dump-blocks").hidden = $("dump-what").value !== "";
    });
    $("dump").addEventListener("click", function () {
      attempt(function () {
        const { dump } = dumpNow();
        const text = $("dump-text");
        text.textContent = dump.text.length > MostDumpShown
          ? dump.text.slice(0, dump.text.lastIndexOf("\n", MostDumpShown) + 1) +
            "... (the rest is in \"Download the dump\")\n"
          : dump.text;
        text.hidden = false;
        say(dump.messages.join("\n"), dump.status === 0);
      });
    });
    $("dump-download").addEventListener("click", function () {
      attempt(function () {
        const { dump, name } = dumpNow();
        download(new TextEncoder().encode(dump.text), name, "text/plain");
        say(dump.messages.join("\n"), dump.status === 0);
      });
    });
    $("convert-to").addEventListener("change", function () {
      const imageDisk = $("convert-to").value === "imd";
      $("convert-trailer").disabled = imageDisk;
      if (imageDisk) $("convert-trailer").checked = false;
    });
    $("convert-download").addEventListener("click", function () {
      attempt(function () {
        const converted = page.volume.converted({ to: $("convert-to").value, trailer: $("convert-trailer").checked });
        download(converted.bytes, converted.name);
        say(converted.messages.join("\n"), converted.status === 0);
      });
    });
  }

  window.rt11volReady = createRt11volModule().then(function (module) {
    window.rt11vol = module.rt11vol;
    wire();
    $("version").textContent = window.rt11vol.version() + ", in WebAssembly";
    return window.rt11vol;
  });
})();
