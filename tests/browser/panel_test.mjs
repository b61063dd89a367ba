// The front panel page in headless Chromium, as a person uses it: the LCD and the keypad,
// the values and the EEPROM cells following the device, a recording downloaded and replayed by
// pesadora-lab test; the pause, the steps and the resume; the keyboard, the focus and the status
// line as a screen reader hears it; the event stream refused and lost, and taken again.
//
//   node panel_test.mjs PESADORA_LAB CHROMIUM
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { launch } from "./chromium.mjs";

const [lab, chromium] = process.argv.slice(2);
const work = fs.mkdtempSync(path.join(os.tmpdir(), "pesadora-browser-"));
const downloads = path.join(work, "downloads");
fs.mkdirSync(downloads);

function check(ok, what) {
  if (!ok) throw new Error("failed: " + what);
  console.log("ok " + what);
}

// The server on a free port (or on `port` again), with other options; the URL is its first line.
function startServer(port = 0, ...args) {
  const server = spawn(lab, ["serve", "--port", String(port), ...args], { cwd: work, stdio: ["ignore", "pipe", "inherit"] });
  return new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: server.stdout });
    lines.once("line", (url) => resolve({ server, url }));
    server.once("exit", (code) => reject(new Error(`pesadora-lab serve ended with ${code}`)));
  });
}

function ended(server) {
  return new Promise((r) => (server.exitCode !== null ? r(server.exitCode) : server.once("exit", r)));
}

// The device driven as a script drives it, beside the page.
async function api(url, method, route, body) {
  const res = await fetch(new URL(route, url), {
    method, body, headers: body === undefined ? {} : { "Content-Type": "application/json" } });
  if (!res.ok) throw new Error(`${method} ${route}: ${res.status} ${await res.text()}`);
  return res.json();
}

// All 16 event streams the server takes, held here: the page then finds none free. A stream
// a closed page held is given back at the server's next write to it, so a refusal while fewer
// are held here is tried again.
async function takeAllStreams(url) {
  const held = [];
  const open = () => new Promise((resolve, reject) => {
    const req = http.get(new URL("/api/events", url), (res) => {
      res.resume();
      if (res.statusCode === 200) held.push(req);
      resolve(res.statusCode);
    });
    req.on("error", (e) => (req.destroyed ? undefined : reject(e)));
  });
  for (;;) {
    const status = await open();
    if (status === 503 && held.length === 16) return held;
    if (held.length > 16) throw new Error("the server took more than 16 event streams");
    if (status === 503) await new Promise((r) => setTimeout(r, 50));
  }
}

// The file a download saves under a name that `matches`, once it is complete.
async function waitForDownload(dir, matches, page) {
  // Chromium writes the download beside its final name and renames it when complete.
  await page.waitForFunction(() => true); // a round trip, so that the click has been handled
  for (;;) {
    const name = fs.readdirSync(dir).find(matches);
    if (name !== undefined) return path.join(dir, name);
    await new Promise((r) => setTimeout(r, 50));
  }
}
const waitForFile = (dir, name, page) => waitForDownload(dir, (n) => n === name, page);

const rowsOf = (page) => page.$eval("#lcd svg", (svg) => svg.getAttribute("aria-label") || "");
const cellOf = (page, path, column) =>
  page.$eval(`#values tr[data-path="${path}"] td.${column}`, (td) => td.textContent);

const textOf = (page, sel) => page.$eval(sel, (el) => el.textContent);
const waitForText = (page, sel, words) =>
  page.waitForFunction((s, t) => document.querySelector(s)?.textContent.includes(t), {}, sel, words);
const focused = (page) => page.evaluate(() => document.activeElement.id || document.activeElement.tagName);

async function openPage(browser) {
  const page = await browser.newPage();
  page.setDefaultTimeout(60000);
  page.on("pageerror", (e) => console.log("page error: " + e.message));
  return page;
}

