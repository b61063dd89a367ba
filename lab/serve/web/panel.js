// The front panel page: follows the device through its event stream, sends the keypad's keys
// one request at a time in the order pressed, pauses, steps and resumes the device, and records
// the keys as a scenario file.
"use strict";

// The keypad's letters, as the device answers them at /api/keypad, and its keys by name.
let keys = "";
const keyByName = {};
// Keys of the computer's keyboard that stand for the keypad's, as its labels read.
const NAMED_KEYS = { ArrowDown: "down", ArrowUp: "up", Enter: "ok", Escape: "back" };
// The letters of the pause (and resume) and of the step, and their buttons.
const PACE_KEYS = { p: "#pause", s: "#step" };
const $ = (sel) => document.querySelector(sel);

async function api(method, path, body, type) {
  const opts = { method, headers: {} };
  if (body !== undefined) {
    opts.body = body;
    opts.headers["Content-Type"] = type || "text/plain";
  }
  const res = await fetch(path, opts);
  const json = await res.json();
  if (!res.ok) throw new Error(json.error || res.statusText);
  return json;
}

// Requests from this page, one after the other: keys keep their order, and a recording sees
// each answer in the order the device ran them.
let chain = Promise.resolve();
function queue(work) {
  chain = chain.then(work).catch((e) => showError(e));
  return chain;
}

// The status line: what it says first is spoken when it changes (the mode, the program's end,
// the event stream's state, an error); the passes beside it go on without a word.
const status = { link: "connecting…", error: null, mode: "", passes: "", retry: "" };

function setText(el, text) {
  // Written only when it changes: a live region speaks on every write.
  if (el.textContent !== text) el.textContent = text;
}

function say() {
  setText($("#state"), status.error ?? status.link ?? status.mode);
  setText($("#passes"), status.link === null ? status.passes : status.retry);
}

function showError(e) {
  status.error = "error: " + e.message;
  say();
}

// A control disabled while it has the focus would drop it to the page's body: the focus goes
// to `next` first.
function setDisabled(el, off, next) {
  if (el.disabled === off) return;
  if (off && document.activeElement === el) next.focus();
  el.disabled = off;
}

let lastPicture = null;
function show(p) {
  lastPicture = p;
  if (p.svg) $("#lcd").innerHTML = p.svg;
  const ended = p.ended === null ? "" : `, ended with status ${p.ended} (power cycle to start again)`;
  status.mode = p.mode + ended + (p.paused ? ", paused" : "");
  status.passes = `, ${p.passes} passes since power-on`;
  status.error = null;
  say();
  $("#lcd").dataset.rows = p.rows.join("\n");
  showPaused(p.paused);
  // Once the program has ended the device reads no key until a power cycle; paused, until a
  // resume.
  const off = p.ended !== null || p.paused;
  for (const b of document.querySelectorAll(".keys button")) setDisabled(b, off, $("#panel"));
}

// The toggle says the state by aria-pressed, its name staying "pause"; the mark shows it by the
// LCD, and the status line says it.
let paused = false;
function showPaused(on) {
  paused = on;
  $("#pause").setAttribute("aria-pressed", String(on));
  $("#paused-mark").hidden = !on;
  $("#lcd-box").classList.toggle("paused", on);
}

// The select lists the usual speeds; another one, set through the interface, gets an option of
// its own in its place by value.
function showSpeed(speed) {
  const select = $("#speed");
  const value = String(speed);
  if (select.value === value) return;
  select.querySelector("option[data-other]")?.remove();
  if (![...select.options].some((o) => o.value === value)) {
    const rank = (v) => (v === "max" ? Infinity : Number(v));
    const other = new Option(`${value}×`, value);
    other.dataset.other = "";
    const after = [...select.options].find((o) => rank(o.value) > rank(value));
    select.insertBefore(other, after ?? null);
  }
  select.value = value;
}

// ---- values and cells, refreshed after pictures and once a second
let baseline = null;
let refreshing = false;
// Whether an event stream is open; without one the LCD is drawn from these refreshes.
let streaming = false;
// Speed changes sent from this page and not yet answered, and those answered: an answer to a
// refresh sent before a change is older than the change.
let speedsSent = 0;
let speedsDone = 0;
async function refresh() {
  if (refreshing) return;
  refreshing = true;
  const speedsBefore = speedsDone;
  try {
    const [values, cells, picture, speed] = await Promise.all([
      api("GET", "/api/values"), api("GET", "/api/eeprom"),
      api("GET", streaming ? "/api/picture" : "/api/picture?svg=1"), api("GET", "/api/speed")]);
    showValues(values);
    // The passes go on between pictures; the drawing stays the event stream's.
    if (!streaming) show(picture);
    else if (lastPicture === null || picture.passes >= lastPicture.passes) show({ ...picture, svg: null });
    if (speedsSent === speedsDone && speedsBefore === speedsDone) showSpeed(speed.speed);
    if (baseline === null) baseline = cells;
    showCells(cells);
  } catch (e) {
    // With the stream lost the status line says so already.
    if (status.link === null) showError(e);
  } finally {
    refreshing = false;
  }
}

