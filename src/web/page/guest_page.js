// The guest page once its script runs: adds songs through POST
// /api/upload, one request per file so each has its own progress and
// result, and redraws the lists from GET /api/queue every two seconds in
// the markup the server first sent. Every name is set as text, never as
// markup; a field the server does not send is left out.
"use strict";

const refreshMs = 2000;
const queueShown = 10;
const yoursShown = 2;
const nicknameKey = "cuedeck-nickname";
const takenFormats = "MP3, M4A, AAC, FLAC, Ogg Vorbis, Opus, WAV or AIFF";
const $ = (id) => document.getElementById(id);

let you = null;
let state = null;
let lastHeard = null;      // when the page server last answered
let unreachable = false;
let room = null;           // songs the guest may still add, counted down as they go
let sending = 0;
let nicknameResent = false;
const kept = [];           // picks beyond the guest's room, sent as room frees: {file, entry, cancel}

document.documentElement.classList.add("js");

function el(tag, className, ...children) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  node.append(...children);
  return node;
}

const span = (className, text) => el("span", className, text);

function labelOf(song) {
  return song.label || song.name || "";
}

function startsInText(seconds) {
  const minutes = Math.round(Math.max(0, seconds) / 60);
  if (minutes < 1) return "in under a minute";
  if (minutes === 1) return "in about 1 minute";
  if (minutes < 90) return `in about ${minutes} minutes`;
  return `in about ${Math.floor(minutes / 60)} h ${minutes % 60} min`;
}

function timeLeftText(seconds) {
  const whole = Math.round(Math.max(0, seconds));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")} left`;
}

function songText(song, when) {
  const label = labelOf(song);
  const parts = [span("label", label)];
  if (song.by) parts.push(" ", span("by", `added by ${song.by}`));
  if (song.house_pick) parts.push(" ", span("badge", "the house's pick"));
  if (song.mine) parts.push(" ", span("badge", "yours"));
  if (when) parts.push(" ", span("when", when));
  const file = song.file || song.name;
  if (file && file !== label && !file.startsWith(label)) parts.push(" ", span("file", file));
  return parts;
}

function songClasses(song) {
  return "song" + (song.mine ? " mine" : "") + (song.arriving ? " arriving" : "");
}

// A song on its way in has its start time too.
function queueWhen(song) {
  const when = typeof song.starts_in === "number" ? startsInText(song.starts_in) : "";
  if (song.held) return when ? `waiting its turn, starts ${when}` : "waiting its turn";
  if (!song.arriving) return when;
  return when ? `on its way in, starts ${when}` : "on its way in";
}

const placeOf = (song, index) => (typeof song.place === "number" ? song.place : index + 1);

function queueItem(song, index) {
  return el("li", songClasses(song), span("place", String(placeOf(song, index))),
    el("span", "song-text", ...songText(song, queueWhen(song))));
}

function showQueue(queue, notListed) {
  const box = $("queue");
  if (!queue.length) {
    box.replaceChildren(el("p", "note", "The queue is empty: add a song!"));
    return;
  }
  const wasOpen = Boolean(box.querySelector("details.more[open]"));
  const items = queue.map(queueItem);
  const parts = [el("ol", "songs", ...items.slice(0, queueShown))];
  if (items.length > queueShown || notListed > 0) {
    const more = Math.max(0, items.length - queueShown) + notListed;
    const summary = el("summary", "", `${more} more song${more === 1 ? "" : "s"}`);
    summary.dataset.focus = "queue-more";
    const rest = [el("ol", "songs", ...items.slice(queueShown))];
    if (notListed > 0) rest.push(el("p", "note", `and ${notListed} more not listed here`));
    const details = el("details", "more", summary, ...rest);
    details.open = wasOpen;
    parts.push(details);
  }
  box.replaceChildren(...parts);
}

function showNow(now, stopped) {
  const box = $("now-playing");
  if (stopped) {
    const text = el("p", "note", "Nothing: the jukebox is stopped.");
    if (now) text.append(" It was playing ", span("label", labelOf(now)), ".");
    box.replaceChildren(text);
  } else if (!now) {
    box.replaceChildren(el("p", "note", "Nothing is playing."));
  } else {
    const when = typeof now.left === "number" ? timeLeftText(now.left) : "";
    const parts = [el("p", songClasses(now), ...songText(now, when))];
    if (now.skip) parts.push(voteRow(now));
    box.replaceChildren(...parts);
  }
}

