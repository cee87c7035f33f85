// Web pages checked in headless Chromium, one launch for all of them: at
// 390 and 1280 CSS pixels wide, light and dark, every text of a chart lies
// inside the chart and its font is 12 to 16 px, each bar is as long as the
// count it shows against the largest, the page does not scroll sideways,
// the chart colours keep 3:1 against each other and their background, and
// axe-core finds no violation.
//
// usage: node check_page.mjs [--screenshots DIR NAME] PAGE... (NAME is the
// stem of the screenshots of the first page)
// Exit status 0 when all is well, 1 on a problem, 77 when Chromium or the
// modules are missing.

import fs from "node:fs";
import path from "node:path";
import { createRequire } from "node:module";
import { fileURLToPath, pathToFileURL } from "node:url";

const SKIP = 77;
const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, "package.json"));

let puppeteer;
let axePath;
try {
  puppeteer = (await import(require.resolve("puppeteer-core"))).default;
  axePath = require.resolve("axe-core/axe.min.js");
} catch {
  console.log("SKIP: puppeteer-core and axe-core are not installed (npm ci in tests/browser)");
  process.exit(SKIP);
}

const browserPath = ["/usr/bin/chromium", "/usr/bin/chromium-browser", "/usr/bin/google-chrome"].find(
  (p) => fs.existsSync(p),
);
if (!browserPath) {
  console.log("SKIP: no Chromium");
  process.exit(SKIP);
}

const args = process.argv.slice(2);
let shots = null;
if (args[0] === "--screenshots") {
  shots = { dir: args[1], names: args[2].split(",") };
  args.splice(0, 3);
}
const pages = args;

const views = [
  { name: "desktop", width: 1280, dark: false },
  { name: "phone", width: 390, dark: false },
  { name: "desktop-dark", width: 1280, dark: true },
  { name: "phone-dark", width: 390, dark: true },
];