function cell(tr, text, cls) {
  const td = document.createElement("td");
  td.textContent = text;
  if (cls) td.className = cls;
  tr.appendChild(td);
  return td;
}

function showValues(values) {
  const body = $("#values tbody");
  const rows = values.map((v) => {
    const tr = document.createElement("tr");
    tr.dataset.path = v.path;
    const th = document.createElement("th");
    th.scope = "row";
    th.textContent = v.path;
    tr.appendChild(th);
    cell(tr, v.labels.en === v.labels.es ? v.labels.en : `${v.labels.en} / ${v.labels.es}`);
    cell(tr, `${v.value}${v.unit ? " " + v.unit : ""}`, "num value");
    cell(tr, v.editable ? `${v.min}..${v.max}` : "shown");
    cell(tr, v.saved === null ? "" : String(v.saved), "num saved");
    return tr;
  });
  body.replaceChildren(...rows);
}

function showCells(cells) {
  const body = $("#eeprom tbody");
  const rows = [];
  const head = document.createElement("tr");
  head.appendChild(document.createElement("td")); // the corner: heads neither a row nor a column
  for (let c = 0; c < 16; c++) {
    const th = document.createElement("th");
    th.scope = "col";
    th.textContent = "+" + c.toString(16);
    head.appendChild(th);
  }
  rows.push(head);
  for (let r = 0; r < 16; r++) {
    const tr = document.createElement("tr");
    const th = document.createElement("th");
    th.scope = "row";
    th.textContent = (r * 16).toString(16).padStart(2, "0");
    tr.appendChild(th);
    for (let c = 0; c < 16; c++) {
      const i = r * 16 + c;
      const changed = cells[i] !== baseline[i];
      const td = cell(tr, cells[i].toString(16).padStart(2, "0"), changed ? "changed" : "");
      td.title = `cell ${i}: ${cells[i]}${changed ? ` (was ${baseline[i]})` : ""}`;
    }
    rows.push(tr);
  }
  body.replaceChildren(...rows);
}

// ---- recording: keys with the exact idle passes between them, checkpoints, power cycles
let rec = null;

function frameBlock(rows) {
  return rows.map((r) => "      " + r).join("\n");
}

function eepromLine(cells, first) {
  const diff = [];
  cells.forEach((v, i) => {
    if (v !== first[i]) diff.push(`${i}: ${v}`);
  });
  return diff.length === 0 ? "none" : `{cells: {${diff.join(", ")}}}`;
}

function recIdle(passes) {
  const idle = passes - rec.passes;
  if (idle <= 0) return;
  recFlushKeys();
  rec.steps.push(`  - wait: ${idle}`);
  rec.passes = passes;
}

function recFlushKeys() {
  if (rec.keys === "") return;
  rec.steps.push(`  - keys: ${rec.keys}`);
  rec.keys = "";
}

function recKey(key, p) {
  // A key the device did not read (it had ended) is not part of the scenario.
  if (p.passes <= rec.passes) return;
  recIdle(p.passes - 1);
  rec.keys += key;
  rec.passes = p.passes;
  if (p.ended !== null) {
    recFlushKeys();
    rec.steps.push(`  - expect-exit: ${p.ended}`);
    finishRecording();
  }
}

function recCheckpoint(p) {
  recIdle(p.passes);
  recFlushKeys();
  rec.steps.push("  - expect-lcd: |\n" + frameBlock(p.rows));
}

async function startRecording() {
  const [cells, first] = await Promise.all([api("GET", "/api/eeprom"), api("GET", "/api/eeprom/first-start")]);
  // The recording begins at a start-up on exactly these cells, as the scenario's will.
  const p = await api("PUT", "/api/eeprom?svg=1", JSON.stringify(cells), "application/json");
  baseline = cells;
  show(p);
  rec = { eeprom: eepromLine(cells, first), steps: [], keys: "", passes: p.passes };
  setRecording(true);
}

