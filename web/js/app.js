// The page: login, the rooms, one room's panel; one WebSocket for all of it.

import { TABLES, pickLanguage, format } from './i18n.js';
import { Fields, rawOf } from './fields.js';
import { Live, reconnectDelay } from './sync.js';
import { Panel } from './panel.js';
import { driftText, quietRules, auditProblem } from './venue.js';
import { Scenes } from './scenes.js';
import { errorLine } from './words.js';

const $ = (id) => document.getElementById(id);

const state = {
  lang: 'zh',
  T: TABLES.zh,
  me: null,
  fields: null, // the service's description of the parameters
  fieldsLoad: null, // its request, while one is under way
  limits: new Map(),
  // name -> {name, title, port, state, error, unconfirmed, unstored (counts),
  // params: name -> byte, marks: name -> {confirmed, stored}}
  rooms: new Map(),
  nextId: 0, // of the live socket's sets
  login: 0, // counts logouts: what was under way for an earlier login stops
  live: null,
  linkUp: false,
  panel: null,
  panelRoom: null,
  sel: { tone: 0, prog: 0, out: 3 },
  tech: null, // the technicians' module, loaded only for them
  listQueued: false,
  sets: new Map(), // id -> {room, name} of the live sets not answered yet
  schedules: null, // the quiet hours, or null where the service keeps none
  health: { problem: '', asked: true }, // the audit trail's, for technicians
  scenes: null,
};

function storedLanguage() {
  try {
    return localStorage.getItem('melvaro.lang');
  } catch {
    return null;
  }
}

function setLanguage(lang, remember) {
  state.lang = lang;
  state.T = TABLES[lang];
  if (remember) {
    try {
      localStorage.setItem('melvaro.lang', lang);
    } catch {
      // A private window may refuse; the switch still works for this page.
    }
  }
  document.documentElement.lang = lang === 'zh' ? 'zh-CN' : 'en';
  for (const node of document.querySelectorAll('[data-t]')) node.textContent = state.T[node.dataset.t];
  const button = $('lang');
  button.textContent = state.T.other;
  button.lang = lang === 'zh' ? 'en' : 'zh-CN';
  document.title = state.T.title;
  showWho();
  showLink();
  showHealth();
  if (state.me) {
    state.panel = null;
    route();
  }
}

async function api(method, path, body, type) {
  const init = { method, headers: {}, credentials: 'same-origin' };
  if (body !== undefined) {
    init.headers['Content-Type'] = type ?? 'application/json';
    init.body = type ? body : JSON.stringify(body);
  }
  let response;
  try {
    response = await fetch(path, init);
  } catch (error) {
    return { ok: false, status: 0, data: { error: String(error.message || error) }, headers: new Headers() };
  }
  const text = await response.text();
  let data = text;
  try {
    data = text ? JSON.parse(text) : null;
  } catch {
    // Not JSON: the set's TOML text, or a proxy's error page.
  }
  if (response.status === 401 && state.me && path !== '/api/login') loggedOut(true);
  return { ok: response.ok, status: response.status, data, headers: response.headers };
}

function errorText(reply) {
  if (reply.data && typeof reply.data === 'object' && reply.data.error) return reply.data.error;
  return reply.status ? 'HTTP ' + reply.status : String(reply.data?.error ?? '');
}

function show(view) {
  for (const id of ['login-view', 'rooms-view', 'room-view']) $(id).hidden = id !== view;
  keepAwake(view === 'room-view');
}

function notice(text) {
  const node = $('notice');
  node.textContent = text || '';
  node.hidden = !text;
}

function isTechnician() {
  return state.me?.role === 'technician';
}

// Why a room is away, in the page's words.
function roomReason(room) {
  return errorLine(state.T, room.error, isTechnician());
}

function showWho() {
  const { me, T } = state;
  $('who').textContent = me ? me.user + ' · ' + (T[me.role] ?? me.role) : '';
  $('logout').hidden = !me;
}

function showLink() {
  const node = $('link');
  if (!state.me) {
    node.textContent = '';
    node.className = 'link';
    return;
  }
  node.textContent = state.linkUp ? state.T.socketUp : state.T.socketDown;
  node.className = 'link ' + (state.linkUp ? 'up' : 'down');
}