// Open to other machines, the server asks for the token of the URL it printed: the page opened
// from that URL works on, its own requests carrying the cookie it was given.
async function openWithToken(browser) {
  const { server, url } = await startServer(0, "--bind", "0.0.0.0");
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
  let { server, url } = await startServer();
  const browser = await launch(chromium, work);
  try {
    const page = await openPage(browser);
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

    await keyboardMap(page, url);
    await focusStays(page, cdp);
    await keysWhileTheProgramRuns(page, url);
    await pauseAndStep(page, url);
    await speedsSetElsewhere(page, url);
    await timeline(page, url, cdp);
    await quietStatus(page);
    await page.close();
    server = await streamRefusedAndLost(browser, server, url);
    await openWithToken(browser);
  } finally {
    await browser.close();
    server.kill("SIGTERM");
  }
  check((await ended(server)) === 0, "the server ends with status 0 on SIGTERM");
  fs.rmSync(work, { recursive: true, force: true });
}

// The keys the page sends, in order, as the device gets them.
function sentKeys(page) {
  const sent = [];
  page.on("request", (r) => {
    if (r.method() === "POST" && new URL(r.url()).pathname === "/api/keys") sent.push(r.postData());
  });
  return sent;
}

async function atTheRoot(page, url) {
  await api(url, "POST", "/api/power-cycle", "{}");
  await page.waitForFunction(() => document.querySelector("#lcd").dataset.rows?.includes(">Weigth"));
}

// Letters only on the panel and with the switch on, in either case; arrows, Enter and Escape
// as the keypad's labels read.
async function keyboardMap(page, url) {
  await atTheRoot(page, url);
  const sent = sentKeys(page);
  await page.focus("#speed");
  await page.keyboard.press("c");
  await page.focus("#mark");
  await page.keyboard.press("x");
  await page.click("#letters");
  check(!(await page.$eval("#letters", (b) => b.checked)), "the switch turns the letters off");
  await page.focus("#panel");
  await page.keyboard.press("c");
  await page.keyboard.press("ArrowDown");
  await page.waitForFunction(() => document.querySelector("#lcd").dataset.rows.includes(">state"));
  check(sent.join("") === "c", "letters act neither in other controls nor while switched off; ArrowDown is down");
  await page.click("#letters");
  await page.focus("#panel");
  await page.keyboard.down("Shift");
  await page.keyboard.press("C");
  await page.keyboard.up("Shift");
  await page.keyboard.press("Enter");
  await waitForText(page, "#state", "editing");
  await page.keyboard.press("ArrowUp");
  await page.waitForFunction(() => document.querySelector("#lcd").dataset.rows.includes(">tdescarga        22"));
  await page.keyboard.press("Escape");
  await waitForText(page, "#state", "browsing");
  check(sent.join("") === "ccvxz", "Shift+C is c, Enter OK, ArrowUp up, Escape back");
  check((await rowsOf(page)).includes("tdescarga        21"), "Escape discarded the edit");
}

// Enter on record and on stop and download leaves the focus on the recording's buttons.
async function focusStays(page, cdp) {
  const again = path.join(work, "downloads-again");
  fs.mkdirSync(again);
  await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: again });
  await page.focus("#record");
  await page.keyboard.press("Enter");
  await waitForText(page, "#rec-state", "recording");
  check((await focused(page)) === "stop", "Enter on record moves the focus to stop and download");
  await page.keyboard.press("Enter");
  await waitForFile(again, "recording.yaml", page);
  check((await focused(page)) === "record", "Enter on stop and download moves it back to record");
}

// Once the program has ended its keys are disabled, the focus staying on the panel; a power
// cycle enables them again.
async function keysWhileTheProgramRuns(page, url) {
  await atTheRoot(page, url);
  await page.focus('button[data-key="c"]');
  await page.keyboard.type("cccccvcv"); // others, bootloader!, OK
  await waitForText(page, "#state", "ended with status 1");
  const disabled = await page.$$eval(".keys button", (bs) => bs.map((b) => b.disabled));
  check(disabled.length === 5 && disabled.every((d) => d), "the key buttons are disabled once the program ended");
  check((await focused(page)) === "panel", "the focus stays on the panel");
  await page.click("#power");
  // The buttons come back with the power cycle's answer, the line with the next picture.
  await page.waitForFunction(() => [...document.querySelectorAll(".keys button")].every((b) => !b.disabled));
  await page.waitForFunction(() => !document.querySelector("#state").textContent.includes("ended"));
  check(!(await textOf(page, "#state")).includes("ended"), "a power cycle enables them again");
}