function finishRecording() {
  recFlushKeys();
  const text =
    "# Recorded in the front panel of pesadora-lab serve.\n" +
    "name: recorded in the front panel\n" +
    `eeprom: ${rec.eeprom}\n` +
    "steps:\n" + rec.steps.join("\n") + "\n";
  rec = null;
  setRecording(false);
  $("#scenario").textContent = text;
  $("#scenario-box").hidden = false;
  const a = document.createElement("a");
  a.href = URL.createObjectURL(new Blob([text], { type: "application/yaml" }));
  a.download = "recording.yaml";
  document.body.appendChild(a);
  a.click();
  a.remove();
}

function setRecording(on) {
  // Enabled first, so that the focus can move from the button disabled to its counterpart.
  const buttons = [[$("#record"), on, $("#stop")], [$("#checkpoint"), !on, $("#record")],
    [$("#stop"), !on, $("#record")]];
  for (const [b, off, next] of buttons) if (!off) setDisabled(b, false, next);
  for (const [b, off, next] of buttons) if (off) setDisabled(b, true, next);
  $("#rec-state").textContent = on ? "recording" : "";
  $("#rec-state").className = on ? "on" : "";
}

// ---- actions
function press(key) {
  const button = document.querySelector(`button[data-key="${key}"]`);
  button.classList.add("pressed");
  return queue(async () => {
    try {
      const p = await api("POST", "/api/keys?svg=1", key);
      show(p);
      // Said once per key, not on every repaint: the rows as the key left them.
      $("#lcd-said").textContent = p.lcd.map((r) => r.trim()).join(". ");
      if (rec) recKey(key, p);
    } finally {
      button.classList.remove("pressed");
    }
  });
}

function powerCycle() {
  return queue(async () => {
    const p = await api("POST", "/api/power-cycle?svg=1");
    if (rec) {
      recIdle(p.passes_before);
      recFlushKeys();
      rec.steps.push("  - power-cycle");
      rec.passes = 0;
    }
    baseline = null;
    show(p);
    refresh();
  });
}

function togglePause() {
  return queue(async () => show(await api("POST", paused ? "/api/resume?svg=1" : "/api/pause?svg=1")));
}

// The passes of the field, as the device takes them: a number out of its range is refused with
// the device's own sentence.
function step() {
  const passes = Number($("#step-passes").value);
  return queue(async () => {
    const p = await api("POST", "/api/step?svg=1", JSON.stringify({ passes }), "application/json");
    show(p);
    $("#lcd-said").textContent = `after ${passes} ${passes === 1 ? "pass" : "passes"}: ` +
      p.lcd.map((r) => r.trim()).join(". ");
  });
}

function checkpoint() {
  return queue(async () => {
    const p = await api("GET", "/api/picture?svg=1");
    if (rec) recCheckpoint(p);
  });
}

function stopRecording() {
  return queue(async () => {
    const p = await api("GET", "/api/picture?svg=1");
    if (!rec) return;
    recCheckpoint(p);
    finishRecording();
  });
}

// The event stream, opened again after a loss or a refusal (503 while the server has all the
// streams it takes) with pauses that double up to MAX_RETRY_MS.
const FIRST_RETRY_MS = 1000;
const MAX_RETRY_MS = 10000;
let retryMs = FIRST_RETRY_MS;
function follow() {
  const events = new EventSource("/api/events?svg=1");
  let timer = null;
  events.onmessage = (e) => {
    streaming = true;
    status.link = null;
    retryMs = FIRST_RETRY_MS;
    show(JSON.parse(e.data));
    // Values follow the pictures, at most four times a second.
    if (timer === null) {
      timer = setTimeout(() => {
        timer = null;
        refresh();
      }, 250);
    }
  };
  events.onerror = () => {
    // Closed: the server answered, but not with a stream; connecting: the stream was lost.
    const refused = events.readyState === EventSource.CLOSED;
    events.close();
    streaming = false;
    // Requests failing for the same reason have nothing more to say.
    status.error = null;
    status.link = refused ? "the server refused the event stream; trying again"
      : "the device cannot be reached; trying again";
    status.retry = ` (next try in ${retryMs / 1000} s)`;
    say();
    setTimeout(follow, retryMs);
    retryMs = Math.min(retryMs * 2, MAX_RETRY_MS);
  };
}

// The one-letter shortcuts, which the switch turns off; remembered in this browser.
function lettersOn() {
  return $("#letters").checked;
}