// A phone left on the bar with a room's panel open must not lock under the
// member of staff's hand. The browser lets go of the lock when the page is
// hidden; it is asked for again when the page shows.
const awake = { wanted: false, lock: null };
async function keepAwake(yes) {
  awake.wanted = yes;
  if (!yes) {
    const lock = awake.lock;
    awake.lock = null;
    await lock?.release().catch(() => {});
    return;
  }
  if (awake.lock || !navigator.wakeLock || document.visibilityState !== 'visible') return;
  try {
    awake.lock = await navigator.wakeLock.request('screen');
    awake.lock.addEventListener('release', () => { awake.lock = null; });
    if (!awake.wanted) keepAwake(false);
  } catch {
    // Refused (battery saver, no permission): the screen may lock as usual.
  }
}
document.addEventListener('visibilitychange', () => {
  if (awake.wanted && document.visibilityState === 'visible') keepAwake(true);
});

// ---- login

function showLogin() {
  show('login-view');
  notice('');
  $('login').querySelector('[name=username]').focus();
}

async function login(event) {
  event.preventDefault();
  const form = event.target;
  const error = $('login-error');
  error.textContent = '';
  const data = new FormData(form);
  const reply = await api('POST', '/api/login',
    { user: String(data.get('username')), password: String(data.get('password')) });
  const { T } = state;
  if (reply.ok) {
    form.reset();
    const me = await api('GET', '/api/me');
    if (me.ok) start(me.data);
    else error.textContent = format(T.loginFailed, { e: errorText(me) });
  } else if (reply.status === 401) {
    error.textContent = T.wrongPair;
  } else if (reply.status === 429) {
    const wait = Number(reply.headers.get('Retry-After')) || 1;
    error.textContent = format(T.throttled, { s: wait });
  } else {
    error.textContent = format(T.loginFailed, { e: errorText(reply) });
  }
}

async function logout() {
  await api('POST', '/api/logout');
  loggedOut(false);
}

// `ended`: the service ended a session this page had (expiry, a logout
// elsewhere, the user removed). The page says so and keeps the room it was
// on, to go back there after the next login.
function loggedOut(ended) {
  state.login++;
  state.live?.close();
  state.live = null;
  state.me = null;
  rememberLogin(false);
  state.rooms.clear();
  entries.clear();
  state.panel = null;
  state.panelRoom = null;
  state.linkUp = false;
  state.sets.clear();
  state.health.problem = '';
  showHealth();
  showWho();
  showLink();
  if (location.hash && !ended) history.replaceState(null, '', location.pathname);
  showLogin();
  if (ended) notice(state.T.expired);
}

// ---- after login

// The socket opens as soon as the page may be logged in, beside the question
// who is logged in: one round trip less before the panel can be used.
function openLive() {
  if (state.live) return;
  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  state.live = new Live(scheme + '//' + location.host + '/api/live', {
    up: () => {
      state.linkUp = true;
      showLink();
      refreshRoom();
      renderList();
    },
    down: () => {
      state.linkUp = false;
      // The sets still unanswered never will be.
      state.sets.clear();
      state.panel?.settle(state.panel.holds.dropPending(performance.now()));
      showLink();
      refreshRoom();
      renderList();
      // A socket refused at once may mean the login ran out.
      if (state.me) api('GET', '/api/me');
    },
    message: onMessage,
  });
  state.live.open();
}

function rememberLogin(yes) {
  try {
    if (yes) localStorage.setItem('melvaro.in', '1');
    else localStorage.removeItem('melvaro.in');
  } catch {
    // Without storage the socket just waits for the answer to who is logged in.
  }
}

// The parameters' description, asked for once per page: beside the question
// who is logged in when the page may be, else right after the login.
function loadFields() {
  if (state.fields) return Promise.resolve({ ok: true });
  state.fieldsLoad ??= api('GET', '/api/fields').then((reply) => {
    state.fieldsLoad = null;
    if (reply.ok) state.fields = new Fields(reply.data);
    return reply;
  });
  return state.fieldsLoad;
}

async function start(me, attempt = 0) {
  const login = state.login;
  rememberLogin(true);
  openLive();
  const [fields] = await Promise.all([loadFields(),
    me.role === 'technician' && !state.tech ? import('./tech.js').then((m) => { state.tech = m; }) : null]);
  if (login !== state.login) return; // logged out meanwhile
  if (!fields.ok) {
    if (fields.status === 401) {
      loggedOut(true);
      return;
    }
    // Without the parameters there is no panel to show: say so, and ask again.
    notice(format(state.T.fieldsFailed, { e: errorText(fields) }));
    setTimeout(() => start(me, attempt + 1), reconnectDelay(attempt));
    return;
  }
  notice('');
  state.me = me;
  state.limits = me.role === 'staff' ? state.fields.staffLimits(me.allowed) : new Map();
  showWho();
  showLink();
  route();
  loadSchedules();
  state.health.asked = me.role === 'technician';
  checkHealth();
}

