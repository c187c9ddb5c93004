// The host's page: the secret asked for once a tab (kept in the tab's
// session storage), then the queue redrawn every two seconds from GET
// /api/host/queue with a button for each control. Every name is set as
// text, never as markup. The redraw puts the focus back on the control
// that had it, so a keyboard or screen reader user keeps their place.
"use strict";

const refreshMs = 2000;
const secretKey = "cuedeck-host-secret";
const $ = (id) => document.getElementById(id);
let timer = null;

function el(tag, className, ...children) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  node.append(...children);
  return node;
}

const span = (className, text) => el("span", className, text);

function button(text, label, focusKey, action) {
  const node = el("button", "", text);
  node.type = "button";
  node.setAttribute("aria-label", label);
  node.dataset.focus = focusKey;
  node.addEventListener("click", action);
  return node;
}

async function ask(path, options = {}) {
  const headers = Object.assign({ "X-Cuedeck-Host": sessionStorage.getItem(secretKey) || "" }, options.headers || {});
  const answer = await fetch(path, Object.assign({ cache: "no-store" }, options, { headers }));
  const body = await answer.json().catch(() => ({}));
  return { ok: answer.ok, status: answer.status, body };
}

async function control(path, fields, done) {
  const answer = await ask(path, {
    method: "POST",
    headers: { "Content-Type": "application/x-www-form-urlencoded" },
    body: new URLSearchParams(fields),
  });
  const result = $("result");
  result.className = "result " + (answer.ok ? "ok" : "refused");
  result.textContent = answer.ok ? done(answer.body) : answer.body.error || `error ${answer.status}`;
  refresh();
}

const nameOf = (song) => song.label || song.name || "";
const who = (song) => (song.by ? `added by ${song.by}` : song.guest ? "added by a guest" : "dropped in");

function songItem(song, index) {
  const item = el("li", "song", span("place", String(song.place || index + 1)),
    el("span", "song-text", span("label", nameOf(song)), " ", span("by", who(song))));
  item.append(button("Remove", `Remove ${nameOf(song)}`, `remove:${song.id}`,
    () => control("/api/host/remove", { song: song.id }, (body) => `Removed “${body.removed}”.`)));
  if (song.guest) {
    item.append(button("Refuse guest", `Refuse guest who added ${nameOf(song)}`, `refuse:${song.guest}`,
      () => control("/api/host/refuse", { guest: song.guest },
        (body) => `Guest refused; ${body.removed} of their songs removed.`)));
  }
  return item;
}

function show(state) {
  const now = state.now_playing;
  const stopped = state.jukebox === "stopped";
  const playing = el("p", "song", span("label", nameOf(now || {})), " ", span("by", who(now || {})));
  if (now && now.skip) {
    playing.append(" ", button("Skip", `Skip ${nameOf(now)}`, "skip",
      () => control("/api/host/skip", { song: now.skip }, (body) => `Skipped “${body.skipped}”.`)));
  }
  $("now-playing").replaceChildren(now && !stopped ? playing
    : el("p", "note", stopped ? "Nothing: the jukebox is stopped." : "Nothing is playing."));
  const queue = state.queue || [];
  $("queue").replaceChildren(queue.length ? el("ol", "songs", ...queue.map(songItem))
    : el("p", "note", "Nothing is waiting."));
  const refused = state.refused_guests || [];
  $("refused").replaceChildren(refused.length
    ? el("ul", "yours-list", ...refused.map((guest) => el("li", "", guest.nickname || `guest ${guest.guest}`)))
    : el("p", "note", "None."));
}

// The focus and the scroll kept across a redraw.
function redraw(state) {
  const focused = document.activeElement && document.activeElement.dataset
    ? document.activeElement.dataset.focus : null;
  const scroll = window.scrollY;
  show(state);
  if (focused) {
    const again = document.querySelector(`[data-focus="${CSS.escape(focused)}"]`);
    (again || $("queue-title")).focus({ preventScroll: true });
  }
  window.scrollTo(0, scroll);
}

async function refresh() {
  let answer;
  try {
    answer = await ask("/api/host/queue");
  } catch (error) {
    $("banner").replaceChildren(el("p", "", "The jukebox's page cannot be reached; trying again…"));
    return;
  }
  $("banner").replaceChildren();
  if (!answer.ok) {
    sessionStorage.removeItem(secretKey);
    $("controls").hidden = true;
    $("secret-form").hidden = false;
    $("secret-result").textContent = answer.body.error || `error ${answer.status}`;
    clearInterval(timer);
    timer = null;
    return;
  }
  $("secret-result").textContent = "";
  $("secret-form").hidden = true;
  $("controls").hidden = false;
  redraw(answer.body);
  if (!timer) timer = setInterval(refresh, refreshMs);
}

$("queue-title").tabIndex = -1;
$("secret-form").addEventListener("submit", (event) => {
  event.preventDefault();
  sessionStorage.setItem(secretKey, $("secret").value);
  $("secret").value = "";
  refresh().then(() => { if (!$("controls").hidden) $("now-title").focus(); });
});
$("now-title").tabIndex = -1;
if (sessionStorage.getItem(secretKey)) refresh();