// Skip by vote, when the jukebox has it: one vote a guest a song.
function voteRow(now) {
  const count = `${now.votes} of ${now.votes_needed} asked to skip`;
  if (now.voted) return el("p", "note", `You asked to skip this song (${count}).`);
  const button = el("button", "small-button", "Ask to skip");
  button.type = "button";
  button.dataset.focus = "vote";
  button.setAttribute("aria-label", `Ask to skip ${labelOf(now)} (${count})`);
  button.addEventListener("click", async () => {
    let text = "";
    try {
      const answer = await fetch("/api/vote", {
        method: "POST",
        headers: { "Content-Type": "application/x-www-form-urlencoded" },
        body: new URLSearchParams({ song: now.skip }),
      });
      const reply = await answer.json().catch(() => ({}));
      text = answer.ok ? (reply.skipped ? "Skipped: enough guests asked." : "Asked.") : reply.error || "";
    } catch (error) {
      text = "Not asked: the jukebox's page cannot be reached";
    }
    $("vote-result").textContent = text;
    refresh();
  });
  return el("p", "note", button, " ", count);
}

function showPlayed(played) {
  $("played").replaceChildren(played.length
    ? el("ol", "songs", ...played.map((song) => el("li", songClasses(song),
      el("span", "song-text", ...songText(song, (song.at || "").slice(11, 16))))))
    : el("p", "note", "Nothing yet."));
}

// Takes back one of the guest's waiting songs; the answer says what came
// of it, in a line the redraw leaves alone.
async function removeSong(song) {
  let text;
  let ok = false;
  try {
    const answer = await fetch("/api/remove", {
      method: "POST",
      headers: { "Content-Type": "application/x-www-form-urlencoded" },
      body: new URLSearchParams({ song: song.id }),
    });
    const reply = await answer.json().catch(() => ({}));
    ok = answer.ok;
    text = ok ? `Removed “${reply.removed || labelOf(song)}”: it will not play.`
      : `Not removed: ${reply.error || `error ${answer.status}`}`;
  } catch (error) {
    text = "Not removed: the jukebox's page cannot be reached";
  }
  const result = $("yours-result");
  result.className = "result " + (ok ? "ok" : "refused");
  result.textContent = text;
  refresh();
}

function removeButton(song) {
  const label = labelOf(song);
  const button = el("button", "small-button", "Remove");
  button.type = "button";
  button.setAttribute("aria-label", `Remove ${label}`);
  button.dataset.focus = `remove:${song.id}`;
  button.addEventListener("click", () => removeSong(song));
  return button;
}

// The guest's own songs with their places, found at a glance however long
// the queue, each waiting one with its Remove button; and what befell
// songs of theirs that are gone.
function showYours(now, queue, stopped) {
  const items = [];
  if (now && now.mine && !stopped) items.push(el("li", "", span("place", "now"), " ", span("label", labelOf(now))));
  queue.forEach((song, index) => {
    if (!song.mine) return;
    const item = el("li", "", span("place", `No. ${placeOf(song, index)}`), " ", span("label", labelOf(song)));
    const when = queueWhen(song);
    if (when) item.append(" ", span("when", when));
    if (song.id) item.append(" ", removeButton(song));
    items.push(item);
  });
  const notices = (you && you.notices) || [];
  const playing = now && now.mine && !stopped ? 1 : 0;
  const toSend = kept.length + sending;
  const parts = items.length || notices.length || toSend ? [el("h2", "", "Your songs")] : [];
  if (items.length || toSend) {
    parts.push(el("p", "note count", `${playing} playing, ${items.length - playing} waiting, ${toSend} to send`));
  }
  if (notices.length) parts.push(el("ul", "notices", ...notices.map((text) => el("li", "", text))));
  if (items.length) parts.push(el("ul", "yours-list", ...items.slice(0, yoursShown)));
  if (items.length > yoursShown) {
    const wasOpen = Boolean($("yours").querySelector("details.more[open]"));
    const summary = el("summary", "", `${items.length - yoursShown} more of yours`);
    summary.dataset.focus = "yours-more";
    const details = el("details", "more", summary, el("ul", "yours-list", ...items.slice(yoursShown)));
    details.open = wasOpen;
    parts.push(details);
  }
  $("yours").replaceChildren(...parts);
}