// The texts a screen reader is given from now on, in the status line and the live region.
async function hearFromNow(page) {
  await page.evaluate(() => {
    window.heard = [];
    const heard = new MutationObserver((records) => window.heard.push(...records.map((r) => r.target.textContent)));
    for (const el of document.querySelectorAll("[role=status], [aria-live]")) {
      heard.observe(el, { childList: true, characterData: true, subtree: true });
    }
  });
}
const heardSo = (page, words) => page.waitForFunction((w) => window.heard.some((t) => t.includes(w)), {}, words);

// The device's passes once it has answered a request between two passes: none is on its way.
async function settledPasses(url) {
  await api(url, "GET", "/api/values");
  return (await api(url, "GET", "/api/picture")).passes;
}

const pressed = (page) => page.$eval("#pause", (b) => b.getAttribute("aria-pressed"));
const waitPressed = (page, v) => page.waitForFunction((x) => document.querySelector("#pause").getAttribute("aria-pressed") === x, {}, v);

// A refresh sent before a resume and answered after it is older than the stream's picture of
// the resume: its answer here is the device's own with "paused" set, and it changes nothing but
// the passes. The next refresh begins only once that answer is shown, so it is held while the
// toggle is read.
async function aLateRefreshIsOlder(page, url) {
  await page.setRequestInterception(true);
  let stale = "armed";
  let barrier;
  const held = new Promise((resolve) => (barrier = resolve));
  const handler = async (r) => {
    const route = new URL(r.url());
    if (stale === "armed" && route.pathname === "/api/picture" && route.search === "") {
      stale = "sent";
      const now = await api(url, "GET", "/api/picture");
      r.respond({ status: 200, contentType: "application/json", body: JSON.stringify({ ...now, paused: true, mode: "browsing" }) });
    } else if (stale === "sent" && route.pathname === "/api/values" && route.search === "") {
      stale = "done";
      barrier(r);
    } else r.continue();
  };
  page.on("request", handler);
  const next = await held;
  const state = await pressed(page);
  stale = "off";
  next.continue();
  await page.setRequestInterception(false);
  page.off("request", handler);
  check(state === "false", "a late refresh's answer does not pause the page again");
}

