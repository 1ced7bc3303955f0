// The technicians' tools for a room: the bulk exchanges with the device, the
// set as text, the room's changes and the versions of its set, and the way
// back to a stored set. Loaded only for technicians, so the staff page stays
// small.

import { setDifferences, differenceText } from './venue.js';

let ctx = null;
let buttons = [];
let auditTimer = 0;

function el(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (k === 'class') node.className = v;
    else if (k === 'text') node.textContent = v;
    else node.setAttribute(k, v);
  }
  node.append(...children.filter(Boolean));
  return node;
}

function path(what) {
  return '/api/rooms/' + encodeURIComponent(ctx.room.name) + what;
}

async function exchange(what, caption, question) {
  const { T, api, message, errorText, format } = ctx;
  if (!confirm(question)) return;
  message(caption + '…', true);
  const reply = await api('POST', path('/' + what));
  if (reply.ok) message(format(T.done, { what: caption }), true);
  else message(format(T.failed, { what: caption, e: errorText(reply) }), false);
}

async function exportSet() {
  const { T, api, message, errorText, format } = ctx;
  const reply = await api('GET', path('/set'));
  if (!reply.ok) {
    message(format(T.failed, { what: T.exportSet, e: errorText(reply) }), false);
    return;
  }
  const text = typeof reply.data === 'string' ? reply.data : JSON.stringify(reply.data);
  const url = URL.createObjectURL(new Blob([text], { type: 'application/toml' }));
  const link = el('a', { href: url, download: ctx.room.name + '.toml' });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
  message(format(T.done, { what: T.exportSet }), true);
}

async function importSet(file) {
  const { T, api, message, errorText, format } = ctx;
  if (!file || !confirm(format(T.importConfirm, { f: file.name }))) return;
  const text = await file.text();
  const reply = await api('PUT', path('/set'), text, 'text/plain; charset=utf-8');
  if (reply.ok) message(format(T.done, { what: T.importSet }), true);
  else message(format(T.failed, { what: T.importSet, e: errorText(reply) }), false);
}

function cell(text) {
  return el('td', { text: text ?? '' });
}

function reading(v) {
  if (v === undefined || v === null) return '';
  if (typeof v === 'object') return [v.reading, v.unit].filter((x) => x !== '' && x != null).join(' ');
  return String(v);
}

function timeText(t) {
  const d = typeof t === 'number' ? new Date(t < 1e12 ? t * 1000 : t) : new Date(t);
  return Number.isNaN(d.getTime()) ? String(t ?? '') : d.toLocaleString(document.documentElement.lang);
}

async function loadAudit(box) {
  const { T, api, errorText } = ctx;
  const reply = await api('GET', '/api/audit?room=' + encodeURIComponent(ctx.room.name) + '&limit=50');
  const body = box.querySelector('tbody');
  const status = box.querySelector('.audit-status');
  if (!reply.ok) {
    status.textContent = errorText(reply);
    return;
  }
  const entries = Array.isArray(reply.data) ? reply.data : reply.data?.entries ?? reply.data?.audit ?? [];
  status.textContent = entries.length ? '' : T.auditEmpty;
  box.querySelector('table').hidden = !entries.length;
  body.replaceChildren(...entries.map((e) => el('tr', {},
    cell(timeText(e.time ?? e.at)),
    cell([e.user, e.address].filter(Boolean).join(' @ ')),
    cell(e.parameter ?? e.name),
    cell(reading(e.old ?? e.oldReading ?? e.from) + ' → ' + reading(e.new ?? e.newReading ?? e.to)))));
}

export function mount(context) {
  ctx = context;
  const { T, tools, extra } = ctx;
  const file = el('input', { type: 'file', accept: '.toml,text/plain', class: 'sr', id: 'import-file',
    tabindex: '-1', 'aria-hidden': 'true' });
  file.addEventListener('change', () => {
    importSet(file.files[0]);
    file.value = '';
  });
  const make = (caption, action) => {
    const b = el('button', { type: 'button', text: caption });
    b.addEventListener('click', action);
    return b;
  };
  buttons = [
    make(T.read, () => exchange('read', T.read, T.readConfirm)),
    make(T.write, () => exchange('write', T.write, T.writeConfirm)),
    make(T.store, () => exchange('store', T.store, T.storeConfirm)),
    make(T.exportSet, exportSet),
    make(T.importSet, () => file.click()),
  ];
  buttons[0].dataset.action = 'read';
  buttons[1].dataset.action = 'write';
  buttons[2].dataset.action = 'store';
  buttons[3].dataset.action = 'export';
  buttons[4].dataset.action = 'import';
  tools.replaceChildren(el('div', { class: 'tools', role: 'group', 'aria-label': T.set }, ...buttons, file));

  const refresh = el('button', { type: 'button', class: 'plain', text: T.refresh });
  const box = el('details', { class: 'audit' },
    el('summary', { text: T.audit }),
    refresh,
    el('p', { class: 'audit-status', role: 'status' }),
    el('div', { class: 'scroll' }, el('table', {},
      el('thead', {}, el('tr', {}, el('th', { text: T.auditTime }), el('th', { text: T.auditUser }),
        el('th', { text: T.auditParam }), el('th', { text: T.auditChange }))),
      el('tbody'))));
  box.addEventListener('toggle', () => box.open && loadAudit(box));
  refresh.addEventListener('click', () => loadAudit(box));
  extra.replaceChildren(historyBox(), box);
}

