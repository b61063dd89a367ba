// The front panel page: follows the device through its event stream, sends the keypad's keys
// one request at a time in the order pressed, pauses, steps and resumes the device, looks back
// at an earlier pass on its timeline, and records the keys as a scenario file.
"use strict";

// The keypad's letters, as the device answers them at /api/keypad, and its keys by name.
let keys = "";
const keyByName = {};
// Keys of the computer's keyboard that stand for the keypad's, as its labels read.
const NAMED_KEYS = { ArrowDown: "down", ArrowUp: "up", Enter: "ok", Escape: "back" };
// The letters of the pause (and resume) and of the step, and of the timeline: a pass earlier,
// a pass later, and back to now; and their buttons.
const PACE_KEYS = { p: "#pause", s: "#step", "[": "#earlier", "]": "#later", n: "#now" };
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
  // A new segment (a power cycle, an image put) has none of the passes looked at.
  if (past !== null && lastPicture !== null && p.segment !== lastPicture.segment) backToNow();
  lastPicture = p;
  if (p.svg) liveSvg = p.svg;
  showTimeline();
  if (past === null) drawLcd(p);
  const ended = p.ended === null ? "" : `, ended with status ${p.ended} (power cycle to start again)`;
  status.mode = p.mode + ended + (p.paused ? ", paused" : "");
  status.passes = `, ${p.passes} passes since power-on`;
  status.error = null;
  say();
  showPaused(p.paused);
  // Once the program has ended the device reads no key until a power cycle; paused, until a
  // resume.
  const off = p.ended !== null || p.paused;
  for (const b of document.querySelectorAll(".keys button")) setDisabled(b, off, $("#panel"));
}

// The stream sends every change of the picture in order, but not the passes that go on between
// them: a refresh gives those alone. Its answer may be older than the stream's last event (a
// pause or a resume on the same pass), so all else stays the stream's.
function showPasses(p) {
  if (lastPicture === null || p.segment !== lastPicture.segment || p.passes <= lastPicture.passes) return;
  lastPicture = { ...lastPicture, passes: p.passes };
  status.passes = `, ${p.passes} passes since power-on`;
  status.error = null;
  say();
  showTimeline();
}

