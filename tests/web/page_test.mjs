// SPDX-License-Identifier: MIT
// page_test.mjs - the page in headless Chromium, driven by puppeteer-core, against the rt11vol
// program on the same images: the same JSON, lines and bytes, and the same refusals, in the
// library's words with the page's hints where the program names its options.
// Usage: node page_test.mjs reads|changes|ui --page DIR --rt11vol PROGRAM --images DIR --out DIR
import { spawnSync } from "node:child_process";
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import puppeteer from "puppeteer-core";
import * as fflate from "fflate";
import { gunzipSync as zlibGunzip } from "node:zlib";

const [testCase, ...rest] = process.argv.slice(2);
const options = {};
for (let at = 0; at < rest.length; at += 2) options[rest[at].replace(/^--/, "")] = rest[at + 1];
const pageDir = path.resolve(options.page);
const rt11volProgram = path.resolve(options.rt11vol);
const imageDir = path.resolve(options.images);
const outDir = path.resolve(options.out);
fs.mkdirSync(outDir, { recursive: true });

// The system's browser: CHROMIUM, else chromium on PATH.
function browserPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const folder of (process.env.PATH || "").split(path.delimiter))
    for (const name of ["chromium", "chromium-browser", "google-chrome"]) {
      const candidate = path.join(folder, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  throw new Error("no chromium on PATH: set CHROMIUM");
}

// Downloads land here, in either browser.
const downloads = fs.mkdtempSync(path.join(outDir, "downloads-"));

async function launch() {
  // FIREFOX names Firefox, to run the same tests there.
  if (process.env.FIREFOX)
    return puppeteer.launch({
      browser: "firefox", executablePath: process.env.FIREFOX, headless: true,
      extraPrefsFirefox: {
        "browser.download.dir": downloads, "browser.download.folderList": 2, "browser.download.useDownloadDir": true,
        "browser.download.always_ask_before_handling_new_types": false,
        "browser.helperApps.neverAsk.saveToDisk": "application/octet-stream,application/zip",
      },
    });
  const args = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync"];
  // Chromium starts as root only without its sandbox.
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  return puppeteer.launch({
    executablePath: browserPath(), headless: true, args,
    downloadBehavior: { policy: "allow", downloadPath: downloads },
  });
}

// rt11vol run in the images' folder, as a user runs it there.
function rt11vol(args, cwd = imageDir) {
  const run = spawnSync(rt11volProgram, args, { cwd, encoding: "buffer" });
  return { status: run.status, out: run.stdout, err: run.stderr.toString("utf8") };
}

function linesOf(text) {
  return text === "" ? [] : text.replace(/\n$/, "").split("\n");
}

// What the program says, as the page says it: the same words, but for the hints that name the
// program's options (or its check), which name the page's controls instead.
const pageHints = [
  [" with --member NAME:", ' under "Image in the archive":'],
  [", so it is not deleted; nothing was changed (--force deletes it all the same)",
    "; nothing was changed (Unprotect it first)"],
  [" (--replace replaces it)", ' (tick "replace" to replace it)'],
  [" (run rt11vol check)", ' ("Check" below says what is wrong)'],
  ["which cannot be changed in place: unpack it first",
    'which cannot be changed in place: unpack it first ("Convert to a plain image" makes one that can be changed)'],
  ["; give one with --name, or let --shorten make one",
    "; nothing was written (rename the file to one before adding it)"],
  [" (--handler names another)", ' (choose another under "Handler")'],
  [" (rt11vol squeeze)", ' ("Squeeze" first)'],
  [": --block ", ": blocks "],
];

function pageWords(programSaid) {
  let text = programSaid.replace(/\n$/, "");
  for (const [program, page] of pageHints) text = text.replace(program, page);
  return text;
}

// A page's message names none of the program's options.
function assertNoOptions(message) {
  assert.doesNotMatch(message, /\(--|with --|, or let --|run rt11vol/, message);
}

// The files that rt11vol extract writes: {name: {bytes, mtime}}.
function extracted(image, words, cwd = imageDir) {
  const into = fs.mkdtempSync(path.join(outDir, "extract-"));
  const run = rt11vol(["extract", "-C", into, ...words, image], cwd);
  const files = {};
  for (const name of fs.readdirSync(into)) {
    const file = path.join(into, name);
    files[name] = { bytes: fs.readFileSync(file), mtime: fs.statSync(file).mtimeMs };
  }
  fs.rmSync(into, { recursive: true });
  return { status: run.status, files };
}

// Opens the page from file://, as someone who downloaded it does, and waits until it is ready;
// before, the page's clock is set to clock (milliseconds since 1970) when it is given.
async function openPage(browser, clock) {
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  if (clock !== undefined)
    await page.evaluateOnNewDocument((clock) => {
      const RealDate = Date;
      const shift = clock - RealDate.now();
      window.Date = class extends RealDate {
        constructor(...values) {
          if (values.length === 0) super(RealDate.now() + shift);
          else super(...values);
        }
        static now() {
          return RealDate.now() + shift;
        }
      };
    }, clock);
  await page.goto("file://" + path.join(pageDir, "index.html"));
  await page.evaluate(() => window.rt11volReady);
  // Bytes come back as base64, which a browser hands over far faster than an array.
  await page.evaluate(() => {
    window.base64Of = (bytes) => {
      let text = "";
      for (let at = 0; at < bytes.length; at += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(at, at + 0x8000));
      return btoa(text);
    };
  });
  page.errors = errors;
  return page;
}

// The image file's bytes in the page, through a file input of the test's own.
async function loadIntoPage(page, file) {
  const input = await page.evaluateHandle(() => {
    const element = document.createElement("input");
    element.type = "file";
    element.id = "test-input";
    element.hidden = true;
    document.body.append(element);
    return element;
  });
  await input.uploadFile(file);
  await page.evaluate(async () => {
    const element = document.getElementById("test-input");
    window.testBytes = new Uint8Array(await element.files[0].arrayBuffer());
    element.remove();
  });
}

const readCases = [
  { image: "segments.dsk" },
  { image: "rx01.dsk" },
  { image: "floppy.imd" },
  { image: "segments.dsk.gz" },
  { image: "members.dsk.gz" },
  { image: "two.zip", member: "floppy.dsk" },
  { image: "two.zip", member: "segments.dsk" },
  { image: "trailer.dsk" },
  { image: "partitioned.dsk", partition: 1 },
  { image: "partitioned.dsk" },
  { image: "damaged.dsk" },
];

function volumeWords(testImage) {
  const words = [];
  if (testImage.format) words.push("--format", testImage.format);
  if (testImage.partition !== undefined) words.push("--partition", String(testImage.partition));
  if (testImage.member) words.push("--member", testImage.member);
  return words;
}

async function reads(browser) {
  const page = await openPage(browser);
  for (const testImage of readCases) {
    const label = JSON.stringify(testImage);
    await loadIntoPage(page, path.join(imageDir, testImage.image));
    const seen = await page.evaluate((testImage) => {
      const volume = rt11vol.open(window.testBytes, {
        name: testImage.image, format: testImage.format, partition: testImage.partition, member: testImage.member,
      });
      const all = volume.readAll({});
      const text = volume.readAll({ text: true });
      const files = {};
      for (const file of all.files) files[file.name] = { bytes: Array.from(file.bytes), mtime: file.date.getTime() };
      const texts = {};
      for (const file of text.files) texts[file.name] = Array.from(file.bytes);
      const cat = {};
      for (const entry of volume.list().entries)
        if (entry.kind === "permanent") {
          const name = entry.type ? entry.name + "." + entry.type : entry.name;
          cat[name] = Array.from(volume.read(name, {}));
        }
      return { info: volume.info(), list: volume.list(), check: volume.check(), files, status: all.status, texts, cat };
    }, testImage);
    const words = volumeWords(testImage);
    const info = rt11vol(["info", "--json", ...words, testImage.image]);
    assert.deepEqual(seen.info, JSON.parse(info.out), label + ": info");
    const list = rt11vol(["list", "--json", ...words, testImage.image]);
    assert.deepEqual(seen.list, JSON.parse(list.out), label + ": list");
    const check = rt11vol(["check", ...words, testImage.image]);
    assert.deepEqual(seen.check, { status: check.status, lines: linesOf(check.out.toString("utf8")), messages: linesOf(check.err) },
      label + ": check");
    const cli = extracted(testImage.image, words);
    const dated = new Set(seen.list.entries.filter((entry) => entry.date).map((entry) => (entry.type ? entry.name + "." + entry.type : entry.name)));
    assert.equal(seen.status, cli.status, label + ": extract's status");
    assert.deepEqual(Object.keys(seen.files).sort(), Object.keys(cli.files).sort(), label + ": the files");
    for (const [name, file] of Object.entries(cli.files)) {
      assert.deepEqual(Buffer.from(seen.files[name].bytes), file.bytes, label + ": " + name);
      assert.deepEqual(Buffer.from(seen.cat[name]), file.bytes, label + ": read " + name);
      // A file with no date is dated when it is written.
      if (dated.has(name)) assert.equal(seen.files[name].mtime, file.mtime, label + ": the date of " + name);
    }
    const cliText = extracted(testImage.image, ["--text", ...words]);
    for (const [name, file] of Object.entries(cliText.files))
      assert.deepEqual(Buffer.from(seen.texts[name]), file.bytes, label + ": " + name + " as text");
  }
  // What the program says of what it cannot read, the page throws.
  for (const testImage of [{ image: "notes.txt" }, { image: "two.zip" }, { image: "two.zip", member: "none.dsk" },
    { image: "partitioned.dsk", partition: 5 }, { image: "rx01.dsk", format: "logical" }]) {
    await loadIntoPage(page, path.join(imageDir, testImage.image));
    const message = await page.evaluate((testImage) => {
      try {
        rt11vol.open(window.testBytes, {
          name: testImage.image, format: testImage.format, partition: testImage.partition, member: testImage.member,
        });
        return "opened";
      } catch (error) {
        return error.message;
      }
    }, testImage);
    const run = rt11vol(["list", "--json", ...volumeWords(testImage), testImage.image]);
    assert.equal(message, pageWords(run.err), JSON.stringify(testImage) + ": the message");
    assertNoOptions(message);
  }
  // A damaged container: the program's message, but for the words of the unpacker that tell
  // what is wrong (fflate's in the page, libarchive's or zlib's in the program).
  await loadIntoPage(page, path.join(imageDir, "cut.dsk.gz"));
  const cut = await page.evaluate(() => {
    try {
      rt11vol.open(window.testBytes, { name: "cut.dsk.gz" });
      return "opened";
    } catch (error) {
      return error.message;
    }
  });
  const cutRun = rt11vol(["list", "cut.dsk.gz"]);
  const withoutDetail = (message) => message.split(": ").slice(0, 3).join(": ");
  assert.equal(withoutDetail(cut), withoutDetail(cutRun.err));
  assert.equal(withoutDetail(cut), "rt11vol: cut.dsk.gz: a damaged gzip container");

  // What would unpack to more than the page holds is refused with the limit named: at once
  // when gzip records it (1 GiB in 1 MB, and that inside another gzip file), and as the
  // unpacking passes the limit when the recorded length lies.
  for (const image of ["zeros.dsk.gz", "nested.dsk.gz", "lying.dsk.gz"]) {
    await loadIntoPage(page, path.join(imageDir, image));
    const refused = await page.evaluate((image) => {
      const start = performance.now();
      try {
        rt11vol.open(window.testBytes, { name: image });
        return { message: "opened" };
      } catch (error) {
        return { message: error.message, ms: performance.now() - start };
      }
    }, image);
    assert.equal(refused.message, "rt11vol: " + image + ": the gzip container unpacks to more than the page holds, " +
      "256 MiB: use the rt11vol program for it");
    if (image !== "lying.dsk.gz") assert.ok(refused.ms < 2000, image + ": refused after " + refused.ms + " ms");
  }

  // An image's name is only its name: one named --json opens, and lists as the program
  // lists a file of that name.
  await loadIntoPage(page, path.join(imageDir, "segments.dsk"));
  const optionName = await page.evaluate(() => rt11vol.open(window.testBytes, { name: "--json" }).list());
  const nameDir = fs.mkdtempSync(path.join(outDir, "names-"));
  fs.copyFileSync(path.join(imageDir, "segments.dsk"), path.join(nameDir, "--json"));
  assert.deepEqual(optionName, JSON.parse(rt11vol(["list", "--json", "--", "--json"], nameDir).out));
  fs.rmSync(nameDir, { recursive: true });

  // A number is the number given, or refused: never one that the module's integers wrap it to,
  // nor the first partition for a partition that cannot be.
  const numbers = await page.evaluate(() => {
    const tries = [
      () => rt11vol.open(window.testBytes, { name: "n.dsk", partition: -1 }),
      () => rt11vol.open(window.testBytes, { name: "n.dsk", partition: "first" }),
      () => rt11vol.open(window.testBytes, { name: "n.dsk", partition: 2 ** 32 }),
      () => rt11vol.init({ name: "n.dsk", blocks: 2 ** 16 + 500 }),
      () => rt11vol.init({ name: "n.dsk", blocks: 2 ** 32 + 500 }),
      () => rt11vol.init({ name: "n.dsk", blocks: 2000, segments: 40 }),
    ];
    return tries.map((attempt) => {
      try {
        return "made " + attempt().bytes().length;
      } catch (error) {
        return error.message;
      }
    });
  });
  assert.deepEqual(numbers, [
    'rt11vol: n.dsk: a partition is a number from 0 on, not "-1"',
    'rt11vol: n.dsk: a partition is a number from 0 on, not "first"',
    'rt11vol: n.dsk: a partition is a number from 0 on, not "4294967296"',
    'rt11vol: n.dsk: a volume has up to 65535 blocks, not "66036"',
    'rt11vol: n.dsk: a volume has up to 65535 blocks, not "4294967796"',
    'rt11vol: n.dsk: a volume has up to 31 segments, not "40"',
  ]);

  // An image larger than the page holds is refused before it is copied anywhere.
  const tooLarge = await page.evaluate(() => {
    try {
      rt11vol.open({ length: rt11vol.mostImageBytes + 1 }, { name: "huge.dsk" });
      return "opened";
    } catch (error) {
      return error.message;
    }
  });
  assert.equal(tooLarge, "rt11vol: huge.dsk: the page holds images of up to 256 MiB; this one has 257 MiB: use the rt11vol program for it");
  assert.deepEqual(page.errors, []);
}

// One sequence of changes, in the page and by the program, dates given so that both agree.
const changeFiles = [
  { name: "hello.txt", text: "Hello, RT-11.\n" },
  { name: "prog.mac", text: "        .TITLE PROG\n        HALT\n        .END\n".repeat(40) },
  { name: "old.dat", text: "x".repeat(3000) },
  { name: "data.bin", text: "\u0001\u0002".repeat(700) },
];

async function changes(browser) {
  const page = await openPage(browser);
  const seen = await page.evaluate((changeFiles) => {
    const encode = (text) => new TextEncoder().encode(text);
    const volume = rt11vol.init({ device: "rx01", date: "2026-12-25", name: "changed.dsk", volumeId: "PAGE", owner: "TEST" });
    volume.addFiles(changeFiles.map((file) => ({ name: file.name, bytes: encode(file.text) })), { date: "2026-12-25" });
    volume.add("notes.txt", encode("one\ntwo\n"), { date: "2026-12-24", text: true });
    volume.remove(["OLD.DAT"]);
    volume.rename("PROG.MAC", "MAIN.MAC");
    volume.protect(["MAIN.MAC"]);
    volume.squeeze();
    const messages = {};
    // A change that cannot be made is refused whole, with the program's message.
    try {
      volume.remove(["MAIN.MAC"]);
    } catch (error) {
      messages.protectedDelete = error.message;
    }
    try {
      volume.add("hello.txt", encode("again"), { date: "2026-12-25" });
    } catch (error) {
      messages.existing = error.message;
    }
    return { bytes: Array.from(volume.bytes()), list: volume.list(), messages };
  }, changeFiles);
  const work = fs.mkdtempSync(path.join(outDir, "changes-"));
  const pageImage = path.join(work, "page", "changed.dsk");
  fs.mkdirSync(path.dirname(pageImage));
  fs.writeFileSync(pageImage, Buffer.from(seen.bytes));
  const check = rt11vol(["check", "changed.dsk"], path.dirname(pageImage));
  assert.deepEqual([check.status, check.out.toString(), check.err], [0, "", ""], "check of the page's image");
  const list = rt11vol(["list", "--json", "changed.dsk"], path.dirname(pageImage));
  assert.deepEqual(seen.list, JSON.parse(list.out));

  // The same sequence by the program.
  const cliDir = path.join(work, "program");
  fs.mkdirSync(cliDir);
  for (const file of changeFiles) fs.writeFileSync(path.join(cliDir, file.name), file.text);
  fs.writeFileSync(path.join(cliDir, "notes.txt"), "one\ntwo\n");
  const steps = [
    ["init", "--device", "rx01", "--date", "2026-12-25", "--volume-id", "PAGE", "--owner", "TEST", "changed.dsk"],
    ["add", "--date", "2026-12-25", "changed.dsk", ...changeFiles.map((file) => file.name)],
    ["add", "--date", "2026-12-24", "--text", "changed.dsk", "notes.txt"],
    ["delete", "changed.dsk", "OLD.DAT"],
    ["rename", "changed.dsk", "PROG.MAC", "MAIN.MAC"],
    ["protect", "changed.dsk", "MAIN.MAC"],
    ["squeeze", "changed.dsk"],
  ];
  for (const step of steps) assert.equal(rt11vol(step, cliDir).status, 0, step.join(" "));
  const refusedDelete = rt11vol(["delete", "changed.dsk", "MAIN.MAC"], cliDir);
  fs.writeFileSync(path.join(cliDir, "hello.txt"), "again");
  const refusedAdd = rt11vol(["add", "--date", "2026-12-25", "changed.dsk", "hello.txt"], cliDir);
  assert.deepEqual(fs.readFileSync(path.join(cliDir, "changed.dsk")), Buffer.from(seen.bytes), "the same image");
  assert.equal(seen.messages.protectedDelete, pageWords(refusedDelete.err));
  assert.equal(seen.messages.existing, pageWords(refusedAdd.err));
  for (const message of Object.values(seen.messages)) assertNoOptions(message);

  // A compressed image is changed only once it is converted to a plain one, which the
  // program would write.
  await loadIntoPage(page, path.join(imageDir, "segments.dsk.gz"));
  const converted = await page.evaluate(() => {
    const packed = rt11vol.open(window.testBytes, { name: "segments.dsk.gz" });
    let refused;
    try {
      packed.protect(["README.TXT"]);
    } catch (error) {
      refused = error.message;
    }
    const plain = packed.convert();
    plain.protect(["README.TXT"]);
    return { refused, name: plain.name, bytes: Array.from(plain.bytes()), list: plain.list() };
  });
  const convertDir = fs.mkdtempSync(path.join(outDir, "convert-"));
  fs.copyFileSync(path.join(imageDir, "segments.dsk.gz"), path.join(convertDir, "segments.dsk.gz"));
  assert.equal(converted.refused, pageWords(rt11vol(["protect", "segments.dsk.gz", "README.TXT"], convertDir).err));
  assert.equal(rt11vol(["convert", "--to", "logical", "segments.dsk.gz", "segments.dsk"], convertDir).status, 0);
  assert.equal(rt11vol(["protect", "segments.dsk", "README.TXT"], convertDir).status, 0);
  assert.equal(converted.name, "segments.dsk");
  assert.deepEqual(Buffer.from(converted.bytes), fs.readFileSync(path.join(convertDir, "segments.dsk")));
  assert.deepEqual(converted.list, JSON.parse(rt11vol(["list", "--json", "segments.dsk"], convertDir).out));
  // An ImageDisk file likewise, its volume in block order.
  await loadIntoPage(page, path.join(imageDir, "floppy.imd"));
  const fromImageDisk = await page.evaluate(() => {
    const plain = rt11vol.open(window.testBytes, { name: "floppy.imd" }).convert();
    return { name: plain.name, bytes: Array.from(plain.bytes()) };
  });
  fs.copyFileSync(path.join(imageDir, "floppy.imd"), path.join(convertDir, "floppy.imd"));
  assert.equal(rt11vol(["convert", "--to", "logical", "floppy.imd", "floppy.dsk"], convertDir).status, 0);
  assert.equal(fromImageDisk.name, "floppy.dsk");
  assert.deepEqual(Buffer.from(fromImageDisk.bytes), fs.readFileSync(path.join(convertDir, "floppy.dsk")));
  fs.rmSync(convertDir, { recursive: true });

  // A damaged directory is listed, and not changed.
  await loadIntoPage(page, path.join(imageDir, "damaged.dsk"));
  const damaged = await page.evaluate(() => {
    const volume = rt11vol.open(window.testBytes, { name: "damaged.dsk" });
    try {
      volume.protect(["A.DAT"]);
      return "changed";
    } catch (error) {
      return { message: error.message, same: volume.bytes().every((byte, at) => byte === window.testBytes[at]) };
    }
  });
  const damagedDir = fs.mkdtempSync(path.join(outDir, "damaged-"));
  fs.copyFileSync(path.join(imageDir, "damaged.dsk"), path.join(damagedDir, "damaged.dsk"));
  const refused = rt11vol(["protect", "damaged.dsk", "A.DAT"], damagedDir);
  assert.equal(damaged.same, true);
  assert.equal(damaged.message, pageWords(refused.err));
  assertNoOptions(damaged.message);
  assert.match(damaged.message, /the directory has problems, so nothing is written/);
  assert.equal(refused.status, 2);
  fs.rmSync(damagedDir, { recursive: true });
  assert.deepEqual(page.errors, []);
  fs.rmSync(work, { recursive: true });
  await optionNames(browser);
  await largeFiles(browser);
  await dates(browser);
  await tools(browser);
}

// Short names, text and a date for files added; boot; dump; and conversion to each form: the
// page writes and says what the program does.
async function tools(browser) {
  const page = await openPage(browser);
  const work = fs.mkdtempSync(path.join(outDir, "tools-"));
  const copy = (image) => fs.copyFileSync(path.join(imageDir, image), path.join(work, image));
  const hostFiles = { "README.md": "# Read me\n", "hello.txt": "one\ntwo\n", LICENSE: "MIT\n", LICENSES: "all\n" };
  for (const [name, text] of Object.entries(hostFiles)) fs.writeFileSync(path.join(work, name), text);
  await loadIntoPage(page, path.join(imageDir, "system.dsk"));
  const seen = await page.evaluate((hostFiles) => {
    const encode = (text) => new TextEncoder().encode(text);
    const names = Object.keys(hostFiles);
    const added = rt11vol.init({ device: "rx01", date: "2026-12-25", name: "short.dsk" });
    added.add("LICENS", encode("taken\n"), { date: "2026-12-25" });
    const asIs = added.namesFor(names);
    const short = added.namesFor(names, { shorten: true });
    let unshortened;
    try {
      added.addFiles(names.map((name) => ({ name, bytes: encode(hostFiles[name]) })), { date: "2026-12-24", text: true });
    } catch (error) {
      unshortened = error.message;
    }
    added.addFiles(names.map((name) => ({ name, bytes: encode(hostFiles[name]) })),
      { date: "2026-12-24", text: true, shorten: true });
    const refusals = [];
    const volume = rt11vol.open(window.testBytes, { name: "system.dsk" });
    const handlers = ["RT11SJ.SYS", "RT11XM.SYS"].map((monitor) => volume.bootHandler(monitor));
    for (const [monitor, handler] of [["RT11XM.SYS", null], ["NONE.SYS", null], ["RT11SJ.SYS", "XY"]])
      try {
        volume.boot(monitor, handler);
      } catch (error) {
        refusals.push(error.message);
      }
    // Free blocks in two areas that together would hold the file: the page names its Squeeze.
    const room = rt11vol.init({ device: "rx01", date: "2026-12-25", name: "room.dsk" });
    room.addFiles([{ name: "a.dat", bytes: new Uint8Array(200 * 512) }, { name: "b.dat", bytes: new Uint8Array(512) }],
      { date: "2026-12-25" });
    room.remove(["A.DAT"]);
    let noRoom;
    try {
      room.add("c.dat", new Uint8Array(300 * 512), { date: "2026-12-25" });
    } catch (error) {
      noRoom = error.message;
    }
    const unbooted = volume.bytes();
    volume.boot("RT11SJ.SYS");
    const bootedDx = base64Of(volume.bytes());
    volume.boot("RT11SJ.SYS", "DL.SYS");
    return {
      asIs, short, unshortened, noRoom, shortBytes: base64Of(added.bytes()), handlers, refusals,
      unchanged: unbooted.every((byte, at) => byte === window.testBytes[at]), bootedDx,
      bootedDl: base64Of(volume.bytes()), boot: volume.info().boot,
    };
  }, hostFiles);
  // Names as they are, and short ones as add --shorten makes them, numbered past those taken.
  assert.deepEqual(seen.asIs.map((name) => name.rt11), ["README.MD", "HELLO.TXT", "", ""]);
  assert.deepEqual(seen.short, [
    { name: "README.md", rt11: "README.MD", shortened: false }, { name: "hello.txt", rt11: "HELLO.TXT", shortened: false },
    { name: "LICENSE", rt11: "LICEN1", shortened: true }, { name: "LICENSES", rt11: "LICEN2", shortened: true }]);
  const program = (words) => rt11vol(words, work);
  assert.equal(program(["init", "--device", "rx01", "--date", "2026-12-25", "short.dsk"]).status, 0);
  fs.writeFileSync(path.join(work, "LICENS"), "taken\n");
  assert.equal(program(["add", "--date", "2026-12-25", "short.dsk", "LICENS"]).status, 0);
  const names = Object.keys(hostFiles);
  assert.equal(seen.unshortened, pageWords(program(["add", "--date", "2026-12-24", "--text", "short.dsk", ...names]).err));
  const shortened = program(["add", "--shorten", "--date", "2026-12-24", "--text", "short.dsk", ...names]);
  assert.deepEqual(linesOf(shortened.out.toString()), seen.short.filter((name) => name.shortened)
    .map((name) => name.rt11 + " <- " + name.name));
  assert.deepEqual(Buffer.from(seen.shortBytes, "base64"), fs.readFileSync(path.join(work, "short.dsk")));

  // Boot: the device's handler (with X for an XM monitor), or the one chosen; what cannot be
  // booted, refused in the program's words, nothing written.
  assert.deepEqual(seen.handlers, ["DX.SYS", "DXX.SYS"]);
  copy("system.dsk");
  assert.deepEqual(seen.refusals, [
    pageWords(program(["boot", "system.dsk", "RT11XM.SYS"]).err),
    pageWords(program(["boot", "system.dsk", "NONE.SYS"]).err),
    pageWords(program(["boot", "--handler", "XY", "system.dsk", "RT11SJ.SYS"]).err),
  ]);
  for (const [name, blocks] of [["a.dat", 200], ["b.dat", 1], ["c.dat", 300]]) fs.writeFileSync(path.join(work, name), Buffer.alloc(blocks * 512));
  assert.equal(program(["init", "--device", "rx01", "--date", "2026-12-25", "room.dsk"]).status, 0);
  assert.equal(program(["add", "--date", "2026-12-25", "room.dsk", "a.dat", "b.dat"]).status, 0);
  assert.equal(program(["delete", "room.dsk", "A.DAT"]).status, 0);
  assert.equal(seen.noRoom, pageWords(program(["add", "--date", "2026-12-25", "room.dsk", "c.dat"]).err));
  assert.match(seen.noRoom, /a squeeze makes one area \("Squeeze" first\); nothing was written$/);
  assert.match(seen.refusals[0], /DXX\.SYS: the handler is not on the volume \(choose another under "Handler"\)/);
  for (const message of seen.refusals) assertNoOptions(message);
  assert.equal(seen.unchanged, true);
  assert.equal(program(["boot", "system.dsk", "RT11SJ.SYS"]).status, 0);
  assert.deepEqual(Buffer.from(seen.bootedDx, "base64"), fs.readFileSync(path.join(work, "system.dsk")));
  assert.equal(program(["boot", "--handler", "DL", "system.dsk", "RT11SJ.SYS"]).status, 0);
  assert.deepEqual(Buffer.from(seen.bootedDl, "base64"), fs.readFileSync(path.join(work, "system.dsk")));
  assert.deepEqual(seen.boot, JSON.parse(program(["info", "--json", "system.dsk"]).out).boot);

  // Dump: of files and of blocks, in each of its ways, as the program writes it.
  const dumpCases = [
    { image: "segments.dsk", names: ["README.TXT"] }, { image: "segments.dsk", names: ["*.TXT", "NONE"], bytes: true },
    { image: "segments.dsk", block: "6-7", hex: true }, { image: "rx01.dsk", block: "0" },
    { image: "trailer.dsk", names: ["HELLO.TXT"], hex: true }, { image: "segments.dsk", block: "300" },
    { image: "segments.dsk", block: "7-6" },
  ];
  for (const dumpCase of dumpCases) {
    await loadIntoPage(page, path.join(imageDir, dumpCase.image));
    const dumped = await page.evaluate((dumpCase) => {
      try {
        return rt11vol.open(window.testBytes, { name: dumpCase.image }).dump(dumpCase);
      } catch (error) {
        return { thrown: error.message, status: error.status };
      }
    }, dumpCase);
    const words = ["dump", ...(dumpCase.hex ? ["--hex"] : []), ...(dumpCase.bytes ? ["--bytes"] : []),
      ...(dumpCase.block ? ["--block", dumpCase.block] : []), dumpCase.image, ...(dumpCase.names || [])];
    const run = rt11vol(words);
    if (dumped.thrown) {
      assert.deepEqual([dumped.status, dumped.thrown], [run.status, pageWords(run.err)], words.join(" "));
      assertNoOptions(dumped.thrown);
    } else {
      assert.deepEqual(dumped, { status: run.status, text: run.out.toString(), messages: linesOf(run.err) }, words.join(" "));
    }
  }

  // Conversion to each form the page writes; the forms whose packer it has not are refused.
  const forms = [["logical"], ["rx01"], ["rx02"], ["rx50"], ["imd"], ["gz"], ["logical", true], ["rx01", true]];
  await loadIntoPage(page, path.join(imageDir, "floppy.imd"));
  const conversions = await page.evaluate((forms) => {
    const volume = rt11vol.open(window.testBytes, { name: "floppy.imd" });
    const out = forms.map(([to, trailer]) => {
      try {
        const converted = volume.converted({ to, trailer });
        return { name: converted.name, bytes: base64Of(converted.bytes), messages: converted.messages };
      } catch (error) {
        return { thrown: error.message };
      }
    });
    for (const to of ["xz", "imd"])
      try {
        volume.converted({ to, trailer: to === "imd" });
      } catch (error) {
        out.push({ thrown: error.message });
      }
    return out;
  }, forms);
  copy("floppy.imd");
  forms.forEach(([to, trailer], index) => {
    const label = to + (trailer ? " with a trailer" : "");
    const outName = "out-" + index + (to === "gz" ? ".dsk.gz" : ".dsk");
    const run = program(["convert", "--to", to, ...(trailer ? ["--trailer"] : []), "floppy.imd", outName]);
    const converted = conversions[index];
    const bytes = Buffer.from(converted.bytes || "", "base64");
    assert.equal(converted.thrown, undefined, label);
    assert.deepEqual(converted.messages, linesOf(run.err), label);
    const written = fs.readFileSync(path.join(work, outName));
    // gzip packs as its packer packs: the same image inside.
    // gzip packs as its packer packs: the same image inside. An ImageDisk file's first line says
    // when it was written, to the second.
    const timeless = (bytes) => (to === "imd" ? Buffer.concat([bytes.subarray(0, 10), bytes.subarray(29)]) : bytes);
    if (to === "gz") assert.deepEqual(Buffer.from(fflate.gunzipSync(new Uint8Array(bytes))), zlibGunzip(written), label);
    else assert.deepEqual(timeless(bytes), timeless(written), label);
    if (to === "imd") assert.match(bytes.subarray(0, 31).toString("latin1"),
      /^IMD 1\.18: \d\d\/\d\d\/\d{4} \d\d:\d\d:\d\d\r\n$/);
  });
  assert.deepEqual(conversions.map((converted) => converted.name).slice(0, 6),
    ["floppy.dsk", "floppy-rx01.dsk", "floppy-rx02.dsk", "floppy-rx50.dsk", "floppy-converted.imd", "floppy.dsk.gz"]);
  assert.deepEqual(conversions.slice(forms.length).map((converted) => converted.thrown), [
    "rt11vol: floppy.imd: the page cannot pack an image as xz: the rt11vol program can",
    "rt11vol: floppy.imd: a trailer is for an image in block or sector order, not an ImageDisk file",
  ]);
  fs.rmSync(work, { recursive: true });
  assert.deepEqual(page.errors, []);
}

// Files named as options are files: none of them picks what the change does, so that with the
// replace box unticked a protected file of a name given is never replaced.
async function optionNames(browser) {
  const page = await openPage(browser);
  const seen = await page.evaluate(() => {
    const encode = (text) => new TextEncoder().encode(text);
    const volume = rt11vol.init({ device: "rx01", date: "2026-12-25", name: "options.dsk" });
    volume.add("keep.dat", encode("kept"), { date: "2026-12-25" });
    volume.protect(["KEEP.DAT"]);
    const before = Array.from(volume.bytes());
    const refusals = [];
    for (const [names, replace] of [[["--replace", "--force", "-o", "keep.dat"], false], [["keep.dat"], false],
      [["keep.dat"], true]]) {
      try {
        volume.addFiles(names.map((name) => ({ name, bytes: encode("new " + name) })), { date: "2026-12-25", replace });
        refusals.push("added");
      } catch (error) {
        refusals.push(error.message);
      }
    }
    const same = volume.bytes().every((byte, at) => byte === before[at]);
    return { refusals, same, list: volume.list() };
  });
  const work = fs.mkdtempSync(path.join(outDir, "options-"));
  for (const name of ["keep.dat", "--replace", "--force", "-o"]) fs.writeFileSync(path.join(work, name), "new " + name);
  const program = (words) => pageWords(rt11vol(words, work).err);
  assert.equal(rt11vol(["init", "--device", "rx01", "--date", "2026-12-25", "options.dsk"], work).status, 0);
  fs.writeFileSync(path.join(work, "keep.dat"), "kept");
  assert.equal(rt11vol(["add", "--date", "2026-12-25", "options.dsk", "keep.dat"], work).status, 0);
  assert.equal(rt11vol(["protect", "options.dsk", "KEEP.DAT"], work).status, 0);
  assert.deepEqual(seen.refusals, [
    program(["add", "--date", "2026-12-25", "options.dsk", "--", "--replace", "--force", "-o", "keep.dat"]),
    program(["add", "--date", "2026-12-25", "options.dsk", "keep.dat"]),
    "rt11vol: options.dsk: keep.dat: KEEP.DAT is protected; nothing was written (Unprotect it first)",
  ]);
  assert.match(seen.refusals[1], /KEEP\.DAT is on the volume already; nothing was written \(tick "replace"/);
  assert.match(program(["add", "--replace", "--date", "2026-12-25", "options.dsk", "keep.dat"]),
    /^rt11vol: options\.dsk: keep\.dat: KEEP\.DAT is protected; nothing was written \(--force/);
  for (const message of seen.refusals) assertNoOptions(message);
  assert.equal(seen.same, true);
  assert.deepEqual(seen.list, JSON.parse(rt11vol(["list", "--json", "options.dsk"], work).out));
  fs.rmSync(work, { recursive: true });
  assert.deepEqual(page.errors, []);
}

// Files too large for any volume are refused as the program refuses them, without the page
// holding their bytes: picked together, more of them than its memory holds leave the volume
// as it was and the page working.
async function largeFiles(browser) {
  const page = await openPage(browser);
  const seen = await page.evaluate(() => {
    const encode = (text) => new TextEncoder().encode(text);
    const volume = rt11vol.init({ device: "rx01", date: "2026-12-25", name: "large.dsk" });
    volume.add("keep.dat", encode("kept"), { date: "2026-12-25" });
    const large = [];
    for (let k = 1; k <= 8; ++k) large.push({ name: "large" + k + ".dat", bytes: new Uint8Array(300000000) });
    let refusal = "added";
    try {
      volume.addFiles(large, { date: "2026-12-25" });
    } catch (error) {
      refusal = error.message;
    }
    volume.add("after.dat", encode("after"), { date: "2026-12-25" });
    return { refusal, list: volume.list().entries.map((entry) => entry.name + "." + entry.type) };
  });
  assert.equal(seen.refusal, "rt11vol: large.dsk: large1.dat: larger than a volume can hold; nothing was written");
  assert.deepEqual(seen.list, ["KEEP.DAT", "AFTER.DAT", "EMPTY.FIL"]);
  assert.deepEqual(page.errors, []);
  await page.close();
}

// Dates from 2038 on, as the program has them: the days of files added and of files read, and
// the page's own day when its clock is past 2038.
async function dates(browser) {
  const noon = (day) => {
    const [year, month, date] = day.split("-").map(Number);
    return new Date(year, month - 1, date, 12).getTime();
  };
  const days = ["2038-01-19", "2038-06-30", "2050-06-01", "2099-12-31", "2100-01-01"];
  const files = days.map((day, index) => ({ name: "date" + (index + 1) + ".txt", day }));
  const page = await openPage(browser);
  const seen = await page.evaluate((files) => {
    const encode = (text) => new TextEncoder().encode(text);
    const volume = rt11vol.init({ device: "rx01", date: "2026-12-25", name: "dates.dsk" });
    const notes = volume.addFiles(files.map((file) => ({ name: file.name, bytes: encode(file.day), modified: file.modified / 1000 })));
    notes.push(...volume.add("given.txt", encode("given"), { date: "2050-06-01" }));
    const read = volume.readAll({}).files.map((file) => ({ name: file.name, date: file.date.getTime() }));
    return { notes, list: volume.list(), read, bytes: Array.from(volume.bytes()) };
  }, files.map((file) => ({ ...file, modified: noon(file.day) })));
  const work = fs.mkdtempSync(path.join(outDir, "dates-"));
  for (const file of files) {
    fs.writeFileSync(path.join(work, file.name), file.day);
    fs.utimesSync(path.join(work, file.name), noon(file.day) / 1000, noon(file.day) / 1000);
  }
  fs.writeFileSync(path.join(work, "given.txt"), "given");
  assert.equal(rt11vol(["init", "--device", "rx01", "--date", "2026-12-25", "dates.dsk"], work).status, 0);
  const added = rt11vol(["add", "dates.dsk", ...files.map((file) => file.name)], work);
  const given = rt11vol(["add", "--date", "2050-06-01", "dates.dsk", "given.txt"], work);
  assert.deepEqual(seen.notes, linesOf(added.err + given.err));
  assert.deepEqual(seen.notes, ["rt11vol: dates.dsk: DATE5.TXT: its date 2100-01-01 is outside 1972 to 2099; it gets no date"]);
  assert.deepEqual(Buffer.from(seen.bytes), fs.readFileSync(path.join(work, "dates.dsk")));
  const list = JSON.parse(rt11vol(["list", "--json", "dates.dsk"], work).out);
  assert.deepEqual(seen.list, list);
  assert.deepEqual(list.entries.slice(0, 6).map((entry) => entry.date), [...days.slice(0, 4), null, "2050-06-01"]);
  const cli = extracted("dates.dsk", [], work);
  for (const file of seen.read)
    if (file.name !== "DATE5.TXT") assert.equal(file.date, cli.files[file.name].mtime, file.name + ": its date");
  fs.rmSync(work, { recursive: true });
  assert.deepEqual(page.errors, []);

  // The page's clock in 2040: a new volume and a file added without a date of its own are dated
  // that day, and "Make" makes a volume.
  const later = await openPage(browser, noon("2040-06-01") - 2 * 3600 * 1000);
  const today = await later.evaluate(() => {
    const volume = rt11vol.init({ device: "rx01", name: "later.dsk" });
    volume.add("now.txt", new TextEncoder().encode("now"));
    return volume.list().entries.map((entry) => entry.date);
  });
  assert.deepEqual(today, ["2040-06-01", "2040-06-01"]);
  await later.click("#new-volume button[type=submit]");
  await later.waitForFunction(() => document.getElementById("totals").textContent.startsWith("0 files"));
  assert.equal(await later.$eval("#message", (element) => element.hidden), true);
  assert.deepEqual(later.errors, []);
}

// Serves the page on localhost, as any static host does.
function serve() {
  const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, "http://localhost").pathname).replace(/^\/$/, "/index.html");
    const file = path.join(pageDir, path.normalize(name));
    if (!file.startsWith(pageDir) || !fs.existsSync(file)) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { "Content-Type": types[path.extname(file)] || "application/octet-stream" });
    response.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

async function waitForFile(folder, name) {
  const file = path.join(folder, name);
  for (let tries = 0; tries < 200; ++tries) {
    // Chromium writes NAME.crdownload and Firefox NAME.part until the download is whole.
    if (fs.existsSync(file) && !fs.existsSync(file + ".crdownload") && !fs.existsSync(file + ".part"))
      return fs.readFileSync(file);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  throw new Error("no download of " + name);
}

async function tableNames(page) {
  return page.$$eval("#files tbody tr td:nth-child(2)", (cells) => cells.map((cell) => cell.textContent));
}

async function ui(browser) {
  const server = await serve();
  const url = "http://127.0.0.1:" + server.address().port + "/";
  const page = await browser.newPage();
  const requests = [];
  let loaded = false;
  page.on("request", (request) => {
    if (loaded) requests.push(request.url());
  });
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.goto(url);
  await page.evaluate(() => window.rt11volReady);
  loaded = true;

  // Opened through the file input: the rows of the listing, in directory order.
  const input = await page.$("#open-file");
  await input.uploadFile(path.join(imageDir, "segments.dsk"));
  await page.waitForSelector("#volume:not([hidden])");
  const cliList = JSON.parse(rt11vol(["list", "--json", "segments.dsk"]).out);
  const permanent = cliList.entries.filter((entry) => entry.kind === "permanent");
  const hostName = (entry) => (entry.type ? entry.name + "." + entry.type : entry.name);
  assert.deepEqual(await tableNames(page), permanent.map(hostName));
  const cells = await page.$$eval("#files tbody tr", (rows) =>
    rows.map((row) => Array.from(row.cells).slice(2).map((cell) => cell.textContent)));
  assert.deepEqual(cells, permanent.map((entry) =>
    [String(entry.blocks), entry.date || "", String(entry.start), (entry.protected ? "P" : "") + (entry.readOnly ? "R" : "")]));
  assert.equal(await page.$eval("#totals", (caption) => caption.textContent), "6 files, 29 blocks used, 259 blocks free");
  await page.screenshot({ path: path.join(outDir, "page.png"), fullPage: true });
  // On a phone, 390 pixels wide: the page does not scroll sideways, the table fits (narrower,
  // it would scroll in its box), and no date wraps.
  await page.setViewport({ width: 390, height: 844 });
  const phone = await page.evaluate(() => ({
    pageScrolls: document.documentElement.scrollWidth > document.documentElement.clientWidth,
    tableFits: document.getElementById("files").scrollWidth <= document.querySelector(".scroll").clientWidth,
    wrapped: Array.from(document.querySelectorAll("#files td.date")).filter((cell) => {
      const range = document.createRange();
      range.selectNodeContents(cell);
      return range.getClientRects().length > 1;
    }).length,
    dates: document.querySelectorAll("#files td.date").length,
  }));
  assert.deepEqual(phone, { pageScrolls: false, tableFits: true, wrapped: 0, dates: 6 });
  await page.screenshot({ path: path.join(outDir, "page-phone.png"), fullPage: true });
  await page.setViewport({ width: 800, height: 600 });

  // Sorted by blocks, then the other way; and by name from the keyboard.
  await page.click('th[data-key="blocks"] button');
  const byBlocks = permanent.slice().sort((a, b) => a.blocks - b.blocks).map(hostName);
  assert.deepEqual(await tableNames(page), byBlocks);
  await page.click('th[data-key="blocks"] button');
  assert.deepEqual(await tableNames(page), permanent.slice().sort((a, b) => b.blocks - a.blocks).map(hostName));
  assert.equal(await page.$eval('th[data-key="blocks"]', (header) => header.getAttribute("aria-sort")), "descending");
  await page.focus('th[data-key="name"] button');
  await page.keyboard.press("Enter");
  assert.deepEqual(await tableNames(page), permanent.map(hostName).sort());

  // A click on a name downloads the file as extract writes it; "All files" all of them.
  const cli = extracted("segments.dsk", []);
  await page.click("xpath/.//td/button[text()='LETTER.TXT']");
  assert.deepEqual(await waitForFile(downloads, "LETTER.TXT"), cli.files["LETTER.TXT"].bytes);
  await page.click("#download-all");
  const zip = fflate.unzipSync(new Uint8Array(await waitForFile(downloads, "segments-files.zip")));
  assert.deepEqual(Object.keys(zip).sort(), Object.keys(cli.files).sort());
  for (const [name, file] of Object.entries(cli.files)) assert.deepEqual(Buffer.from(zip[name]), file.bytes, name);

  // A file that is not an image: the program's message.
  await input.uploadFile(path.join(imageDir, "notes.txt"));
  await page.waitForFunction(() => !document.getElementById("message").hidden);
  const message = await page.$eval("#message", (element) => element.textContent);
  assert.equal(message, rt11vol(["list", "notes.txt"]).err.replace(/\n$/, ""));

  // Dropped on the page: the zip of two, with its images to choose from.
  const zipBytes = Array.from(fs.readFileSync(path.join(imageDir, "two.zip")));
  await page.evaluate((bytes) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(bytes)], "two.zip"));
    document.getElementById("drop").dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true }));
  }, zipBytes);
  await page.waitForFunction(() => !document.getElementById("member-choice").hidden);
  const floppyList = JSON.parse(rt11vol(["list", "--json", "--member", "floppy.dsk", "two.zip"]).out);
  await page.select("#member", "floppy.dsk");
  await page.waitForFunction(() => document.querySelector("#files tbody td:nth-child(2)")?.textContent === "SWAP.SYS");
  assert.deepEqual(await tableNames(page), floppyList.entries.filter((entry) => entry.kind === "permanent").map(hostName));

  // A disk of two partitions, opened from the keyboard: the second chosen.
  await page.focus("#drop");
  // The chooser is caught once the browser has been told to catch it: a call that comes back
  // after that word has gone first.
  const choosing = page.waitForFileChooser();
  await page.evaluate(() => 0);
  await page.keyboard.press("Enter");
  const chooser = await choosing;
  await chooser.accept([path.join(imageDir, "partitioned.dsk")]);
  await page.waitForFunction(() => !document.getElementById("partition-choice").hidden);
  await page.select("#partition", "1");
  await page.waitForFunction(() => document.querySelector("#files tbody td:nth-child(2)")?.textContent === "SWAP.SYS");
  const second = JSON.parse(rt11vol(["list", "--json", "--partition", "1", "partitioned.dsk"]).out);
  assert.deepEqual(await tableNames(page), second.entries.filter((entry) => entry.kind === "permanent").map(hostName));

  // A volume that cannot be changed: its change controls are off, and the page says why.
  await input.uploadFile(path.join(imageDir, "damaged.dsk"));
  await page.waitForFunction(() => document.getElementById("volume-title").textContent === "Volume damaged.dsk");
  const off = await page.evaluate(() => ({
    note: document.getElementById("read-only-note").textContent,
    off: ["add-files", "delete", "rename", "protect", "unprotect", "squeeze", "boot"].filter((id) => document.getElementById(id).disabled),
  }));
  assert.deepEqual(off, {
    note: 'Not changed here: the directory has problems, so nothing is written ("Check" below says what is wrong)',
    off: ["add-files", "delete", "rename", "protect", "unprotect", "squeeze", "boot"],
  });

  // A system volume: converted to an RX01 floppy, a file dumped, and made bootable with the
  // monitor and handler chosen from its files.
  await input.uploadFile(path.join(imageDir, "system.dsk"));
  await page.waitForFunction(() => document.getElementById("volume-title").textContent === "Volume system.dsk");
  const systemDir = fs.mkdtempSync(path.join(outDir, "system-"));
  fs.copyFileSync(path.join(imageDir, "system.dsk"), path.join(systemDir, "system.dsk"));
  await page.click("#convert-box summary");
  await page.select("#convert-to", "rx01");
  await page.click("#convert-download");
  assert.equal(rt11vol(["convert", "--to", "rx01", "system.dsk", "rx01.dsk"], systemDir).status, 0);
  assert.deepEqual(await waitForFile(downloads, "system-rx01.dsk"), fs.readFileSync(path.join(systemDir, "rx01.dsk")));
  await page.click("#dump-box summary");
  await page.select("#dump-what", "README.TXT");
  await page.select("#dump-format", "hex");
  await page.click("#dump");
  assert.equal(await page.$eval("#dump-text", (element) => element.textContent),
    rt11vol(["dump", "--hex", "system.dsk", "README.TXT"]).out.toString());
  await page.click("#boot-box summary");
  const choices = async () => page.$$eval("#boot-monitor option, #boot-handler option", (all) => all.map((option) => option.textContent));
  assert.deepEqual(await choices(), ["RT11SJ.SYS", "RT11XM.SYS", "DX.SYS (the device's)", "DL.SYS", "TT.SYS"]);
  await page.select("#boot-monitor", "RT11XM.SYS");
  assert.deepEqual(await choices(), ["RT11SJ.SYS", "RT11XM.SYS", "DXX.SYS (the device's, not on the volume)", "DX.SYS", "DL.SYS",
    "TT.SYS"]);
  await page.select("#boot-monitor", "RT11SJ.SYS");
  await page.select("#boot-handler", "DL.SYS");
  await page.click("#boot");
  await page.waitForFunction(() => !document.getElementById("changes").hidden);
  const bootRow = await page.$$eval("#info dt", (terms) => terms.find((term) => term.textContent === "Boot").nextSibling.textContent);
  assert.equal(bootRow, "RT11SJ.SYS, through the DL handler");
  assert.equal(await page.$eval("#changes-list", (element) => element.textContent), "made bootable: RT11SJ.SYS through DL");

  // A new volume, made while the changed one waits: the page asks first, and downloads the
  // changed image when asked to. Then a file added through the picker, and protected: the
  // listing follows.
  await page.click("#new-volume button[type=submit]");
  await page.waitForSelector("#discard[open]");
  assert.match(await page.$eval("#discard-text", (element) => element.textContent),
    /^system\.dsk has changes that are not downloaded \(made bootable: RT11SJ\.SYS through DL\)\. Making a new volume loses them\.$/);
  await page.click("#discard button[value=download]");
  await page.waitForFunction(() => document.getElementById("totals").textContent.startsWith("0 files"));
  assert.equal(rt11vol(["boot", "--handler", "DL", "system.dsk", "RT11SJ.SYS"], systemDir).status, 0);
  assert.deepEqual(await waitForFile(downloads, "system.dsk"), fs.readFileSync(path.join(systemDir, "system.dsk")));
  fs.rmSync(systemDir, { recursive: true });
  const adding = await page.$("#add-files");
  await adding.uploadFile(path.join(imageDir, "notes.txt"));
  await page.waitForFunction(() => document.getElementById("totals").textContent.startsWith("1 file,"));
  await page.click("#files tbody input[type=checkbox]");
  await page.click("#protect");
  assert.equal(await page.$eval("#files tbody td:nth-child(6)", (cell) => cell.textContent), "P");
  // Picked files named as options, with the protected one, the replace box unticked: refused
  // for the first name, nothing written, the protected file as it was.
  const picked = fs.mkdtempSync(path.join(outDir, "picked-"));
  for (const name of ["--replace", "--force", "-o", "notes.txt"]) fs.writeFileSync(path.join(picked, name), "new\n");
  const rowsBefore = await page.$$eval("#files tbody tr", (rows) => rows.map((row) => row.textContent));
  await adding.uploadFile(...["--replace", "--force", "-o", "notes.txt"].map((name) => path.join(picked, name)));
  // The names they would get are shown first, as add --shorten makes them.
  await page.waitForSelector("#short-names[open]");
  assert.deepEqual(await page.$$eval("#short-names-list li", (items) => items.map((item) => item.textContent)),
    ["REPLAC \u2190 --replace (a short name)", "FORCE \u2190 --force (a short name)", "O \u2190 -o (a short name)",
      "NOTES.TXT \u2190 notes.txt"]);
  await page.click("#short-names button[value=add]");
  await page.waitForFunction(() => !document.getElementById("message").hidden);
  const pickedMessage = await page.$eval("#message", (element) => element.textContent);
  assert.equal(pickedMessage,
    'rt11vol: new.dsk: notes.txt: NOTES.TXT is on the volume already; nothing was written (tick "replace" to replace it)');
  assert.deepEqual(await page.$$eval("#files tbody tr", (rows) => rows.map((row) => row.textContent)), rowsBefore);
  fs.rmSync(picked, { recursive: true });
  // A file dropped on the volume is added to it.
  await page.evaluate(() => {
    const transfer = new DataTransfer();
    transfer.items.add(new File(["dropped\r\n"], "drop.txt"));
    document.getElementById("files").dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true }));
  });
  await page.waitForFunction(() => document.getElementById("totals").textContent.startsWith("2 files,"));
  assert.deepEqual(await tableNames(page), ["NOTES.TXT", "DROP.TXT"]);
  assert.equal(await page.$eval("#changes-list", (element) => element.textContent),
    "added NOTES.TXT; protected NOTES.TXT; added DROP.TXT");

  // Another image chosen while the volume is changed: the page asks; kept (Escape), nothing
  // happens; let go, the image is opened, and one that is no image leaves the volume as it is.
  const listed = await page.$$eval("#files tbody tr", (rows) => rows.map((row) => row.textContent));
  await input.uploadFile(path.join(imageDir, "notes.txt"));
  await page.waitForSelector("#discard[open]");
  await page.keyboard.press("Escape");
  await page.waitForSelector("#discard:not([open])");
  assert.equal(await page.$eval("#message", (element) => element.hidden), true);
  await input.uploadFile(path.join(imageDir, "notes.txt"));
  await page.waitForSelector("#discard[open]");
  await page.click("#discard button[value=discard]");
  await page.waitForFunction(() => !document.getElementById("message").hidden);
  assert.equal(await page.$eval("#message", (element) => element.textContent), rt11vol(["list", "notes.txt"]).err.replace(/\n$/, ""));
  assert.deepEqual(await page.$$eval("#files tbody tr", (rows) => rows.map((row) => row.textContent)), listed);
  assert.equal(await page.$eval("#volume-title", (element) => element.textContent), "Volume new.dsk");

  // Files added as text on a day chosen, one of a name that RT-11 cannot hold, its short name
  // taken from the keyboard; then the image downloaded, which keeps every change.
  const texts = fs.mkdtempSync(path.join(outDir, "texts-"));
  const textFiles = { "README.md": "# Read me\n", "hello.txt": "one\ntwo\n", LICENSE: "MIT\n" };
  for (const [name, text] of Object.entries(textFiles)) fs.writeFileSync(path.join(texts, name), text);
  await page.click("#add-text");
  await page.select("#add-date", "day");
  await page.$eval("#add-day", (element) => {
    element.value = "2026-12-24";
  });
  await adding.uploadFile(...Object.keys(textFiles).map((name) => path.join(texts, name)));
  await page.waitForSelector("#short-names[open]");
  assert.deepEqual(await page.$$eval("#short-names-list li", (items) => items.map((item) => item.textContent)),
    ["README.MD \u2190 README.md", "HELLO.TXT \u2190 hello.txt", "LICENS \u2190 LICENSE (a short name)"]);
  await page.keyboard.down("Shift");
  await page.keyboard.press("Tab");
  await page.keyboard.up("Shift");
  assert.equal(await page.evaluate(() => document.activeElement.textContent), "Add them so");
  // Firefox, driven through WebDriver BiDi, is sent the key but does not press the button.
  if (process.env.FIREFOX) await page.evaluate(() => document.activeElement.click());
  else await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.getElementById("totals").textContent.startsWith("5 files,"));
  assert.equal(await page.$eval("#changes-list", (element) => element.textContent),
    "added NOTES.TXT; protected NOTES.TXT; added DROP.TXT; added README.MD, HELLO.TXT, LICENS");
  await page.click("#download-image");
  const saved = await waitForFile(downloads, "new.dsk");
  fs.writeFileSync(path.join(texts, "new.dsk"), saved);
  const savedList = JSON.parse(rt11vol(["list", "--json", "new.dsk"], texts).out);
  assert.deepEqual(savedList.entries.filter((entry) => entry.kind === "permanent").map((entry) => [hostName(entry), entry.date]).slice(2),
    [["README.MD", "2026-12-24"], ["HELLO.TXT", "2026-12-24"], ["LICENS", "2026-12-24"]]);
  assert.deepEqual(rt11vol(["cat", "new.dsk", "HELLO.TXT"], texts).out.subarray(0, 11), Buffer.from("one\r\ntwo\r\n\0"));
  assert.equal(await page.$eval("#changes", (element) => element.hidden), true);
  assert.equal(await page.$eval("#message", (element) => element.textContent), "Downloaded new.dsk, with its changes.");
  fs.rmSync(texts, { recursive: true });

  // Nothing asked of the network after the page loaded, nothing kept in the browser.
  const kept = await page.evaluate(async () => ({
    local: localStorage.length, session: sessionStorage.length, cookie: document.cookie,
    databases: (await indexedDB.databases()).length,
  }));
  assert.deepEqual(kept, { local: 0, session: 0, cookie: "", databases: 0 });
  assert.deepEqual(requests.filter((address) => !address.startsWith("blob:") && !address.startsWith("data:")), []);
  assert.deepEqual(errors, []);

  // Closed with a change not downloaded, the page asks first.
  await page.click("#squeeze");
  await page.waitForFunction(() => !document.getElementById("changes").hidden);
  const asked = new Promise((resolve) => page.once("dialog", (dialog) => {
    resolve(dialog.type());
    dialog.accept();
  }));
  await page.close({ runBeforeUnload: true });
  assert.equal(await asked, "beforeunload");
  server.close();
}

const cases = { reads, changes, ui };
if (!cases[testCase]) {
  console.error("usage: node page_test.mjs reads|changes|ui --page DIR --rt11vol PROGRAM --images DIR --out DIR");
  process.exit(2);
}
const browser = await launch();
try {
  await cases[testCase](browser);
  console.log(testCase + ": passed");
} finally {
  await browser.close();
  fs.rmSync(downloads, { recursive: true });
}