// Pause, step and resume from the buttons and from their letters, shown by the toggle, the mark
// by the LCD and the status line; keys are not sent while paused; a pause from a script shows.
async function pauseAndStep(page, url) {
  await atTheRoot(page, url);
  const sent = sentKeys(page);
  await hearFromNow(page);
  check((await page.$eval("#pause", (b) => b.getAttribute("aria-keyshortcuts"))) === "p" &&
    (await page.$eval("#step", (b) => b.getAttribute("aria-keyshortcuts"))) === "s", "the toggle and the step name their letters");
  await page.focus("#panel");
  await page.keyboard.press("p");
  await waitPressed(page, "true");
  await heardSo(page, "paused");
  const at = await settledPasses(url);
  check((await api(url, "GET", "/api/picture")).paused === true, "p on the panel pauses the device");
  check(await page.$eval("#paused-mark", (m) => !m.hidden && m.getBoundingClientRect().width > 0), "the mark by the LCD shows it");
  const keysOff = await page.$$eval(".keys button", (bs) => bs.every((b) => b.disabled));
  check(keysOff && (await focused(page)) === "panel", "the key buttons are disabled, the focus on the panel");
  await page.keyboard.press("c");
  check((await settledPasses(url)) === at, "the passes stop");

  await page.keyboard.press("s");
  await heardSo(page, "after 1 pass: ");
  check((await settledPasses(url)) === at + 1, "s steps one pass, said in the live region");
  await page.$eval("#step-passes", (f) => (f.value = ""));
  await page.type("#step-passes", "25s"); // a letter in the field is the field's, not a step
  await page.click("#step");
  await heardSo(page, "after 25 passes: ");
  check((await settledPasses(url)) === at + 26, "the step button runs the passes of its field");
  await page.$eval("#step-passes", (f) => (f.value = "0"));
  await page.click("#step");
  await heardSo(page, "error: passes must be a whole number from 1 to 1000000");
  check((await settledPasses(url)) === at + 26, "a step of 0 is refused with the device's sentence");
  check(sent.length === 0 && (await pressed(page)) === "true", "no key was sent while paused");

  await page.focus("#pause");
  await page.keyboard.press("p");
  await waitPressed(page, "false");
  await page.waitForFunction(() => [...document.querySelectorAll(".keys button")].every((b) => !b.disabled));
  await page.waitForFunction((n) => Number(/(\d+) passes/.exec(document.querySelector("#passes").textContent)?.[1]) > n,
    {}, at + 26);
  check(await page.$eval("#paused-mark", (m) => m.hidden), "p on the toggle resumes it: the passes go on");

  await page.click("#pause");
  await waitPressed(page, "true");
  await page.click("#pause");
  await waitPressed(page, "false");
  check((await api(url, "GET", "/api/picture")).paused === false, "a click pauses, another resumes");

  await api(url, "POST", "/api/pause");
  await waitPressed(page, "true");
  await page.waitForFunction(() => document.querySelector("#state").textContent.endsWith(", paused"));
  await api(url, "POST", "/api/resume");
  await waitPressed(page, "false");
  check(!(await textOf(page, "#state")).includes("paused"), "a pause and a resume from a script show in the page");
  await aLateRefreshIsOlder(page, url);

  // A key after them goes down in the page's order: it is read only if nothing paused first.
  await page.click("#letters");
  await page.focus("#panel");
  await page.keyboard.press("p");
  await page.keyboard.press("s");
  await page.keyboard.press("ArrowDown");
  await page.waitForFunction(() => document.querySelector("#lcd").dataset.rows.includes(">state"));
  const still = await api(url, "GET", "/api/picture");
  check(!still.paused && (await pressed(page)) === "false" &&
    (await page.$eval("#pause", (b) => b.hasAttribute("aria-keyshortcuts"))) === false,
  "with the letter keys off, p and s do nothing and are not announced");
  await page.click("#letters");
}

const pastShown = (page) => page.evaluate(() => ({
  mark: !document.querySelector("#past-mark").hidden,
  framed: document.querySelector("#lcd-box").classList.contains("past"),
  notes: [...document.querySelectorAll(".past-note")].every((n) => !n.hidden && n.textContent.includes("the past")),
  valuetext: document.querySelector("#timeline").getAttribute("aria-valuetext"),
  now: !document.querySelector("#now").disabled,
}));
const rowsShown = (page) => page.$eval("#lcd", (l) => l.dataset.rows);
const waitRows = (page, words) =>
  page.waitForFunction((w) => document.querySelector("#lcd").dataset.rows?.includes(w), {}, words);