// ---- the versions of the room's set

const VERSIONS_SHOWN = 50;
let versions = new Map(); // id -> its parameters, as asked for once

function historyBox() {
  const { T } = ctx;
  versions = new Map();
  const refresh = el('button', { type: 'button', class: 'plain', text: T.refresh });
  const box = el('details', { class: 'history' },
    el('summary', { text: T.history }),
    refresh,
    el('p', { class: 'history-status', role: 'status' }),
    el('ol', { class: 'versions' }));
  box.addEventListener('toggle', () => box.open && loadHistory(box));
  refresh.addEventListener('click', () => loadHistory(box));
  return box;
}

async function loadHistory(box) {
  const { T, api, errorText } = ctx;
  const room = ctx.room;
  // One more than shown: the oldest shown is compared with the one before it.
  const reply = await api('GET', path('/history?limit=' + (VERSIONS_SHOWN + 1)));
  if (room !== ctx.room) return;
  const status = box.querySelector('.history-status');
  const list = box.querySelector('.versions');
  if (reply.status === 404 && !/^no room/.test(reply.data?.error ?? '')) {
    // A service that keeps no history.
    box.hidden = true;
    return;
  }
  if (!reply.ok) {
    status.textContent = errorText(reply);
    return;
  }
  const all = Array.isArray(reply.data) ? reply.data : reply.data?.versions ?? [];
  status.textContent = all.length ? '' : T.historyEmpty;
  list.replaceChildren(...all.slice(0, VERSIONS_SHOWN).map((v, i) => versionItem(v, all[i + 1])));
}

function versionItem(v, before) {
  const { T } = ctx;
  const cause = T.causes[v.cause] ?? v.cause ?? '';
  const changes = el('div', { class: 'changes', id: 'version-' + v.id, hidden: '' });
  const open = el('button', { type: 'button', class: 'plain', text: T.showChanges,
    'aria-expanded': 'false', 'aria-controls': changes.id });
  open.addEventListener('click', async () => {
    const opening = open.getAttribute('aria-expanded') !== 'true';
    open.setAttribute('aria-expanded', String(opening));
    changes.hidden = !opening;
    if (opening && !changes.childElementCount) await showChanges(changes, v, before);
  });
  const head = el('div', { class: 'version-head' },
    el('span', { class: 'version-time', text: timeText(v.time) }),
    el('span', { text: [v.user, cause].filter(Boolean).join(' · ') }),
    v.stored ? el('span', { class: 'pill', text: T.storedMark }) : null,
    open);
  const item = el('li', { class: 'version' }, head, changes);
  item.dataset.version = String(v.id);
  return item;
}

async function versionOf(id) {
  if (!versions.has(id)) {
    const reply = await ctx.api('GET', path('/history/' + encodeURIComponent(id)));
    if (!reply.ok) return { error: ctx.errorText(reply) };
    versions.set(id, reply.data);
  }
  return { data: versions.get(id) };
}

// What changed from the version before, in melvaro-ctl's diff words, and the
// way back to this version.
async function showChanges(box, v, before) {
  const { T, fields } = ctx;
  const [now, then] = await Promise.all([versionOf(v.id), before ? versionOf(before.id) : null]);
  const error = now.error ?? then?.error;
  if (error) {
    box.append(el('p', { class: 'error', text: error }));
    return;
  }
  if (!then) {
    box.append(el('p', { class: 'hint', text: T.firstVersion }));
  } else {
    const lines = setDifferences(fields, then.data, now.data);
    box.append(lines.length
      ? el('ul', { class: 'diff' }, ...lines.map((d) => el('li', { text: differenceText(d) })))
      : el('p', { class: 'hint', text: T.noDifference }));
  }
  const back = el('button', { type: 'button', text: T.restoreVersion });
  back.dataset.action = 'restore-version';
  back.addEventListener('click', () => restore(v.id, T.restoreVersion, T.restoreVersionConfirm));
  box.append(back);
}

async function restore(version, caption, question) {
  const { T, api, message, errorText, format } = ctx;
  if (!confirm(question)) return;
  message(caption + '…', true);
  const reply = await api('POST', path('/restore'), version === undefined ? {} : { version });
  if (reply.ok) message(format(T.done, { what: caption }), true);
  else message(format(T.failed, { what: caption, e: errorText(reply) }), false);
  const box = ctx.extra.querySelector('details.history');
  if (box?.open) loadHistory(box);
}

// The way back from a drift: the version it names, written and stored.
export function restoreButton(drift) {
  if (!ctx) return null;
  const { T } = ctx;
  const b = el('button', { type: 'button', class: 'primary', text: T.restore });
  b.dataset.action = 'restore';
  b.addEventListener('click', () => restore(drift?.version, T.restore, T.restoreConfirm));
  return b;
}

// Buttons that talk to the device wait while it is offline; export works on
// the service's copy and stays usable.
export function usable(yes) {
  for (const b of buttons) if (b.dataset.action !== 'export') b.disabled = !yes;
}

// A change in the room shown: the open change list follows, at most twice a second.
export function changed(roomName) {
  const box = ctx?.extra.querySelector('details.audit');
  if (!box?.open || roomName !== ctx.room.name || auditTimer) return;
  auditTimer = setTimeout(() => {
    auditTimer = 0;
    loadAudit(box);
  }, 500);
}