function showBanner() {
  const lines = [];
  if (unreachable) {
    const since = lastHeard ? ` The lists below are from ${lastHeard.toLocaleTimeString()} and may be out of date.` : "";
    lines.push(`The jukebox's page cannot be reached; trying again…${since}`);
  }
  if (state && state.jukebox === "stopped") {
    lines.push("The jukebox is stopped: nothing plays until it is started again. Songs you add wait in the queue.");
  }
  if (state && state.ready === false) lines.push("The jukebox's folders are missing: songs cannot be added now.");
  if (you && you.refused) lines.push("The host has refused your songs: the jukebox takes no more from you.");
  $("banner").replaceChildren(...lines.map((line) => el("p", "", line)));
  for (const id of ["now", "yours", "next", "before"]) $(id).classList.toggle("stale", unreachable);
}

function showLimits() {
  const needsPin = you.pin_required && !you.pin_accepted;
  $("pin-row").hidden = !needsPin;
  $("add-button").hidden = needsPin;
  $("limits").textContent = `Up to ${you.per_guest} songs waiting at a time, ${you.max_mb} MB each` +
    (you.waiting ? ` (you have ${you.waiting} waiting)` : "") + `. ${takenFormats}.`;
  if (!sending) room = typeof you.room === "number" ? you.room : you.per_guest - you.waiting;
  sendKept();
}

// The redraw replaces the lists: the control that had the focus gets it
// back (or, when its song is gone, the list's heading), and the page stays
// where it was scrolled.
function keepingFocus(redraw) {
  const active = document.activeElement;
  const key = active && active.dataset ? active.dataset.focus : null;
  const scroll = window.scrollY;
  redraw();
  if (key && !document.contains(active)) {
    const again = document.querySelector(`[data-focus="${CSS.escape(key)}"]`);
    (again || $("queue-title")).focus({ preventScroll: true });
  }
  window.scrollTo(window.scrollX, scroll);
}

function show(next) {
  keepingFocus(() => showState(next));
}

function showState(next) {
  state = next;
  you = next.you;
  const queue = next.queue || [];
  const stopped = next.jukebox === "stopped";
  showNow(next.now_playing, stopped);
  showQueue(queue, typeof next.queue_not_listed === "number" ? next.queue_not_listed : 0);
  showPlayed(next.recently_played || []);
  showYours(next.now_playing, queue, stopped);
  showLimits();
  resendNickname();
}

async function refresh() {
  try {
    const answer = await fetch("/api/queue", { cache: "no-store" });
    if (!answer.ok) throw new Error(`status ${answer.status}`);
    const next = await answer.json();
    unreachable = false;
    lastHeard = new Date();
    show(next);
  } catch (error) {
    unreachable = true;
  }
  showBanner();
}

// Results: the latest file's in view, older ones folded away below it.
function resultEntry(name) {
  const latest = $("results").querySelector(".latest") || el("ul", "uploads latest");
  const earlier = $("results").querySelector(".earlier") ||
    el("details", "earlier", el("summary", "", ""), el("ul", "uploads"));
  for (const old of Array.from(latest.children)) earlier.querySelector("ul").prepend(old);
  const count = earlier.querySelector("ul").children.length;
  earlier.querySelector("summary").textContent = `Earlier results (${count})`;
  const entry = el("li", "", el("div", "file-name", name));
  latest.append(entry);
  $("results").replaceChildren(latest, ...(count ? [earlier] : []));
  return entry;
}

function finish(entry, ok, text) {
  const result = entry.querySelector(".result") || el("p", "result");
  result.className = "result " + (ok ? "ok" : "refused");
  result.textContent = text;
  entry.querySelector("progress")?.remove();
  entry.querySelector(".converting")?.remove();
  entry.append(result);
}

// A song's format from its first 64 KiB, as the server tells it but more
// leniently, so the page never refuses what the server would take:
// "mp3", another format's name, or null when the bytes are no song.
const sniffBytes = 65536;
const mpegKbps = {
  1: [[0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448],
    [0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384],
    [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]],
  2: [[0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256],
    [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
    [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160]],
};
const mpegRates = { 3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000] };