function setUpLetters() {
  const box = $("#letters");
  try {
    box.checked = localStorage.getItem("pesadora.letters") !== "off";
  } catch {
    // Storage refused (a private window's setting): the switch starts on, as it does anyway.
  }
  box.addEventListener("change", () => {
    try {
      localStorage.setItem("pesadora.letters", box.checked ? "on" : "off");
    } catch {
      // Not remembered; the switch holds for this page.
    }
    labelShortcuts();
  });
}

function labelShortcuts() {
  for (const b of document.querySelectorAll(".keys button[data-key]")) {
    const named = Object.keys(NAMED_KEYS).filter((k) => NAMED_KEYS[k] === b.dataset.name);
    const all = (lettersOn() ? [b.dataset.key] : []).concat(named);
    if (all.length > 0) b.setAttribute("aria-keyshortcuts", all.join(" "));
    else b.removeAttribute("aria-keyshortcuts");
  }
  for (const [letter, id] of Object.entries(PACE_KEYS)) {
    if (lettersOn()) $(id).setAttribute("aria-keyshortcuts", letter);
    else $(id).removeAttribute("aria-keyshortcuts");
  }
}

// The button that a pause's or a step's letter stands for, or null: the letters act on the
// panel, on its keypad's buttons (disabled while paused) and on these two buttons, never in
// another control.
function paceButtonOf(e) {
  if (e.ctrlKey || e.altKey || e.metaKey || e.key.length !== 1 || !lettersOn()) return null;
  const t = e.target;
  const onKey = t instanceof HTMLButtonElement && t.dataset.key !== undefined;
  const here = t === $("#panel") || onKey || Object.values(PACE_KEYS).some((id) => t === $(id));
  const id = PACE_KEYS[e.key.toLowerCase()];
  return here && id !== undefined ? $(id) : null;
}

// The keypad key a key-down stands for, or null. Shortcuts act on the panel itself and on its
// keypad's buttons, never in another control; Enter on a key button is the button's own.
function keypadKeyOf(e) {
  if (e.ctrlKey || e.altKey || e.metaKey) return null;
  const onKey = e.target instanceof HTMLButtonElement && e.target.dataset.key !== undefined;
  if (e.target !== $("#panel") && !onKey) return null;
  if (e.key.length === 1) {
    const k = e.key.toLowerCase();
    return lettersOn() && k.length === 1 && keys.includes(k) ? k : null;
  }
  if (onKey && e.key === "Enter") return null;
  return keyByName[NAMED_KEYS[e.key]] ?? null;
}

function onPanelKey(e) {
  const pace = paceButtonOf(e);
  if (pace !== null) {
    e.preventDefault();
    if (!e.repeat) pace.click();
    return;
  }
  const key = keypadKeyOf(e);
  if (key === null) return;
  e.preventDefault();
  const button = document.querySelector(`button[data-key="${key}"]`);
  if (!e.repeat && !button.disabled) press(key);
}

// Each key's button, found by the key's name, gets the letter the device takes for it.
async function setUpKeys() {
  for (const k of await api("GET", "/api/keypad")) {
    const b = document.querySelector(`button[data-name="${k.name}"]`);
    if (b === null) continue;
    b.dataset.key = k.key;
    b.querySelector("kbd").textContent = k.key;
    b.addEventListener("click", () => press(k.key));
    keys += k.key;
    keyByName[k.name] = k.key;
  }
  labelShortcuts();
}

async function init() {
  setUpLetters();
  await setUpKeys();
  const panel = $("#panel");
  panel.addEventListener("keydown", onPanelKey);
  // The page opens with the panel ready for its keys, unless the user has moved on already.
  if (document.activeElement === document.body) panel.focus({ preventScroll: true });
  $("#power").addEventListener("click", powerCycle);
  $("#pause").addEventListener("click", togglePause);
  $("#step").addEventListener("click", step);
  $("#record").addEventListener("click", () => queue(startRecording));
  $("#checkpoint").addEventListener("click", checkpoint);
  $("#stop").addEventListener("click", stopRecording);
  $("#mark").addEventListener("click", () => {
    baseline = null;
    refresh();
  });
  $("#speed").addEventListener("change", (e) => {
    const v = e.target.value;
    ++speedsSent;
    queue(async () => {
      try {
        const body = JSON.stringify({ speed: v === "max" ? "max" : Number(v) });
        showSpeed((await api("PUT", "/api/speed", body, "application/json")).speed);
      } finally {
        ++speedsDone;
      }
    });
  });
  const speed = await api("GET", "/api/speed");
  showSpeed(speed.speed);
  follow();
  refresh();
  setInterval(refresh, 1000);
}

init().catch(showError);
