// Every page pesadora-lab writes or serves, read by tools nobody here wrote: html-validate for
// the markup as written and as the page's script leaves it, and axe-core in Chromium at a
// desktop's width and at a phone's, where nothing may be wider than the screen.
//
//   node pages_test.mjs PESADORA_LAB CHROMIUM
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { createRequire } from "node:module";
import { HtmlValidate, formatterFactory } from "html-validate";
import { launch } from "./chromium.mjs";

const [lab, chromium] = process.argv.slice(2);
const work = fs.mkdtempSync(path.join(os.tmpdir(), "pesadora-pages-"));
const axeSource = fs.readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
const validator = new HtmlValidate({ extends: ["html-validate:recommended"] });
// Chromium writes every boolean attribute back as `disabled=""`: a spelling of its serializer's,
// not of the page's.
const domValidator = new HtmlValidate({
  extends: ["html-validate:recommended"],
  rules: { "attribute-boolean-style": "off", "attribute-empty-style": "off" },
});
const stylish = formatterFactory("stylish");

const SCREENS = [
  { name: "a 1280 px desktop", width: 1280, height: 800 },
  { name: "a 375 px phone", width: 375, height: 667, isMobile: true, hasTouch: true, deviceScaleFactor: 2 },
];

// A report with each kind of row: passed, failed with pictures and a compared value, and a
// file that cannot be read; and the menu tree, with its submenus.
const SCENARIOS = {
  "edits.yaml": "name: edits tdescarga\nsteps:\n  - wait: 1\n  - keys: ccv\n  - keys: xv\n",
  "wrong.yaml":
    "name: a wrong picture\nsteps:\n  - wait: 1\n" +
    '  - expect-row: {row: 1, is: "*>Weigth            7*"}\n  - expect-value: {tdescarga: 21}\n',
  "broken.yaml": "steps: [\n",
};

function check(ok, what) {
  if (!ok) throw new Error("failed: " + what);
  console.log("ok " + what);
}

async function validate(text, what, by = validator) {
  const report = await by.validateString(text, what);
  if (!report.valid) console.log(stylish(report.results));
  check(report.valid, `${what} is valid HTML`);
}

function writeReport() {
  // A long folder name, as a CI checkout has: the report's file names wrap on a phone.
  const dir = path.join(work, "checkout-of-the-weighing-controller", "scenarios");
  fs.mkdirSync(dir, { recursive: true });
  for (const [name, text] of Object.entries(SCENARIOS)) fs.writeFileSync(path.join(dir, name), text);
  const file = path.join(work, "report.html");
  const ran = spawnSync(lab, ["test", "--html", file, "--coverage", path.join(work, "cov.json"), dir], {
    encoding: "utf8",
  });
  check(ran.status === 2, "the report's run ends with status 2 (a failed and an invalid file)");
  return file;
}

function startServer() {
  const server = spawn(lab, ["serve", "--port", "0"], { cwd: work, stdio: ["ignore", "pipe", "inherit"] });
  return new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: server.stdout });
    lines.once("line", (url) => resolve({ server, url }));
    server.once("exit", (code) => reject(new Error(`pesadora-lab serve ended with ${code}`)));
  });
}

// axe-core's rules (WCAG 2 A and AA and its best practices) and the page's width, on one screen.
async function inspect(page, what, screen) {
  await page.setViewport(screen);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  if (!(await page.evaluate(() => typeof window.axe === "object"))) await page.evaluate(axeSource);
  const violations = await page.evaluate(async () => (await window.axe.run(document)).violations);
  for (const v of violations) {
    console.log(`${v.id}: ${v.help}\n  ${v.nodes.map((n) => n.target.join(" ")).join("\n  ")}`);
  }
  check(violations.length === 0, `${what} has no axe-core violation on ${screen.name}`);
  const fit = await page.evaluate(() => ({
    inner: innerWidth,
    scroll: document.documentElement.scrollWidth,
    wide: [...document.querySelectorAll("body *")]
      .filter((e) => e.getBoundingClientRect().right > innerWidth + 0.5 && e.closest(".scroll") === null)
      .map((e) => e.tagName + (e.id ? "#" + e.id : "")),
  }));
  console.log(`  ${JSON.stringify(fit)}`);
  check(fit.inner === screen.width, `${what} is laid out at the width of ${screen.name}`);
  check(fit.scroll <= fit.inner && fit.wide.length === 0, `nothing in ${what} is wider than ${screen.name}`);
}