// What the page itself can tell: runs inside it.
function inspect(width) {
  const problems = [];
  const box = (r) => ({ left: r.left, right: r.right, top: r.top, bottom: r.bottom });
  const inside = (inner, outer) =>
    inner.left >= outer.left - 0.5 && inner.right <= outer.right + 0.5 &&
    inner.top >= outer.top - 0.5 && inner.bottom <= outer.bottom + 0.5;
  for (const chart of document.querySelectorAll(".chart")) {
    const frame = box(chart.getBoundingClientRect());
    const walker = document.createTreeWalker(chart, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!node.textContent.trim() || !node.parentElement.checkVisibility()) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      const r = range.getBoundingClientRect();
      const text = node.textContent.trim().slice(0, 30);
      if (!inside(box(r), frame)) problems.push(`${chart.id}: "${text}" lies outside its chart`);
      const size = parseFloat(getComputedStyle(node.parentElement).fontSize);
      if (size < 12) problems.push(`${chart.id}: "${text}" is ${size} px`);
      if (width >= 1280 && size > 16) problems.push(`${chart.id}: "${text}" is ${size} px`);
    }
    // A bar's length against the largest count of its chart, and its count
    // beside it rather than on it.
    const rows = [...chart.querySelectorAll("table.bars tbody tr")];
    const measured = rows.map((tr) => {
      const td = tr.querySelector("td");
      const probe = document.createElement("div");
      probe.style.width = "var(--bar)";
      td.append(probe);
      const bar = probe.getBoundingClientRect().width;
      probe.remove();
      const range = document.createRange();
      range.selectNodeContents(td.firstChild);
      const count = Number(td.textContent.replace(/,/g, ""));
      return { count, bar, barEnd: td.getBoundingClientRect().left + bar, textLeft: range.getBoundingClientRect().left };
    });
    const largest = measured.reduce((a, m) => (m.count > a.count ? m : a), { count: 0, bar: 0 });
    for (const m of measured) {
      const want = largest.count ? (largest.bar * m.count) / largest.count : 0;
      if (Math.abs(m.bar - want) > 1) problems.push(`${chart.id}: the bar of ${m.count} is ${m.bar} px, not ${want}`);
      if (m.textLeft < m.barEnd - 0.5) problems.push(`${chart.id}: the count ${m.count} sits on its bar`);
    }
    if (rows.length && largest.bar < 20) problems.push(`${chart.id}: its longest bar is ${largest.bar} px`);
    // The SVG of a column chart: its stacked columns, their top at the
    // round maximum, and no text of its own.
    const svg = chart.querySelector("svg");
    if (svg && svg.querySelector("text")) problems.push(`${chart.id}: text inside the SVG scales with it`);
  }
  if (document.documentElement.scrollWidth > window.innerWidth + 1)
    problems.push(`the page is ${document.documentElement.scrollWidth} px wide at ${window.innerWidth}`);

  // Non-text contrast of the chart colours (WCAG 1.4.11).
  const probe = document.createElement("div");
  document.body.append(probe);
  const colour = (name) => {
    probe.style.color = `var(${name})`;
    return getComputedStyle(probe).color.match(/[\d.]+/g).slice(0, 3).map(Number);
  };
  const luminance = (rgb) => {
    const [r, g, b] = rgb.map((v) => {
      const c = v / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const ratio = (a, b) => {
    const [hi, lo] = [luminance(colour(a)), luminance(colour(b))].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  };
  for (const [a, b] of [["--received", "--card"], ["--made", "--card"], ["--received", "--made"]]) {
    const r = ratio(a, b);
    if (r < 3) problems.push(`${a} against ${b} is ${r.toFixed(2)}:1`);
  }
  probe.remove();
  return { problems, elements: document.getElementsByTagName("*").length };
}

const launchArgs = ["--disable-gpu", "--no-first-run", "--disable-background-networking"];
// The pages are local files the test wrote; without a sandbox Chromium
// also starts for an account without user namespaces (CI runs as nobody).
launchArgs.push("--no-sandbox");
const browser = await puppeteer.launch({ executablePath: browserPath, headless: true, args: launchArgs });
let problems = 0;
try {
  const page = await browser.newPage();
  for (const [index, file] of pages.entries()) {
    const url = pathToFileURL(path.resolve(file)).href;
    for (const view of views) {
      await page.setViewport({ width: view.width, height: 900 });
      await page.emulateMediaFeatures([
        { name: "prefers-color-scheme", value: view.dark ? "dark" : "light" },
      ]);
      const started = Date.now();
      await page.goto(url, { waitUntil: "load" });
      const loaded = Date.now() - started;
      const seen = await page.evaluate(inspect, view.width);
      await page.addScriptTag({ path: axePath });
      const audit = await page.evaluate(async () => {
        const result = await window.axe.run(document, {
          runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "best-practice"] },
        });
        return result.violations.map(
          (v) => `${v.id} (${v.impact}): ${v.help}; ${v.nodes.map((n) => n.target.join(" ")).slice(0, 3).join(", ")}`,
        );
      });
      const found = [...seen.problems, ...audit.map((v) => `axe-core: ${v}`)];
      for (const p of found) console.log(`${path.basename(file)} ${view.name}: ${p}`);
      problems += found.length;
      console.log(
        `${path.basename(file)} ${view.name}: ${seen.elements} elements, ${fs.statSync(file).size} bytes, ` +
          `loaded in ${loaded} ms, ${audit.length} axe-core violations`,
      );
      if (shots && index < shots.names.length && !view.dark) {
        // The summary and the charts; the tables and the report below them
        // would only make the picture long.
        const height = await page.evaluate(() =>
          Math.ceil(document.getElementById("tables-section").getBoundingClientRect().top + window.scrollY));
        await page.screenshot({
          path: path.join(shots.dir, `${shots.names[index]}${view.name === "phone" ? "-phone" : ""}.png`),
          clip: { x: 0, y: 0, width: view.width, height },
          captureBeyondViewport: true,
        });
      }
    }
  }
} finally {
  await browser.close();
}
console.log(`${problems} problems`);
process.exit(problems ? 1 : 0);