// What the device holds of a room's parameters: each one's marks (confirmed,
// stored) and the room's counts, from whichever message carries them.
function takeMarks(room, m) {
  if ('unconfirmed' in m) room.unconfirmed = m.unconfirmed;
  if ('unstored' in m) room.unstored = m.unstored;
}

function markOf(room, p) {
  if (typeof p.confirmed !== 'boolean' && typeof p.stored !== 'boolean') return false;
  const old = room.marks.get(p.name);
  const mark = { confirmed: p.confirmed !== false, stored: p.stored !== false };
  room.marks.set(p.name, mark);
  return !old || old.confirmed !== mark.confirmed || old.stored !== mark.stored;
}

function onMessage(m) {
  switch (m.type) {
    case 'room': {
      let room = state.rooms.get(m.name);
      if (!room) {
        room = { name: m.name, params: new Map(), marks: new Map() };
        state.rooms.set(m.name, room);
      }
      Object.assign(room, { title: m.title ?? m.name, port: m.port, state: m.state,
        error: m.error ?? '', drift: m.drift ?? null });
      takeMarks(room, m);
      for (const p of m.parameters ?? []) {
        const raw = rawOf(p);
        if (raw !== undefined) room.params.set(p.name, raw);
        markOf(room, p);
      }
      queueList();
      if (state.panelRoom === room) {
        state.panel?.applyAll();
        refreshRoom();
      } else if (currentRoomName() === room.name) {
        route();
      }
      break;
    }
    case 'change': {
      const room = state.rooms.get(m.room);
      const raw = rawOf(m);
      if (!room || raw === undefined) return;
      room.params.set(m.name, raw);
      markOf(room, m);
      takeMarks(room, m);
      queueList();
      if (state.panelRoom === room) {
        state.panel.apply(m.name);
        refreshRoom();
        state.tech?.changed(room.name);
      }
      break;
    }
    case 'holdings': {
      const room = state.rooms.get(m.room);
      if (!room) return;
      takeMarks(room, m);
      const marked = (m.parameters ?? []).filter((p) => markOf(room, p)).map((p) => p.name);
      queueList();
      if (state.panelRoom === room) {
        state.panel.mark(marked);
        refreshRoom();
      }
      break;
    }
    case 'state': {
      const room = state.rooms.get(m.room);
      if (!room) return;
      room.state = m.state;
      room.error = m.error ?? '';
      if ('drift' in m) room.drift = m.drift ?? null;
      takeMarks(room, m);
      queueList();
      if (state.panelRoom === room) refreshRoom();
      break;
    }
    case 'ack':
      state.panel?.answered(m.id);
      answered(m.id, '');
      break;
    case 'error': {
      message(format(state.T.refused, { e: errorLine(state.T, m.error, isTechnician()) }), false);
      // Only the control whose set this answers lets go; an error without an
      // id answers no set of this page's. The refusal's words stay at that
      // control (a quiet-hours limit says how far it may go, and until when).
      if (Number.isInteger(m.id)) {
        state.panel?.answered(m.id);
        answered(m.id, m.error ?? '');
      }
      if (/audit/i.test(m.error ?? '')) checkHealth();
      break;
    }
    default:
  }
}

// The set with this id was taken ('') or refused: said at its control while
// its room is shown.
function answered(id, refusal) {
  const set = state.sets.get(id);
  state.sets.delete(id);
  if (set && state.panelRoom?.name === set.room) {
    state.panel?.refused(set.name, refusal ? errorLine(state.T, refusal, isTechnician()) : '');
  }
}

// Sends one parameter's byte ("#N": exact, whatever the reading's wording);
// gives the set's id, or 0 when the socket is down.
function send(roomName, name, raw) {
  const id = ++state.nextId;
  if (!state.live?.send({ type: 'set', id, room: roomName, values: { [name]: '#' + raw } })) return 0;
  state.sets.set(id, { room: roomName, name });
  return id;
}

// ---- views

function currentRoomName() {
  const m = /^#\/room\/(.+)$/.exec(location.hash);
  return m ? decodeURIComponent(m[1]) : null;
}