// The timeline: dragged, stepped by its keys and buttons, the past marked as such and its
// scenario saved; Now, and a keypad key, come back to the device as it is.
async function timeline(page, url, cdp) {
  await atTheRoot(page, url);
  // Two keys read on two passes in a row: one pass shows the first one's effect, the next the second's.
  const tdescarga = await api(url, "POST", "/api/keys", "cc");
  const state = { passes: tdescarga.passes - 1 };
  await waitRows(page, ">tdescarga");
  check(!(await pastShown(page)).mark, "the page shows now at first");

  // Dragged with the mouse to its left end: the start-up's picture, marked as the past.
  const box = await (await page.$("#timeline")).boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x - 50, box.y + box.height / 2, { steps: 5 });
  await page.mouse.up();
  await page.waitForFunction(() => !document.querySelector("#past-mark").hidden &&
    document.querySelector("#timeline-at").textContent.startsWith("the past: pass 0 "));
  let shown = await pastShown(page);
  check(shown.framed && shown.notes && shown.now && shown.valuetext.startsWith("pass 0 of ") &&
    shown.valuetext.endsWith("the past"), "dragged to its start, the timeline shows pass 0 marked as the past");
  // Just after the start-up, before the first pass has written it, the LCD shows nothing.
  check((await rowsShown(page)).replace(/[*\s]/g, "") === "" && (await rowsOf(page)) === "the LCD shows nothing",
    "with the LCD as it was then: blank, and said to be");
  check((await textOf(page, "#lcd-said")).startsWith("the past, pass 0: "), "and says so to a screen reader");

  // On the focused range, the arrows move a pass at a time; ] and [ too.
  await page.focus("#timeline");
  await page.keyboard.press("ArrowRight");
  await page.waitForFunction(() => document.querySelector("#timeline-at").textContent.startsWith("the past: pass 1 "));
  check((await rowsShown(page)).includes(">Weigth"), "ArrowRight on the timeline shows pass 1");
  await page.$eval("#timeline", (r, at) => {
    r.value = String(at);
    r.dispatchEvent(new Event("input", { bubbles: true }));
  }, state.passes);
  await page.waitForFunction((at) => document.querySelector("#timeline-at").textContent.startsWith(`the past: pass ${at} `),
    {}, state.passes);
  check((await rowsShown(page)).includes(">state"), "the pass of the first key shows what it did");
  await page.keyboard.press("]");
  await page.waitForFunction((at) => document.querySelector("#timeline-at").textContent.startsWith(`the past: pass ${at} `),
    {}, tdescarga.passes);
  check((await rowsShown(page)).includes(">tdescarga"), "] shows the next pass, the second key's");
  const seen = await api(url, "GET", `/api/picture?at=${tdescarga.passes}`);
  check((await rowsShown(page)) === seen.rows.join("\n"), "as the server's look at that pass shows it");
  await page.click("#earlier");
  await page.waitForFunction((at) => document.querySelector("#timeline-at").textContent.startsWith(`the past: pass ${at} `),
    {}, state.passes);
  check((await rowsShown(page)).includes(">state"), "earlier goes back a pass");

  // Saved as a scenario at that pass, without a recording: pesadora-lab test passes it.
  const saved = path.join(work, "downloads-scenario");
  fs.mkdirSync(saved);
  await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: saved });
  await page.click("#save-scenario");
  const file = await waitForDownload(saved, (n) => new RegExp(`^pesadora-segment-\\d+-pass-${state.passes}\\.yaml$`).test(n), page);
  const text = fs.readFileSync(file, "utf8");
  check(text.includes("*>state             0*") && text.includes("  - keys: \"c\""), "Save as scenario saves that pass's scenario");
  const replay = spawnSync(lab, ["test", file], { encoding: "utf8" });
  console.log(replay.stdout + replay.stderr);
  check(replay.status === 0 && replay.stdout.includes("1 passed"), "pesadora-lab test passes it");

  // Now, from its button and its letter.
  await page.click("#now");
  await page.waitForFunction(() => document.querySelector("#past-mark").hidden);
  shown = await pastShown(page);
  check(!shown.framed && !shown.now && shown.valuetext.startsWith("now, pass ") && (await rowsShown(page)).includes(">tdescarga") &&
    (await focused(page)) === "timeline", "Now shows the device as it is, the focus kept on the timeline");
  await page.keyboard.press("Home");
  await page.waitForFunction(() => !document.querySelector("#past-mark").hidden);
  await page.keyboard.press("n");
  await page.waitForFunction(() => document.querySelector("#past-mark").hidden);
  check((await rowsShown(page)).includes(">tdescarga"), "n comes back to now too");

  // A keypad key in the past acts on the device as it is, and shows it.
  await page.keyboard.press("Home");
  await page.waitForFunction(() => !document.querySelector("#past-mark").hidden);
  await page.focus("#panel");
  await page.keyboard.press("c");
  await waitRows(page, ">Zero");
  check(!(await pastShown(page)).mark, "a keypad key returns to now, where it was read");

  // A power cycle from a script while the page looks back, the new segment soon past the pass
  // looked at: the page comes back to now, in the new segment.
  await page.focus("#timeline");
  await page.keyboard.press("Home");
  await page.waitForFunction(() => !document.querySelector("#past-mark").hidden);
  const cycled = await api(url, "POST", "/api/power-cycle", "{}");
  await api(url, "POST", "/api/wait", JSON.stringify({ passes: 100000, now: true }));
  await page.waitForFunction(() => document.querySelector("#past-mark").hidden);
  await waitRows(page, ">Weigth");
  check(cycled.segment === (await api(url, "GET", "/api/picture")).segment, "a power cycle elsewhere returns the page to now");
}

