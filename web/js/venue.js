// What the venue keeps, in words: how one version of a room's set differs
// from another, what the device holds that was never stored, the quiet-hours
// rule over a control, a scene's outcome per room and whether the audit
// trail can be written. No DOM here: the page's views call these.

import { format } from './i18n.js';

// The parameters of a version, a room or a bare list, whichever the service sent.
export function parametersOf(data) {
  if (Array.isArray(data)) return data;
  if (data && Array.isArray(data.parameters)) return data.parameters;
  return [];
}

// A parameter entry's reading as melvaro-ctl writes it: "-10 dB", "20.0 Hz", "b2".
export function entryText(fields, entry) {
  if (fields && Number.isInteger(entry?.raw) && fields.get(entry.name)) return fields.text(entry.name, entry.raw);
  const value = String(entry?.reading ?? '');
  if (entry?.unit) return value + ' ' + entry.unit;
  return /\dHz$/.test(value) ? value.slice(0, -2) + ' Hz' : value;
}

function sameEntry(a, b) {
  if (Number.isInteger(a.raw) && Number.isInteger(b.raw)) return a.raw === b.raw;
  return String(a.reading) === String(b.reading) && String(a.unit ?? '') === String(b.unit ?? '');
}

// What changed from `before` to `after` (each a version's parameters), as
// melvaro-ctl's diff lists it: [{name, from, to}] in the order of `after`.
// A parameter only one side has shows an empty reading on the other.
export function setDifferences(fields, before, after) {
  const old = new Map(parametersOf(before).map((p) => [p.name, p]));
  const out = [];
  const seen = new Set();
  for (const p of parametersOf(after)) {
    seen.add(p.name);
    const was = old.get(p.name);
    if (was && sameEntry(was, p)) continue;
    out.push({ name: p.name, from: was ? entryText(fields, was) : '', to: entryText(fields, p) });
  }
  for (const [name, was] of old) {
    if (!seen.has(name)) out.push({ name, from: entryText(fields, was), to: '' });
  }
  return out;
}

// One difference as one line: "micVolume: -20 dB → -10 dB".
export function differenceText(d) {
  return d.name + ': ' + d.from + ' → ' + d.to;
}

// The warning for a room whose device holds something else than the set last
// stored in it through the service; '' when it does not.
export function driftText(T, drift) {
  const names = Array.isArray(drift?.parameters) ? drift.parameters.filter((n) => typeof n === 'string') : [];
  if (!drift || typeof drift !== 'object') return '';
  if (!names.length) return T.driftSome;
  return format(T.drift, { names: names.join(T.listSeparator) });
}

const DAYS = ['sun', 'mon', 'tue', 'wed', 'thu', 'fri', 'sat'];

function minutesOf(text) {
  const m = /^(\d{1,2}):(\d{2})$/.exec(String(text ?? ''));
  return m ? Number(m[1]) * 60 + Number(m[2]) : null;
}

function forRoom(rooms, room) {
  return rooms === '*' || rooms === undefined || (Array.isArray(rooms) && rooms.includes(room));
}

// Whether a schedule's window is open at `now` (a Date in the venue's time).
// A window that ends at or before it starts runs past midnight and belongs to
// the day it starts on. Where the service says whether it is open, that counts:
// its clock and time zone are the venue's, the phone's may not be.
export function windowOpen(schedule, now) {
  if (typeof schedule.open === 'boolean') return schedule.open;
  const from = minutesOf(schedule.from);
  const to = minutesOf(schedule.to);
  if (from === null || to === null) return false;
  const days = Array.isArray(schedule.days) && schedule.days.length ? schedule.days : DAYS;
  const minute = now.getHours() * 60 + now.getMinutes();
  const today = DAYS[now.getDay()];
  const yesterday = DAYS[(now.getDay() + 6) % 7];
  if (from < to) return days.includes(today) && minute >= from && minute < to;
  return (days.includes(today) && minute >= from) || (days.includes(yesterday) && minute < to);
}

