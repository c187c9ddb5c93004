// The guest page: adds songs through POST /api/upload, one request per
// file so each has its own progress bar and result, and shows the queue
// from GET /api/queue every two seconds. Names are only ever set as text.
"use strict";

const refreshMs = 2000;
const $ = (id) => document.getElementById(id);
let you = null;

function item(text, className) {
  const li = document.createElement("li");
  li.textContent = text;
  if (className) li.className = className;
  return li;
}

function showQueue(state) {
  you = state.you;
  const now = state.now_playing;
  $("now-playing").textContent = now ? now.name : "Nothing is playing.";
  $("now-playing").classList.toggle("mine", Boolean(now && now.mine));

  const queue = $("queue");
  queue.replaceChildren(...state.queue.map((song) => {
    const li = item(song.name, song.mine ? "mine" : "");
    if (song.arriving) {
      li.classList.add("arriving");
      const note = document.createElement("span");
      note.className = "time";
      note.textContent = "on its way in";
      li.append(note);
    }
    return li;
  }));
  $("queue-empty").classList.toggle("hidden", state.queue.length > 0);

  $("played").replaceChildren(...state.recently_played.map((song) => {
    const li = item(song.name);
    const time = document.createElement("span");
    time.className = "time";
    time.textContent = song.at.slice(11, 16);
    li.append(time);
    return li;
  }));

  const needsPin = you.pin_required && !you.pin_accepted;
  $("pin-form").classList.toggle("hidden", !needsPin);
  $("add-button").classList.toggle("hidden", needsPin);
  $("limits").textContent = `Up to ${you.per_guest} songs waiting at a time, ${you.max_mb} MB each` +
    (you.waiting ? ` (you have ${you.waiting} waiting)` : "") + ".";
  $("status").textContent = state.ready ? "" : "The jukebox's folders are missing.";
}

async function refresh() {
  try {
    const answer = await fetch("/api/queue", { cache: "no-store" });
    showQueue(await answer.json());
  } catch (error) {
    $("status").textContent = "Cannot reach the jukebox; trying again…";
  }
}

function uploadOne(file) {
  const li = document.createElement("li");
  const name = document.createElement("div");
  name.textContent = file.name;
  const bar = document.createElement("progress");
  bar.max = 1;
  bar.value = 0;
  const result = document.createElement("p");
  result.className = "result";
  result.textContent = "Waiting…";
  li.append(name, bar, result);
  $("uploads").prepend(li);

  return new Promise((done) => {
    const form = new FormData();
    form.append("file", file, file.name);
    const request = new XMLHttpRequest();
    request.open("POST", "/api/upload");
    request.responseType = "json";
    request.upload.onprogress = (event) => {
      if (event.lengthComputable) bar.value = event.loaded / event.total;
      result.textContent = "Sending…";
    };
    request.onload = () => {
      const answer = request.response || {};
      const song = (answer.songs || [])[0];
      const refused = (answer.refused || [])[0];
      if (request.status >= 200 && request.status < 300 && song) {
        bar.value = 1;
        result.textContent = `Added as “${song.name}”`;
        result.classList.add("ok");
      } else {
        result.textContent = "Not added: " + ((refused && refused.reason) || answer.error || `error ${request.status}`);
        result.classList.add("refused");
      }
      refresh();
      done();
    };
    request.onerror = () => {
      result.textContent = "Not added: the connection broke off";
      result.classList.add("refused");
      done();
    };
    request.send(form);
  });
}

async function uploadAll(files) {
  for (const file of files) await uploadOne(file);
}

$("songs").addEventListener("change", (event) => {
  const files = Array.from(event.target.files);
  event.target.value = "";
  uploadAll(files);
});

$("pin-form").addEventListener("submit", async (event) => {
  event.preventDefault();
  const answer = await fetch("/api/pin", {
    method: "POST",
    headers: { "Content-Type": "application/x-www-form-urlencoded" },
    body: new URLSearchParams({ pin: $("pin").value }),
  });
  const wait = answer.headers.get("Retry-After");
  $("pin-result").textContent = answer.ok ? ""
    : answer.status === 429 ? `Too many wrong PINs from here; try again in ${wait} seconds`
    : "Wrong PIN";
  $("pin").value = "";
  refresh();
});

// Drag and drop on a desktop: anywhere on the page.
let dragDepth = 0;
document.addEventListener("dragenter", (event) => {
  event.preventDefault();
  dragDepth += 1;
  document.body.classList.add("dragging");
});
document.addEventListener("dragleave", () => {
  dragDepth = Math.max(0, dragDepth - 1);
  if (dragDepth === 0) document.body.classList.remove("dragging");
});
document.addEventListener("dragover", (event) => event.preventDefault());
document.addEventListener("drop", (event) => {
  event.preventDefault();
  dragDepth = 0;
  document.body.classList.remove("dragging");
  if (you && you.pin_required && !you.pin_accepted) return;
  uploadAll(Array.from(event.dataTransfer.files));
});

refresh();
setInterval(refresh, refreshMs);