// The page as its script left it, held still: its tables are redrawn every second, and axe-core
// must not read a row that is being replaced. The same markup and style sheet, at the same URL,
// with the script answered empty.
async function stillCopy(browser, url, dom) {
  const page = await browser.newPage();
  page.setDefaultTimeout(60000);
  await page.setRequestInterception(true);
  page.on("request", (r) => {
    if (r.url() === url) r.respond({ status: 200, contentType: "text/html; charset=utf-8", body: dom });
    else if (new URL(r.url()).pathname === "/panel.js") r.respond({ status: 200, body: "" });
    else r.continue();
  });
  await page.goto(url);
  return page;
}

// The panel as its script leaves it, running, paused or looking back after `act`: valid, with no
// axe-core violation, and no wider than either screen.
async function panelAs(browser, url, what, ready, act = async () => {}) {
  const live = await browser.newPage();
  live.setDefaultTimeout(60000);
  live.on("pageerror", (e) => console.log("page error: " + e.message));
  await live.goto(url);
  await live.waitForSelector('#values tr[data-path="tdescarga"]');
  await live.waitForFunction(() => document.querySelectorAll("#eeprom tr").length === 17);
  await live.waitForFunction(() => document.querySelector("#lcd").dataset.rows?.includes(">Weigth"));
  await act(live);
  await live.waitForFunction(ready);
  const dom = await live.content();
  await live.close();
  await validate(dom, `${what} as its script leaves it`, domValidator);
  const page = await stillCopy(browser, url, dom);
  const drawn = await page.evaluate(() => [
    document.querySelectorAll("#values tbody tr").length, document.querySelectorAll("#eeprom tr").length]);
  check(drawn[0] > 0 && drawn[1] === 17, `the copy of ${what} holds both tables, drawn`);
  for (const screen of SCREENS) await inspect(page, what, screen);
  return page;
}

async function panel(browser) {
  const { server, url } = await startServer();
  try {
    const served = await (await fetch(url)).text();
    await validate(served, "the front panel as served");
    const page = await panelAs(browser, url, "the front panel", () => true);
    // On the phone: the values scroll in their box, and the 16 columns of cells fit as they are.
    const cells = await page.$eval("#eeprom", ({ parentElement: box }) => box.scrollWidth <= box.clientWidth);
    check(cells, "the EEPROM cells fit a 375 px phone without scrolling");
    await page.close();
    const paused = await fetch(new URL("/api/pause", url), { method: "POST" });
    check(paused.ok, "the device is paused");
    const still = await panelAs(browser, url, "the front panel paused",
      () => document.querySelector("#pause").getAttribute("aria-pressed") === "true" &&
        !document.querySelector("#paused-mark").hidden);
    await still.close();
    const stepped = await fetch(new URL("/api/step", url), { method: "POST", body: '{"passes": 5}' });
    check(stepped.ok, "the device is stepped");
    const back = await panelAs(browser, url, "the front panel looking back",
      () => !document.querySelector("#past-mark").hidden && !document.querySelector("#now").disabled,
      async (live) => {
        await live.waitForFunction(() => Number(document.querySelector("#timeline").max) > 0);
        await live.$eval("#timeline", (r) => {
          r.value = "0";
          r.dispatchEvent(new Event("input", { bubbles: true }));
        });
      });
    await back.close();
  } finally {
    server.kill("SIGTERM");
  }
  await new Promise((r) => (server.exitCode !== null ? r() : server.once("exit", r)));
}

async function report(browser) {
  const file = writeReport();
  const text = fs.readFileSync(file, "utf8");
  check(text.includes('</span><ul class="tree"><li>'), "the report's tree holds its submenus");
  await validate(text, "the HTML report");
  const page = await browser.newPage();
  page.setDefaultTimeout(60000);
  await page.goto("file://" + file);
  await page.waitForSelector("#coverage");
  for (const screen of SCREENS) await inspect(page, "the HTML report", screen);
  await page.close();
}

async function main() {
  const browser = await launch(chromium, work);
  try {
    await report(browser);
    await panel(browser);
  } finally {
    await browser.close();
  }
  fs.rmSync(work, { recursive: true, force: true });
}

main().catch((e) => {
  console.error(e.stack || String(e));
  process.exit(1);
});