// The limit of one parameter in words: "at most -20 dB", "at least -40 dB",
// "-40 dB to -20 dB", judged by where its readings stand in the field's
// order of shown bytes.
export function limitText(T, fields, name, limit) {
  if (!Array.isArray(limit) || limit.length !== 2) return '';
  const [low, high] = limit.map(String);
  const f = fields?.get(name);
  if (f) {
    const first = fields.text(name, f.shown[0]);
    const last = fields.text(name, f.shown[f.shown.length - 1]);
    if (low === first && high !== last) return format(T.atMost, { v: high });
    if (high === last && low !== first) return format(T.atLeast, { v: low });
  }
  return format(T.between, { lo: low, hi: high });
}

// The rules of the quiet hours open now in `room`: name -> text, e.g.
// "quiet hours: at most -20 dB until 08:00". Two windows limiting one
// parameter are both named.
export function quietRules(T, fields, schedules, room, now) {
  const rules = new Map();
  for (const s of Array.isArray(schedules) ? schedules : []) {
    if (!s || !forRoom(s.rooms, room) || !windowOpen(s, now)) continue;
    for (const [name, limit] of Object.entries(s.limits ?? {})) {
      const text = format(T.quietRule, { limit: limitText(T, fields, name, limit), to: s.to });
      rules.set(name, rules.has(name) ? rules.get(name) + ' · ' + text : text);
    }
  }
  return rules;
}

// A scene's recall, room by room: [{room, ok, text}], whichever shape the
// service answers in (a list of entries, or room -> entry); an entry may be a
// status, an outcome's words or {status|ok, state, error}.
export function recallResults(T, data) {
  let list = [];
  const src = data?.rooms ?? data?.results ?? data;
  if (Array.isArray(src)) list = src.map((e) => [e?.room ?? e?.name, e]);
  else if (src && typeof src === 'object') list = Object.entries(src);
  const out = [];
  for (const [room, e] of list) {
    if (typeof room !== 'string') continue;
    let ok;
    let text;
    if (typeof e === 'number') ok = e >= 200 && e < 300;
    else if (typeof e === 'string') ok = e === 'ok' || e === 'done';
    else if (typeof e === 'boolean') ok = e;
    else if (e && typeof e === 'object') {
      if (typeof e.ok === 'boolean') ok = e.ok;
      else if (Number.isInteger(e.status)) ok = e.status >= 200 && e.status < 300;
      else ok = !e.error && e.state !== 'offline' && e.outcome !== 'offline';
      text = e.error;
    }
    const offline = e === 'offline' || e?.state === 'offline' || e?.outcome === 'offline';
    if (offline) text = T.offline;
    else if (!text && typeof e === 'string' && !ok) text = e;
    out.push({ room, ok: Boolean(ok) && !offline, text: ok && !offline ? T.recalled : text || T.notRecalled });
  }
  return out;
}

// Why the audit trail cannot be written, from GET /api/health or /api/me:
// the first answer that speaks of the trail decides; '' while it can be
// written (or when none says).
export function auditProblem(...answers) {
  for (const a of answers) {
    const audit = a?.audit ?? a?.checks?.audit;
    if (audit === undefined || audit === null) continue;
    if (typeof audit === 'string') return /^(ok|writable|healthy)$/i.test(audit) ? '' : audit;
    if (typeof audit === 'boolean') return audit ? '' : 'the audit trail cannot be written';
    if (typeof audit === 'object') {
      const bad = audit.ok === false || audit.writable === false || audit.healthy === false ||
        (typeof audit.state === 'string' && !/^(ok|writable|healthy)$/i.test(audit.state));
      return bad ? String(audit.error ?? audit.message ?? audit.reason ?? 'the audit trail cannot be written') : '';
    }
  }
  return '';
}

// A scene's values typed one per line, "micVolume = -10 dB" (quotes and a
// colon instead of "=" are taken too): {values} or {error} naming the line.
export function parseSceneValues(T, text) {
  const values = {};
  const lines = String(text ?? '').split(/\r?\n/);
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i].trim();
    if (!line || line.startsWith('#')) continue;
    const m = /^"?([A-Za-z][\w.[\]]*)"?\s*[=:]\s*"?([^"]*?)"?$/.exec(line);
    if (!m || !m[2]) return { error: format(T.sceneLine, { n: i + 1, line }) };
    values[m[1]] = m[2];
  }
  if (!Object.keys(values).length) return { error: T.sceneNoValues };
  return { values };
}
