// SPDX-License-Identifier: MIT
// page_bench.mjs - times the page in headless Chromium: opening and listing the image, and
// reading all its files, each the median of the rounds after a first warm one. Prints the two
// medians in milliseconds. Usage: node page_bench.mjs PAGE_DIR IMAGE ROUNDS
import path from "node:path";
import puppeteer from "puppeteer-core";

const [pageDir, image, rounds] = process.argv.slice(2);
const args = ["--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update"];
if (process.getuid?.() === 0) args.push("--no-sandbox");
const browser = await puppeteer.launch({ executablePath: process.env.CHROMIUM, headless: true, args });
try {
  const page = await browser.newPage();
  await page.goto("file://" + path.resolve(pageDir, "index.html"));
  await page.evaluate(() => window.rt11volReady);
  // The image's bytes come in through a file input of the bench's own, untimed.
  const input = await page.evaluateHandle(() => document.body.appendChild(document.createElement("input")));
  await input.evaluate((element) => (element.type = "file"));
  await input.uploadFile(path.resolve(image));
  const times = await input.evaluate(async (element, rounds) => {
    const bytes = new Uint8Array(await element.files[0].arrayBuffer());
    const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];
    const openList = [];
    const readAll = [];
    for (let round = 0; round <= rounds; ++round) {
      let start = performance.now();
      const volume = rt11vol.open(bytes, { name: "tree.dsk" });
      volume.list();
      const opened = performance.now() - start;
      start = performance.now();
      const files = volume.readAll({}).files.length;
      const read = performance.now() - start;
      volume.close();
      if (files !== 473) throw new Error("read " + files + " files");
      if (round > 0) {
        openList.push(opened);
        readAll.push(read);
      }
    }
    return [median(openList), median(readAll)];
  }, Number(rounds));
  console.log(times.map((value) => value.toFixed(1)).join(" "));
} finally {
  await browser.close();
}