function mpegFrameLength(b, at) {
  if (at + 4 > b.length || b[at] !== 0xff || (b[at + 1] & 0xe0) !== 0xe0) return 0;
  const version = (b[at + 1] >> 3) & 3, layer = 4 - ((b[at + 1] >> 1) & 3);
  const rateIndex = (b[at + 2] >> 2) & 3, bitIndex = b[at + 2] >> 4, pad = (b[at + 2] >> 1) & 1;
  if (version === 1 || layer === 4 || rateIndex === 3 || bitIndex === 0 || bitIndex === 15) return 0;
  const kbps = mpegKbps[version === 3 ? 1 : 2][layer - 1][bitIndex], rate = mpegRates[version][rateIndex];
  if (layer === 1) return (Math.floor(12000 * kbps / rate) + pad) * 4;
  return Math.floor((layer === 3 && version !== 3 ? 72000 : 144000) * kbps / rate) + pad;
}

function adtsFrameLength(b, at) {
  if (at + 7 > b.length || b[at] !== 0xff || (b[at + 1] & 0xf6) !== 0xf0) return 0;
  const length = ((b[at + 3] & 3) << 11) | (b[at + 4] << 3) | (b[at + 5] >> 5);
  return length >= 7 ? length : 0;
}

// Three frames chained, or frames to the end of a short file.
function framesChain(b, start, frameLength) {
  let at = start;
  for (let frames = 0; frames < 3; frames += 1) {
    const length = frameLength(b, at);
    if (!length) return at >= b.length && frames > 0;
    at += length;
  }
  return true;
}

function sniffFormat(b, whole) {
  const text = (at, n) => String.fromCharCode(...b.subarray(at, at + n));
  if (b.length < 12) return whole && b.length === 0 ? null : "mp3";
  if (text(0, 4) === "RIFF") return text(8, 4) === "WAVE" ? "wav" : null;
  if (text(0, 4) === "FORM") return ["AIFF", "AIFC"].includes(text(8, 4)) ? "aiff" : null;
  if (text(0, 4) === "OggS") return /vorbis|OpusHead/.test(text(27, 40)) ? "ogg" : null;
  if (text(4, 4) === "ftyp") return /M4A |M4B |mp4|iso|3gp|3g2|MSNV/.test(text(8, Math.min(64, b.length - 8))) ? "m4a" : null;
  let at = 0;
  while (text(at, 3) === "ID3" && at + 10 <= b.length) {
    at += 10 + ((b[at + 6] << 21) | (b[at + 7] << 14) | (b[at + 8] << 7) | b[at + 9]) + (b[at + 5] & 0x10 ? 10 : 0);
    if (at + 4 > b.length) return "mp3";  // the rest lies past what was read
  }
  if (text(at, 4) === "fLaC") return "flac";
  for (let start = at; start < Math.min(b.length, at + 16384); start += 1) {
    if (b[start] !== 0xff) continue;
    if (framesChain(b, start, mpegFrameLength)) return "mp3";
    if (framesChain(b, start, adtsFrameLength)) return "aac";
  }
  return whole || b.length >= sniffBytes ? null : "mp3";
}

async function formatOf(file) {
  try {
    const head = new Uint8Array(await file.slice(0, sniffBytes).arrayBuffer());
    return sniffFormat(head, file.size <= sniffBytes);
  } catch (error) {
    return "mp3";  // unreadable here: the server decides
  }
}

// A pick beyond the guest's room: kept in the page and sent once one of
// their songs has played, unless they cancel it first.
function keep(file, entry, first = false) {
  finish(entry, true, "Kept: sent once one of your songs has played");
  entry.querySelector(".result").className = "result";
  const cancel = el("button", "small-button", "Cancel");
  cancel.type = "button";
  cancel.setAttribute("aria-label", `Cancel sending ${file.name}`);
  const item = { file, entry, cancel };
  cancel.addEventListener("click", () => {
    const at = kept.indexOf(item);
    if (at >= 0) kept.splice(at, 1);
    cancel.remove();
    finish(entry, false, "Cancelled: not sent");
    refresh();
  });
  entry.append(cancel);
  if (first) kept.unshift(item);
  else kept.push(item);
}

function sendKept() {
  if (sending || !kept.length || room === null || room <= 0) return;
  const { file, entry, cancel } = kept.shift();
  cancel.remove();
  uploadOne(file, entry);
}

// What the page can tell before sending: a song too large.
function refusalBeforeSending(file) {
  if (you && file.size > you.max_mb * 1048576) return `larger than ${you.max_mb} MB`;
  return null;
}

