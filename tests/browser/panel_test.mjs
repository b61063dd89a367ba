// The front panel page in headless Chromium, as a person uses it: the LCD and the keypad,
// the values and the EEPROM cells following the device, and a recording downloaded and
// replayed by pesadora-lab test.
//
//   node panel_test.mjs PESADORA_LAB CHROMIUM
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import puppeteer from "puppeteer-core";

const [lab, chromium] = process.argv.slice(2);
const work = fs.mkdtempSync(path.join(os.tmpdir(), "pesadora-browser-"));
const downloads = path.join(work, "downloads");
fs.mkdirSync(downloads);

function check(ok, what) {
  if (!ok) throw new Error("failed: " + what);
  console.log("ok " + what);
}

// The server on a free port; the URL is its first line.
function startServer(...args) {
  const server = spawn(lab, ["serve", "--port", "0", ...args], { cwd: work, stdio: ["ignore", "pipe", "inherit"] });
  return new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: server.stdout });
    lines.once("line", (url) => resolve({ server, url }));
    server.once("exit", (code) => reject(new Error(`pesadora-lab serve ended with ${code}`)));
  });
}

async function waitForFile(dir, name, page) {
  // Chromium writes the download beside its final name and renames it when complete.
  await page.waitForFunction(() => true); // a round trip, so that the click has been handled
  for (;;) {
    if (fs.existsSync(path.join(dir, name))) return path.join(dir, name);
    await new Promise((r) => setTimeout(r, 50));
  }
}

const rowsOf = (page) => page.$eval("#lcd svg", (svg) => svg.getAttribute("aria-label") || "");
const cellOf = (page, path, column) =>
  page.$eval(`#values tr[data-path="${path}"] td.${column}`, (td) => td.textContent);

// Open to other machines, the server asks for the token of the URL it printed: the page opened
// from that URL works on, its own requests carrying the cookie it was given.
async function openWithToken(browser) {
  const { server, url } = await startServer("--bind", "0.0.0.0");
  try {
    const local = url.replace("//0.0.0.0:", "//127.0.0.1:");
    const page = await browser.newPage();
    page.setDefaultTimeout(60000);
    const refused = await page.goto(local.split("?")[0]);
    check(refused.status() === 403, "without the token the page is refused");
    await page.goto(local);
    await page.waitForFunction(() => document.querySelector("#lcd").dataset.rows?.includes(">Weigth"));
    await page.waitForSelector('#values tr[data-path="tdescarga"]');
    await page.click('button[data-key="c"]');
    await page.waitForFunction(() => document.querySelector("#lcd").dataset.rows?.includes(">state"));
    check(true, "with the token in the URL the page follows the device and sends its keys");
    await page.close();
  } finally {
    server.kill("SIGTERM");
    await new Promise((r) => (server.exitCode !== null ? r() : server.once("exit", r)));
  }
}

async function main() {
  const { server, url } = await startServer();
  const args = [
    "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    `--user-data-dir=${path.join(work, "profile")}`,
  ];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({ executablePath: chromium, args, headless: true });
  try {
    const page = await browser.newPage();
    page.setDefaultTimeout(60000);
    page.on("pageerror", (e) => console.log("page error: " + e.message));
    const cdp = await page.createCDPSession();
    await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });

    await page.goto(url);
    await page.waitForSelector("#lcd svg");
    await page.waitForFunction(() => document.querySelector("#lcd").dataset.rows?.includes(">Weigth"));
    check((await rowsOf(page)).includes("WEIGTHER"), "the LCD carries its rows as text");
    await page.waitForSelector('#values tr[data-path="tdescarga"]');
    check((await cellOf(page, "tdescarga", "value")) === "20", "the values table shows tdescarga 20");

    await page.click("#record");
    await page.waitForFunction(() => document.querySelector("#rec-state").textContent === "recording");

    // Down, down, OK with the mouse: editing tdescarga.
    for (const key of ["c", "c", "v"]) await page.click(`button[data-key="${key}"]`);
    await page.waitForFunction(() => document.querySelector("#status").textContent.startsWith("editing"));
    check(true, "down, down, OK starts editing tdescarga");
    // Up and OK from the keyboard's shortcuts: tdescarga 21, saved.
    await page.keyboard.press("x");
    await page.keyboard.press("v");
    await page.waitForFunction(() => document.querySelector("#lcd").dataset.rows?.includes(">tdescarga        21"));
    check((await rowsOf(page)).includes("tdescarga        21"), "the LCD shows tdescarga 21");
    await page.waitForFunction(
      () => document.querySelector('#values tr[data-path="tdescarga"] td.saved')?.textContent === "21");
    check((await cellOf(page, "tdescarga", "value")) === "21", "the values table shows it saved");
    const marked = await page.$$eval("#eeprom td.changed", (tds) => tds.map((td) => td.title));
    check(marked.length === 1 && marked[0].startsWith("cell 12: 21"), "EEPROM cell 12 is marked changed");

    // Without a mouse: the focused key button takes Enter.
    await page.focus('button[data-key="c"]');
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.querySelector("#lcd").dataset.rows?.includes(">Zero"));
    check(true, "a focused key button works from the keyboard");

    await page.click("#stop");
    const file = await waitForFile(downloads, "recording.yaml", page);
    const text = fs.readFileSync(file, "utf8");
    console.log(text);
    const keys = [...text.matchAll(/^  - keys: ([cxvze]+)$/gm)].map((m) => m[1]).join("");
    check(keys === "ccvxvc", "the recording holds the keys in order");
    check(/^  - wait: \d+$/m.test(text) && text.includes("  - expect-lcd: |"), "with its waits and the last picture");
    const replay = spawnSync(lab, ["test", file], { encoding: "utf8" });
    console.log(replay.stdout + replay.stderr);
    check(replay.status === 0 && replay.stdout.includes("1 passed"), "pesadora-lab test replays the recording");
    await openWithToken(browser);
  } finally {
    await browser.close();
    server.kill("SIGTERM");
  }
  const code = await new Promise((r) => (server.exitCode !== null ? r(server.exitCode) : server.once("exit", r)));
  check(code === 0, "the server ends with status 0 on SIGTERM");
  fs.rmSync(work, { recursive: true, force: true });
}

main().catch((e) => {
  console.error(e.stack || String(e));
  process.exit(1);
});