// The live LCD's last drawing, drawn again on the way back from the past.
let liveSvg = null;
function drawLcd(p) {
  if (p.svg) {
    $("#lcd").innerHTML = p.svg;
    // Just after a start-up, before the first pass writes it, the LCD shows nothing: its
    // drawing's text is blank, and a screen reader is told so instead.
    const svg = $("#lcd svg");
    if (svg && svg.getAttribute("aria-label")?.trim() === "") svg.setAttribute("aria-label", "the LCD shows nothing");
  }
  $("#lcd").dataset.rows = p.rows.join("\n");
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
    if (!streaming) show(picture);
    else showPasses(picture);
    if (speedsSent === speedsDone && speedsBefore === speedsDone) showSpeed(speed.speed);
    if (baseline === null) baseline = cells;
    // Looking back, the tables stay as they were at that pass.
    if (past !== null) return;
    showValues(values);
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

// ---- the timeline: an earlier pass of the current segment, as the server's replay shows it
let past = null; // the pass shown, or null for now
let aimed = null; // the pass last asked for, shown or on its way; null for now
let looks = 0; // counts the looks begun and the returns to now: an answer older than either is dropped
let wanted = null; // the pass asked for while a look is under way
let looking = false;

function showTimeline() {
  const range = $("#timeline");
  const now = lastPicture === null ? 0 : lastPicture.passes;
  range.max = String(now);
  // A drag under way keeps its place while the answers come.
  range.value = String(aimed ?? now);
  range.setAttribute("aria-valuetext", aimed === null ? `now, pass ${now}` : `pass ${aimed} of ${now}, the past`);
  setText($("#timeline-at"), past === null ? `now: pass ${now}` : `the past: pass ${past} of ${now}`);
}

function markPast(on) {
  $("#lcd-box").classList.toggle("past", on);
  $("#past-mark").hidden = !on;
  for (const note of document.querySelectorAll(".past-note")) {
    note.hidden = !on;
    note.textContent = on ? ` at pass ${past}, the past` : "";
  }
  // Enabled before the focus may move to it, disabled once it has moved on.
  if (on) setDisabled($("#now"), false, $("#timeline"));
  else setDisabled($("#now"), true, $("#timeline"));
}

// The pass asked for, looked at once the one under way has answered: a drag asks for many.
function lookAt(pass) {
  if (lastPicture === null) return;
  if (pass >= lastPicture.passes) {
    backToNow();
    return;
  }
  wanted = Math.max(0, pass);
  aimed = wanted;
  if (looking) return;
  looking = true;
  const look = ++looks;
  const segment = lastPicture.segment;
  (async () => {
    try {
      while (wanted !== null && look === looks) {
        const at = wanted;
        wanted = null;
        const [p, values, cells] = await Promise.all([
          api("GET", `/api/picture?svg=1&at=${at}`), api("GET", `/api/values?at=${at}`),
          api("GET", `/api/eeprom?at=${at}`)]);
        if (look !== looks || wanted !== null) continue;
        // Looked at in a segment begun since: not the run the timeline showed.
        if (p.segment !== segment) {
          backToNow();
          break;
        }
        showPast(at, p, values, cells);
      }
    } catch (e) {
      if (look === looks) {
        backToNow();
        showError(e);
      }
    } finally {
      looking = false;
      // A pass asked for after a return to now: looked at now.
      if (wanted !== null && look !== looks) lookAt(wanted);
    }
  })();
}

function showPast(at, p, values, cells) {
  past = at;
  drawLcd(p);
  markPast(true);
  showTimeline();
  if (baseline === null) baseline = cells;
  showValues(values);
  showCells(cells);
  $("#lcd-said").textContent = `the past, pass ${at}: ` + p.lcd.map((r) => r.trim()).join(". ");
}

function backToNow() {
  ++looks;
  wanted = null;
  const was = aimed;
  aimed = null;
  if (lastPicture !== null) showTimeline();
  if (past === null) {
    if (was !== null) refresh();
    return;
  }
  past = null;
  markPast(false);
  if (lastPicture !== null) drawLcd({ ...lastPicture, svg: liveSvg });
  $("#lcd-said").textContent = "now";
  refresh();
}

function shownPass() {
  return aimed ?? lastPicture?.passes ?? 0;
}

// The scenario of the pass shown, as the server writes it, saved under the name it gives.
async function saveScenario() {
  const query = past === null ? "" : `?to=${past}`;
  const res = await fetch("/api/scenario" + query);
  if (!res.ok) throw new Error((await res.json()).error || res.statusText);
  const name = /filename="([^"]+)"/.exec(res.headers.get("Content-Disposition") ?? "")?.[1] ?? "scenario.yaml";
  const a = document.createElement("a");
  a.href = URL.createObjectURL(await res.blob());
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  $("#lcd-said").textContent = `saved ${name}`;
}

function setUpTimeline() {
  $("#timeline").addEventListener("input", (e) => lookAt(Number(e.target.value)));
  $("#earlier").addEventListener("click", () => lookAt(shownPass() - 1));
  $("#later").addEventListener("click", () => lookAt(shownPass() + 1));
  $("#now").addEventListener("click", () => {
    backToNow();
    $("#timeline").focus();
  });
  $("#save-scenario").addEventListener("click", () => saveScenario().catch(showError));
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
  // A key acts on the device as it is now: what it does is shown there.
  backToNow();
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
  backToNow();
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
  backToNow();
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
  const here = t === $("#panel") || onKey || t === $("#timeline") ||
    Object.values(PACE_KEYS).some((id) => t === $(id));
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
    if (!e.repeat || pace.id === "earlier" || pace.id === "later") pace.click();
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
  $("#record").addEventListener("click", () => {
    backToNow();
    queue(startRecording);
  });
  setUpTimeline();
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