async function uploadOne(file, entry = resultEntry(file.name)) {
  let early = refusalBeforeSending(file);
  const format = early ? null : await formatOf(file);
  if (!early && !format) early = `not a song this jukebox takes (${takenFormats})`;
  if (early) {
    finish(entry, false, `Not sent: ${early}`);
    return Promise.resolve();
  }
  if (you && room !== null && room <= 0) {
    keep(file, entry);
    return Promise.resolve();
  }
  entry.querySelector(".result")?.remove();
  if (room !== null) room -= 1;
  const bar = el("progress", "");
  bar.max = 1;
  bar.value = 0;
  bar.setAttribute("aria-label", `Sending ${file.name}`);
  const request = new XMLHttpRequest();
  const cancel = el("button", "small-button", "Cancel");
  cancel.type = "button";
  cancel.setAttribute("aria-label", `Cancel sending ${file.name}`);
  cancel.addEventListener("click", () => request.abort());
  entry.append(bar, cancel);
  sending += 1;
  return new Promise((done) => {
    const form = new FormData();
    form.append("file", file, file.name);
    request.open("POST", "/api/upload");
    request.responseType = "json";
    request.upload.onprogress = (event) => {
      if (event.lengthComputable) bar.value = event.loaded / event.total;
    };
    // Sent whole: a song of another format is made an MP3 before it joins
    // the queue.
    request.upload.onload = () => {
      if (format === "mp3") return;
      bar.removeAttribute("value");
      bar.setAttribute("aria-label", `Converting ${file.name}`);
      entry.append(el("p", "converting", "converting…"));
    };
    const end = (ok, text) => {
      sending -= 1;
      if (!ok && room !== null) room += 1;
      const hadFocus = document.activeElement === cancel;
      cancel.remove();
      finish(entry, ok, text);
      if (hadFocus) $("add-button").focus();
      refresh();
      done();
    };
    request.onload = () => {
      const answer = request.response || {};
      const song = (answer.songs || [])[0];
      const refused = (answer.refused || [])[0];
      if (request.status >= 200 && request.status < 300 && song) {
        end(true, `Added as “${song.label || song.name}”`);
      } else if (request.status === 429 && /songs waiting/.test((refused && refused.reason) || answer.error || "")) {
        // The room the page counted was gone: kept until there is some.
        sending -= 1;
        if (room !== null) room = 0;
        cancel.remove();
        entry.querySelector("progress")?.remove();
        keep(file, entry, true);  // still the next to go
        done();
      } else {
        end(false, "Not added: " + ((refused && refused.reason) || answer.error || `error ${request.status}`));
      }
    };
    request.onerror = () => end(false, "Not added: the connection broke off");
    request.onabort = () => end(false, "Cancelled: not added");
    request.send(form);
  });
}

async function uploadAll(files) {
  // The early checks need the limits: a file picked before the first
  // answer waits for it.
  if (!you) await refresh();
  for (const file of files) await uploadOne(file);
}

async function sendPin() {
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
  await refresh();
  if (answer.ok) $("add-button").focus();
}

// The nickname is kept in the browser and given to the server, which shows
// it beside the guest's songs; given again when the server has forgotten it.
async function sendNickname(nickname) {
  let text = "";
  try {
    const answer = await fetch("/api/nickname", {
      method: "POST",
      headers: { "Content-Type": "application/x-www-form-urlencoded" },
      body: new URLSearchParams({ nickname }),
    });
    const reply = await answer.json().catch(() => ({}));
    if (answer.ok) text = nickname ? "Your songs show this name." : "";
    else if (answer.status === 400) text = reply.error || "That name cannot be used.";
  } catch (error) {
    text = "";
  }
  $("nickname-result").textContent = text;
}

function saveNickname() {
  const nickname = $("nickname").value.trim();
  $("nickname").value = nickname;
  if (nickname === (localStorage.getItem(nicknameKey) || "") && you && you.nickname === (nickname || null)) return;
  if (nickname) localStorage.setItem(nicknameKey, nickname);
  else localStorage.removeItem(nicknameKey);
  sendNickname(nickname).then(refresh);
}