// A speed set through the interface shows in the select, listed or not.
async function speedsSetElsewhere(page, url) {
  const shown = () => page.$eval("#speed", (s) => [s.value, s.selectedOptions[0]?.textContent]);
  for (const [speed, value, text] of [[3.5, "3.5", "3.5×"], ["max", "max", "max"], [1, "1", "1× (209 passes a second)"]]) {
    await api(url, "PUT", "/api/speed", JSON.stringify({ speed }));
    await page.waitForFunction((v) => document.querySelector("#speed").value === v, {}, value);
    const [v, t] = await shown();
    check(v === value && t === text, `the select shows the speed ${value}`);
  }
  check((await page.$$("#speed option")).length === 5, "an unlisted speed's option goes with it");
}

// While nothing happens the status line is quiet: the passes go on beside it, unspoken.
async function quietStatus(page) {
  await page.evaluate(() => {
    window.spoken = [];
    const heard = new MutationObserver((records) => window.spoken.push(...records.map((r) => r.target.textContent)));
    for (const el of document.querySelectorAll("[role=status], [aria-live]")) {
      heard.observe(el, { childList: true, characterData: true, subtree: true });
    }
    window.counted = 0;
    new MutationObserver(() => window.counted++).observe(document.querySelector("#passes"),
      { childList: true, characterData: true, subtree: true });
  });
  await page.waitForFunction(() => window.counted >= 3);
  const spoken = await page.evaluate(() => window.spoken);
  check(spoken.length === 0, `the status line says nothing while the passes change (${spoken.join(" | ")})`);
}

// A page that finds every stream taken says so and tries again, with longer pauses, until it
// gets one; a server that goes away and comes back on its port is found again. Returns the
// server running at the end.
async function streamRefusedAndLost(browser, server, url) {
  const held = await takeAllStreams(url);
  const page = await openPage(browser);
  await page.goto(url);
  await waitForText(page, "#state", "the server refused the event stream");
  await waitForText(page, "#passes", "next try in 2 s");
  check(true, "a refused stream is said and tried again after longer pauses");
  await page.waitForSelector("#lcd svg");
  check(true, "the LCD is drawn without a stream");
  for (const req of held) req.destroy();
  await page.waitForFunction(() => document.querySelector("#state").textContent.startsWith("browsing"));
  check(true, "the stream is taken once one is free");

  server.kill("SIGTERM");
  check((await ended(server)) === 0, "the server ends with status 0 on SIGTERM");
  await waitForText(page, "#state", "the device cannot be reached");
  check(true, "a lost server is said");
  const again = await startServer(new URL(url).port);
  await page.waitForFunction(() => document.querySelector("#state").textContent.startsWith("browsing"));
  check(true, "a server started again on the port is followed again");
  const p = await api(url, "POST", "/api/keys", "c");
  await page.waitForFunction((n) => Number(/(\d+) passes/.exec(document.querySelector("#passes").textContent)?.[1]) >= n,
    {}, p.passes);
  check(true, "with the device's passes");
  await page.close();
  return again.server;
}

main().catch((e) => {
  console.error(e.stack || String(e));
  process.exit(1);
});