function route() {
  if (!state.me) return;
  const name = currentRoomName();
  if (name === null) {
    state.panel = null;
    state.panelRoom = null;
    show('rooms-view');
    renderList();
    showScenes();
    return;
  }
  show('room-view');
  const room = state.rooms.get(name);
  $('room-title').textContent = room?.title ?? name;
  if (!room) {
    $('controls').replaceChildren();
    $('room-tools').replaceChildren();
    $('room-extra').replaceChildren();
    state.panel = null;
    state.panelRoom = null;
    refreshRoom();
    return;
  }
  if (state.panelRoom !== room || !state.panel) {
    state.panelRoom = room;
    state.panel = new Panel({
      root: $('controls'), room, fields: state.fields, role: state.me.role, limits: state.limits,
      T: state.T,
      sel: state.sel, send: (n, raw) => send(room.name, n, raw),
    });
    $('room-message').textContent = '';
    // The rules as they are now: a window may have opened or been saved
    // since the page last asked.
    showRules();
    loadSchedules();
    if (state.tech) {
      state.tech.mount({ room, T: state.T, fields: state.fields, api, message, errorText, format,
        tools: $('room-tools'), extra: $('room-extra') });
    } else {
      $('room-tools').replaceChildren();
      $('room-extra').replaceChildren();
    }
  }
  refreshRoom();
}

// The room's title, state and whether its controls can be used now.
function refreshRoom() {
  const room = state.panelRoom;
  const { T } = state;
  const view = $('room-view');
  const usable = Boolean(room && state.linkUp && room.state === 'online');
  // For the load benchmark: the first moment a panel can be used.
  if (usable && !performance.getEntriesByName('melvaro-ready').length) performance.mark('melvaro-ready');
  $('controls').disabled = !usable;
  view.classList.toggle('unusable', !usable);
  state.tech?.usable(usable && room.state === 'online');
  if (!room) {
    $('room-state').textContent = state.linkUp ? T.connecting : T.socketDown;
    $('room-drift').hidden = true;
    return;
  }
  $('room-title').textContent = room.title;
  // Without the service the room's last known state would be a guess.
  const shown = state.linkUp ? room.state ?? '' : 'lost';
  let text = state.linkUp ? T[room.state] ?? room.state ?? '' : T.linkLost;
  if (state.linkUp && room.state !== 'online' && room.error) text += ': ' + roomReason(room);
  if (state.linkUp) for (const said of holdingsTexts(room)) text += ' · ' + said;
  $('room-state').textContent = text;
  $('room-state').className = 'state ' + shown;
  showDrift(room);
}

// The device holds something else than the set last stored in it through
// the service: said to everyone, with the way back for technicians.
function showDrift(room) {
  const box = $('room-drift');
  const text = room.state === 'online' ? driftText(state.T, room.drift) : '';
  box.hidden = !text;
  if (!text) {
    box.replaceChildren();
    return;
  }
  const key = [room.name, room.drift.version, text, Boolean(state.tech)].join('\n');
  if (box.dataset.key === key && box.childElementCount) return;
  box.dataset.key = key;
  const words = document.createElement('p');
  words.textContent = text;
  box.replaceChildren(words);
  const restore = state.tech?.restoreButton(room.drift);
  if (restore) box.append(restore);
}

// ---- quiet hours

async function loadSchedules() {
  const login = state.login;
  const reply = await api('GET', '/api/schedules');
  if (login !== state.login) return;
  // No quiet hours where the service keeps none (404) or tells this user none.
  state.schedules = reply.ok && Array.isArray(reply.data) ? reply.data : null;
  showRules();
}

// Each limited control names the rule open now beside it.
function showRules() {
  const room = state.panelRoom;
  if (!state.panel || !room) return;
  state.panel.rules(state.schedules ? quietRules(state.T, state.fields, state.schedules, room.name, new Date())
    : new Map());
}

// ---- the audit trail's health, for technicians

function showHealth() {
  const node = $('health');
  const problem = state.me?.role === 'technician' ? state.health.problem : '';
  node.hidden = !problem;
  node.textContent = problem ? format(state.T.auditDown,
    { e: problem.replace(/^the audit trail cannot be written:\s*/i, '') }) : '';
}

async function checkHealth() {
  if (!state.health.asked || state.me?.role !== 'technician') return;
  const login = state.login;
  const reply = await api('GET', '/api/health');
  if (login !== state.login) return;
  // A service without the route has nothing to say; one that cannot answer
  // at all is said elsewhere (the socket).
  if (reply.status === 404) state.health.asked = false;
  if (reply.status === 0) return;
  state.health.problem = auditProblem(reply.data, state.me);
  showHealth();
}

// ---- scenes

function showScenes() {
  state.scenes ??= new Scenes({ root: $('scenes'), api, errorText, format,
    titleOf: (name) => state.rooms.get(name)?.title ?? name });
  state.scenes.show({ T: state.T, role: state.me.role });
}

