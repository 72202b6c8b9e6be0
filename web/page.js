// SPDX-License-Identifier: MIT
// page.js - the page: opens an image dropped or chosen, shows what rt11vol's info, list and
// check tell of it, and gets files out and puts them in through window.rt11vol, the library's
// session on the image in WebAssembly.
(function () {
  "use strict";

  const page = {
    volume: null, // the open Volume
    bytes: null, // the image as it was opened, to open again with other choices
    name: "",
    members: [], // the images in a zip archive
    entries: [], // the listing's files
    sortKey: "",
    sortDescending: false,
  };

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

  function openImage(bytes, name) {
    page.bytes = bytes;
    page.name = name;
    page.members = window.rt11vol.zipMembers(bytes);
    page.sortKey = "";
    const memberSelect = $("member");
    memberSelect.replaceChildren();
    for (const member of page.members) memberSelect.add(new Option(member, member));
    $("member-choice").hidden = page.members.length < 2;
    $("partition").replaceChildren();
    reopen();
  }

  // Opens the kept image with the choices made: the order, the member, the partition.
  function reopen() {
    if (page.volume) page.volume.close();
    page.volume = null;
    $("volume").hidden = true;
    const options = { name: page.name };
    if ($("open-format").value) options.format = $("open-format").value;
    if (page.members.length > 1) options.member = $("member").value;
    const partitions = $("partition");
    if (partitions.options.length > 0) options.partition = partitions.value;
    page.volume = window.rt11vol.open(page.bytes, options);
    say("");
    show();
  }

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
          home.systemVersion + ", volume " + JSON.stringify(home.volumeId) + ", owner " + JSON.stringify(home.owner),
      ]);
    } else {
      rows.push(["Home block", "none"]);
    }
    if (info.boot) rows.push(["Boot", JSON.stringify(info.boot)]);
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
    const packed = info.container !== "none";
    $("convert").hidden = !packed;
    const note = $("read-only-note");
    note.hidden = !packed;
    note.textContent = packed
      ? "A compressed image or an ImageDisk file is changed only as a plain image: convert it first."
      : "";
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

  function show() {
    const volume = page.volume;
    showInfo(volume.info());
    const list = volume.list();
    page.entries = list.entries.filter(function (entry) {
      return entry.kind === "permanent";
    });
    showFindings(volume.check(), list);
    showRows();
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
      cells.forEach(function (content, index) {
        const cell = document.createElement("td");
        if (typeof content === "string") cell.textContent = content;
        else cell.append(content);
        if (index === 2 || index === 4) cell.className = "number";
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

  // A change to the volume: all or nothing, then the volume shown as it is now.
  function change(step) {
    attempt(function () {
      const notes = step(page.volume) || [];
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

  function openFile(file) {
    if (!file) return;
    // Refused before it is read: the page would not hold it.
    const refusal = window.rt11vol.sizeRefusal(file.name, file.size);
    if (refusal) {
      say(refusal);
      return;
    }
    readFile(file).then(function (bytes) {
      attempt(function () {
        openImage(bytes, file.name);
      });
    });
  }

  function addFiles(fileList) {
    // The picker's list empties when the picker is reset, so it is copied first.
    const files = Array.from(fileList);
    if (!page.volume || files.length === 0) return;
    Promise.all(files.map(readFile)).then(function (contents) {
      change(function (volume) {
        const list = files.map(function (file, index) {
          return { name: file.name, bytes: contents[index], modified: file.lastModified / 1000 };
        });
        return volume.addFiles(list, { text: $("text-mode").checked, replace: $("add-replace").checked });
      });
    });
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
    $("open-format").addEventListener("change", function () {
      if (page.bytes) attempt(reopen);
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
      attempt(function () {
        const options = { device: $("new-device").value, name: $("new-name").value };
        if ($("new-format").value) options.format = $("new-format").value;
        const volume = window.rt11vol.init(options);
        page.bytes = volume.bytes();
        page.name = volume.name;
        page.members = [];
        $("member-choice").hidden = true;
        $("partition").replaceChildren();
        if (page.volume) page.volume.close();
        page.volume = volume;
        say("");
        show();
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
      attempt(function () {
        download(page.volume.bytes(), page.volume.name);
      });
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
        page.volume.close();
        page.volume = plain;
        page.bytes = plain.bytes();
        page.name = plain.name;
        page.members = [];
        $("member-choice").hidden = true;
        $("partition").replaceChildren();
        show();
        say("Converted to the plain image " + plain.name + ".", true);
      });
    });
    $("add-files").addEventListener("change", function (event) {
      addFiles(event.target.files);
      event.target.value = "";
    });
    $("delete").addEventListener("click", function () {
      change(function (volume) {
        return volume.remove(needChosen("delete"));
      });
    });
    $("rename").addEventListener("click", function () {
      change(function (volume) {
        const names = needChosen("rename");
        if (names.length !== 1) throw new Error("Choose one file to rename.");
        const now = $("rename-to").value.trim();
        if (now === "") throw new Error("Type the new name first.");
        return volume.rename(names[0], now);
      });
    });
    $("protect").addEventListener("click", function () {
      change(function (volume) {
        return volume.protect(needChosen("protect"));
      });
    });
    $("unprotect").addEventListener("click", function () {
      change(function (volume) {
        return volume.unprotect(needChosen("unprotect"));
      });
    });
    $("squeeze").addEventListener("click", function () {
      change(function (volume) {
        return volume.squeeze();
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
