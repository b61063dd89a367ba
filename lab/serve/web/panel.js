// The front panel page: follows the device through its event stream, sends the keypad's keys
// one request at a time in the order pressed, and records them as a scenario file.
"use strict";

// The keypad's letters, as the device answers them at /api/keypad.
let keys = "";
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

function showError(e) {
  $("#status").textContent = "error: " + e.message;
}

let lastPicture = null;
function show(p) {
  lastPicture = p;
  if (p.svg) $("#lcd").innerHTML = p.svg;
  const ended = p.ended === null ? "" : `, ended with status ${p.ended} (power cycle to start again)`;
  $("#status").textContent = `${p.mode}, ${p.passes} passes since power-on${ended}`;
  $("#lcd").dataset.rows = p.rows.join("\n");
}

// ---- values and cells, refreshed after pictures and once a second
let baseline = null;
let refreshing = false;
async function refresh() {
  if (refreshing) return;
  refreshing = true;
  try {
    const [values, cells, picture] = await Promise.all([
      api("GET", "/api/values"), api("GET", "/api/eeprom"), api("GET", "/api/picture")]);
    showValues(values);
    // The passes go on between pictures; the drawing stays the event stream's.
    if (lastPicture === null || picture.passes >= lastPicture.passes) show({ ...picture, svg: null });
    if (baseline === null) baseline = cells;
    showCells(cells);
  } catch (e) {
    showError(e);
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
  head.appendChild(document.createElement("th"));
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
  $("#record").disabled = on;
  $("#checkpoint").disabled = !on;
  $("#stop").disabled = !on;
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

function follow() {
  const events = new EventSource("/api/events?svg=1");
  let timer = null;
  events.onmessage = (e) => {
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
    $("#status").textContent = "the device cannot be reached; trying again…";
  };
}

// Each key's button, found by the key's name, gets the letter the device takes for it.
async function setUpKeys() {
  for (const k of await api("GET", "/api/keypad")) {
    const b = document.querySelector(`button[data-name="${k.name}"]`);
    if (b === null) continue;
    b.dataset.key = k.key;
    b.setAttribute("aria-keyshortcuts", k.key);
    b.querySelector("kbd").textContent = k.key;
    b.addEventListener("click", () => press(k.key));
    keys += k.key;
  }
}

async function init() {
  await setUpKeys();
  document.addEventListener("keydown", (e) => {
    if (e.ctrlKey || e.altKey || e.metaKey || e.repeat) return;
    if (e.target instanceof HTMLSelectElement || e.target instanceof HTMLInputElement) return;
    if (keys.includes(e.key) && e.key.length === 1) {
      e.preventDefault();
      press(e.key);
    }
  });
  $("#power").addEventListener("click", powerCycle);
  $("#record").addEventListener("click", () => queue(startRecording));
  $("#checkpoint").addEventListener("click", checkpoint);
  $("#stop").addEventListener("click", stopRecording);
  $("#mark").addEventListener("click", () => {
    baseline = null;
    refresh();
  });
  $("#speed").addEventListener("change", (e) => {
    const v = e.target.value;
    queue(() => api("PUT", "/api/speed", JSON.stringify({ speed: v === "max" ? "max" : Number(v) }), "application/json"));
  });
  const speed = await api("GET", "/api/speed");
  $("#speed").value = String(speed.speed);
  follow();
  refresh();
  setInterval(refresh, 1000);
}

init().catch(showError);