function resendNickname() {
  const stored = localStorage.getItem(nicknameKey) || "";
  // A browser that lost its storage but kept its cookie: the server's name.
  if (!stored && you.nickname && !$("nickname").value && document.activeElement !== $("nickname")) {
    localStorage.setItem(nicknameKey, you.nickname);
    $("nickname").value = you.nickname;
    return;
  }
  if (nicknameResent || !stored || !("nickname" in you) || you.nickname === stored) return;
  nicknameResent = true;
  sendNickname(stored);
}

// The host's library: results as the guest types, each with its cover,
// its length, whether it waits already or played lately, and "Add".
let librarySearch = null;
let librarySearched = "";

function lengthText(seconds) {
  if (typeof seconds !== "number") return "";
  const whole = Math.round(seconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
}

async function addFromLibrary(song, item) {
  const button = item.querySelector("button");
  button.disabled = true;
  let text = "";
  try {
    const answer = await fetch(song.add.url, {
      method: song.add.method,
      headers: { "Content-Type": "application/x-www-form-urlencoded" },
      body: new URLSearchParams({ id: String(song.id) }),
    });
    const reply = await answer.json().catch(() => ({}));
    const refused = (reply.refused || [])[0];
    text = answer.ok ? "Added" : "Not added: " + ((refused && refused.reason) || reply.error || `error ${answer.status}`);
  } catch (error) {
    text = "Not added: the connection broke off";
  }
  button.disabled = false;
  const result = item.querySelector(".result") || el("p", "result");
  result.textContent = text;
  item.append(result);
  refresh();
}

function libraryItem(song) {
  const label = song.artist && song.title ? `${song.artist} – ${song.title}` : song.title || song.file;
  const cover = el("img", "cover");
  cover.alt = "";
  if (song.cover) cover.src = song.cover;
  else cover.hidden = true;
  const parts = [span("label", label)];
  if (song.album) parts.push(" ", span("file", song.album));
  const length = lengthText(song.seconds);
  if (length) parts.push(" ", span("when", length));
  if (song.waiting) parts.push(" ", span("badge", "waiting"));
  else if (song.played_lately) parts.push(" ", span("badge", "played lately"));
  const button = el("button", "", "Add");
  button.type = "button";
  button.setAttribute("aria-label", `Add ${label}`);
  const item = el("li", "song library-song", cover, el("span", "song-text", ...parts), button);
  button.addEventListener("click", () => addFromLibrary(song, item));
  return item;
}

async function searchLibrary() {
  const words = $("library-search").value.trim();
  librarySearched = words;
  if (!words) {
    $("library-results").replaceChildren();
    return;
  }
  try {
    const answer = await fetch(`/api/library?q=${encodeURIComponent(words)}`, { cache: "no-store" });
    const reply = await answer.json();
    if (words !== librarySearched) return;  // the guest typed on meanwhile
    const songs = reply.songs || [];
    $("library-results").replaceChildren(...(songs.length ? songs.map(libraryItem)
      : [el("li", "note", reply.ready === false ? "The library is still being read…" : "Nothing found.")]));
  } catch (error) {
    $("library-results").replaceChildren(el("li", "note", "The search cannot be reached; try again."));
  }
}

async function startLibrary() {
  try {
    const answer = await fetch("/api/library?q=", { cache: "no-store" });
    if (!answer.ok) return;
  } catch (error) {
    return;
  }
  $("library").hidden = false;
  $("library-search").addEventListener("input", () => {
    clearTimeout(librarySearch);
    librarySearch = setTimeout(searchLibrary, 150);
  });
}

function start() {
  // The server has shown the PIN field when it is needed first.
  $("add-button").hidden = !$("pin-row").hidden;
  $("pin-button").hidden = false;
  $("nickname-row").hidden = false;
  $("drop-hint").hidden = !matchMedia("(pointer: fine)").matches;
  $("nickname").value = localStorage.getItem(nicknameKey) || "";
  $("nickname").addEventListener("change", saveNickname);
  $("add-button").addEventListener("click", () => $("songs").click());
  $("songs").addEventListener("change", (event) => {
    const files = Array.from(event.target.files);
    event.target.value = "";
    uploadAll(files);
  });
  $("pin-button").addEventListener("click", sendPin);
  $("add-form").addEventListener("submit", (event) => {
    event.preventDefault();
    if (!$("pin-row").hidden) sendPin();
  });
}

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

start();
startLibrary();
refresh();
setInterval(refresh, refreshMs);