// What the device does not hold yet, in words: changes it has not confirmed,
// changes it would lose at a power cut.
function holdingsTexts(room) {
  const { T } = state;
  const texts = [];
  if (room.unconfirmed > 0) texts.push(format(T.unconfirmedCount, { n: room.unconfirmed }));
  if (room.unstored > 0 && isTechnician()) texts.push(format(T.unstoredCount, { n: room.unstored }));
  return texts;
}

function queueList() {
  if (state.listQueued) return;
  state.listQueued = true;
  requestAnimationFrame(() => {
    state.listQueued = false;
    renderList();
  });
}

// Rooms keep their list entries: an update changes texts and classes only, so
// an entry never vanishes under a finger that is about to tap it.
const entries = new Map();

function entryFor(room) {
  let e = entries.get(room.name);
  if (!e) {
    const part = (tag, cls) => {
      const node = document.createElement(tag);
      node.className = cls;
      return node;
    };
    e = { item: document.createElement('li'), link: part('a', 'room'), title: part('span', 'title'),
      mark: part('span', 'unstored'), said: part('span', 'sr'), pill: part('span', 'pill'),
      reason: part('span', 'reason') };
    e.link.href = '#/room/' + encodeURIComponent(room.name);
    e.link.dataset.room = room.name;
    e.mark.textContent = '●';
    e.link.append(e.title, e.mark, e.said, e.pill, e.reason);
    e.item.append(e.link);
    entries.set(room.name, e);
  }
  return e;
}

function renderList() {
  if ($('rooms-view').hidden) return;
  const { T } = state;
  const items = [];
  for (const room of state.rooms.values()) {
    const e = entryFor(room);
    const shown = state.linkUp ? room.state ?? '' : 'lost';
    e.link.className = 'room ' + shown;
    e.title.textContent = room.title;
    e.pill.textContent = state.linkUp ? T[room.state] ?? room.state ?? '' : T.linkLost;
    // Only technicians can store: staff are not shown what they cannot act on.
    const unstored = isTechnician() && room.unstored > 0;
    e.mark.hidden = !unstored;
    e.mark.title = T.unstored;
    e.said.textContent = unstored ? T.unstored : '';
    e.reason.textContent = !state.linkUp ? '' : room.state !== 'online' ? roomReason(room)
      : room.unconfirmed > 0 ? format(T.unconfirmedCount, { n: room.unconfirmed }) : '';
    e.reason.hidden = !e.reason.textContent;
    items.push(e.item);
  }
  if (!items.length) {
    const empty = document.createElement('li');
    empty.className = 'empty';
    empty.textContent = state.linkUp ? T.noRooms : T.socketDown;
    items.push(empty);
  }
  state.scenes?.retitle();
  const list = $('rooms');
  if (items.length !== list.children.length || items.some((item, i) => list.children[i] !== item)) {
    list.replaceChildren(...items);
  }
}

function message(text, ok) {
  const node = $('room-message');
  node.textContent = text;
  node.className = 'message ' + (ok ? 'ok' : 'bad');
}

// ---- start

$('login').addEventListener('submit', login);
$('logout').addEventListener('click', logout);
$('lang').addEventListener('click', () => setLanguage(state.lang === 'zh' ? 'en' : 'zh', true));
// A window opens or closes by the clock: the rules beside the controls follow.
setInterval(showRules, 20000);
setInterval(() => {
  if (state.me && !document.hidden) {
    checkHealth();
    loadSchedules();
  }
}, 30000);
addEventListener('hashchange', route);
addEventListener('pointerup', () => state.panel?.releaseAll());
addEventListener('pointercancel', () => state.panel?.releaseAll());
setInterval(() => {
  const freed = state.panel?.holds.expired(performance.now());
  if (freed?.length) state.panel.settle(freed);
}, 200);

setLanguage(pickLanguage(navigator.languages, storedLanguage()), false);
let wasIn = false;
try {
  wasIn = localStorage.getItem('melvaro.in') === '1';
} catch {
  // No storage: no head start.
}
if (wasIn) {
  openLive();
  loadFields();
}
api('GET', '/api/me').then((me) => {
  if (me.ok && me.data?.role) {
    start(me.data);
  } else {
    state.live?.close();
    state.live = null;
    rememberLogin(false);
    showLogin();
    // This browser was logged in and the service ended that session meanwhile.
    if (wasIn && me.status === 401) notice(state.T.expired);
    else if (me.status === 0) notice(state.T.noService);
  }
});

if ('serviceWorker' in navigator && isSecureContext) {
  navigator.serviceWorker.register('sw.js').catch(() => {
    // Without it the page still works; it only does not open without the service.
  });
}
