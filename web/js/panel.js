// A room's panel: the desktop panel's groups for technicians, the few
// parameters [staff] allows (large, within their limits) for staff.

import { outputTakes, clamp } from './fields.js';
import { Holds } from './sync.js';
import { format } from './i18n.js';

const SELECTORS = { tone: 2, prog: 3, out: 8 };

// The desktop panel's sections, top to bottom, and the effect panel.
// {tone}, {prog} and {out} are the selections of the section's chooser.
export const GROUPS = [
  { id: 'mic', cap: 'mic', items: [
    { t: 'chooser', sel: 'tone', cap: 'micToneSet' },
    { t: 'slider', p: 'micTone[{tone}].treble', cap: 'micTreble' },
    { t: 'slider', p: 'micTone[{tone}].mid', cap: 'micMid' },
    { t: 'slider', p: 'micTone[{tone}].bass', cap: 'micBass' },
    { t: 'toggle', p: 'noiseGate', cap: 'noiseGate' },
    { t: 'slider', p: 'feedbackSuppression', cap: 'feedbackSuppression' },
    { t: 'slider', p: 'micVolume', cap: 'micVolume' },
    { t: 'slider', p: 'micMaxVolume', cap: 'micMaxVolume' },
    { t: 'slider', p: 'effectProgram[{prog}].effectVolume', cap: 'effectVolume' },
  ] },
  { id: 'music', cap: 'music', items: [
    { t: 'radios', p: 'musicSource', cap: 'musicSource' },
    { t: 'meter', p: 'inputVolume', cap: 'inputVolume' },
    { t: 'radios', p: 'vocalCancel', cap: 'vocalCancel' },
    { t: 'radios', p: 'keyShift', cap: 'keyShift' },
    { t: 'slider', p: 'musicTone.treble', cap: 'musicTreble' },
    { t: 'slider', p: 'musicTone.mid', cap: 'musicMid' },
    { t: 'slider', p: 'musicTone.bass', cap: 'musicBass' },
    { t: 'slider', p: 'musicVolume', cap: 'musicVolume' },
    { t: 'slider', p: 'musicMaxVolume', cap: 'musicMaxVolume' },
  ] },
  { id: 'outputs', cap: 'outputs', items: [
    { t: 'chooser', sel: 'out', cap: 'output' },
    { t: 'slider', p: 'outputVolume[{out}]', cap: 'outputVolume' },
    { t: 'slider', p: 'outputMix[{out}].micShare', cap: 'micShare' },
    { t: 'slider', p: 'outputMix[{out}].musicLeftShare', cap: 'musicLeftShare' },
    { t: 'slider', p: 'outputMix[{out}].musicRightShare', cap: 'musicRightShare' },
    { t: 'slider', p: 'outputMix[{out}].effectLeftShare', cap: 'effectLeftShare' },
    { t: 'slider', p: 'outputMix[{out}].effectRightShare', cap: 'effectRightShare' },
    { t: 'radios', p: 'phase', cap: 'phase', bass: true },
    { t: 'select', p: 'highPassPoint', cap: 'highPassPoint', bass: true },
    { t: 'select', p: 'lowPassPoint', cap: 'lowPassPoint', bass: true },
  ] },
  { id: 'effect', cap: 'effect', items: [
    { t: 'chooser', sel: 'prog', cap: 'program' },
    { t: 'slider', p: 'effectProgram[{prog}].echoVolume', cap: 'echoVolume' },
    { t: 'slider', p: 'effectProgram[{prog}].echoDelay', cap: 'echoDelay' },
    { t: 'slider', p: 'effectProgram[{prog}].echoRepeat', cap: 'echoRepeat' },
    { t: 'slider', p: 'effectProgram[{prog}].reverbVolume', cap: 'reverbVolume' },
    { t: 'slider', p: 'effectProgram[{prog}].reverbTime', cap: 'reverbTime' },
    { t: 'meter', p: 'effectProgram[{prog}].treble', cap: 'effectTreble' },
    { t: 'meter', p: 'effectProgram[{prog}].mid', cap: 'effectMid' },
    { t: 'meter', p: 'effectProgram[{prog}].bass', cap: 'effectBass' },
  ] },
];

// What staff reach for first on a phone.
const STAFF_FIRST = ['micVolume', 'effectVolume', 'echoVolume', 'musicVolume', 'keyShift',
  'vocalCancel'];

function selectorOf(pattern) {
  const m = /\{(\w+)\}/.exec(pattern || '');
  return m ? m[1] : null;
}

function concrete(pattern, sel) {
  return pattern.replace(/\{(\w+)\}/, (m, k) => String(sel[k]));
}

function selectorNames(T, sel) {
  if (sel === 'tone') return [T.toneSet0, T.toneSet1];
  if (sel === 'prog') return T.programNames;
  return T.outputNames;
}

// A byte as the page shows it: the service's reading, with the words of
// choices in the page's language.
export function shownReading(T, fields, name, raw) {
  const f = fields.get(name);
  if (f && raw >= f.min && raw <= f.max) {
    const words = T.words[f.key];
    if (Array.isArray(words) && words.length === f.max - f.min + 1) return words[raw - f.min];
    if (typeof words === 'object' && !Array.isArray(words) && raw in words) return words[raw];
  }
  return fields.text(name, raw);
}

// The controls staff may use: every concrete name the limits allow, in the
// technicians' order with the everyday ones first, each captioned with the
// choice it belongs to ("效果音量 · 大房间").
export function staffItems(limits, fields) {
  const items = [];
  for (const group of GROUPS) {
    for (const item of group.items) {
      if (item.t === 'chooser') continue;
      const s = selectorOf(item.p);
      const count = s ? SELECTORS[s] : 1;
      for (let i = 0; i < count; i++) {
        const name = s ? concrete(item.p, { [s]: i }) : item.p;
        if (limits.has(name)) items.push({ item, name, sel: s, index: i });
      }
    }
  }
  const rank = (x) => {
    const i = STAFF_FIRST.indexOf(fields.get(x.name).key.split('.').pop());
    return i < 0 ? STAFF_FIRST.length : i;
  };
  return items.map((x, order) => ({ x, order }))
    .sort((a, b) => rank(a.x) - rank(b.x) || a.order - b.order).map((e) => e.x);
}

let uid = 0;
function el(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (v === undefined || v === null || v === false) continue;
    if (k === 'class') node.className = v;
    else if (k === 'text') node.textContent = v;
    else if (k in node && !k.startsWith('aria') && !k.startsWith('data')) node[k] = v;
    else node.setAttribute(k, v === true ? '' : v);
  }
  for (const c of children) if (c) node.append(c);
  return node;
}

// One control of the panel bound to one parameter name; choosers move the
// binding to another name of the same kind.
class Control {
  constructor(panel, item, caption, limits) {
    this.panel = panel;
    this.item = item;
    this.caption = caption;
    this.limits = limits;
    this.id = 'c' + ++uid;
    this.name = null;
    this.row = el('div', { class: 'row ' + item.t });
    this.build();
  }

  build() {
    const { item, row, caption } = this;
    const T = this.panel.T;
    // What the device does not hold yet of this parameter.
    this.unconfirmed = el('span', { class: 'mark-unconfirmed', text: T.unconfirmed });
    this.unstored = el('span', { class: 'mark-unstored', title: T.notStored, hidden: true },
      el('span', { 'aria-hidden': 'true', text: '●' }), el('span', { class: 'sr', text: T.notStored }));
    this.marks = el('span', { class: 'marks' }, this.unconfirmed, this.unstored);
    // The quiet-hours rule over the parameter, and why its last change was refused.
    this.rule = el('span', { class: 'rule' });
    this.refusal = el('span', { class: 'refusal' });
    this.note = el('p', { class: 'note', id: this.id + '-note', hidden: true }, this.rule, this.refusal);
    if (item.t === 'slider') {
      this.input = el('input', { type: 'range', id: this.id, step: 1 });
      // Double tap on the readout asks for a number; the readout is no
      // button of its own so that it adds no tab stop beside the thumb.
      this.out = el('output', { 'aria-hidden': 'true', title: T.typeValue });
      const minus = el('button', { type: 'button', class: 'step', tabIndex: -1, text: '−',
        'aria-label': caption + ' −' });
      const plus = el('button', { type: 'button', class: 'step', tabIndex: -1, text: '+',
        'aria-label': caption + ' +' });
      this.scale = el('div', { class: 'scale', 'aria-hidden': 'true' });
      this.range = el('span', { class: 'sr', id: this.id + '-range' });
      this.fader = el('div', { class: 'fader' }, this.input, this.scale);
      row.append(el('div', { class: 'head' }, el('label', { for: this.id, text: caption }), this.marks,
        this.out), el('div', { class: 'track' }, minus, this.fader, plus), this.range);
      // Keyboard changes come as input events; the pointer never reaches the
      // range itself (style.css), so a tap on the track cannot jump the level.
      this.input.addEventListener('input', () => this.commit(Number(this.input.value)));
      this.input.addEventListener('change', () => this.panel.release(this));
      dragOn(this);
      repeatOn(this, minus, -1);
      repeatOn(this, plus, 1);
      this.out.addEventListener('dblclick', () => this.askValue());
    } else if (item.t === 'meter') {
      this.input = el('meter', { id: this.id });
      this.out = el('output', { 'aria-hidden': 'true' });
      row.append(el('div', { class: 'head' },
        el('label', { for: this.id, text: caption + ' ' + T.readOnly }), this.marks, this.out), this.input);
    } else if (item.t === 'toggle') {
      this.input = el('input', { type: 'checkbox', role: 'switch', id: this.id });
      this.out = el('output', { 'aria-hidden': 'true' });
      row.append(el('label', { class: 'switch', for: this.id }, this.input,
        el('span', { text: caption }), this.marks, this.out));
      this.input.addEventListener('change', () => this.commit(this.input.checked ? 1 : 0));
    } else if (item.t === 'select') {
      this.input = el('select', { id: this.id });
      row.append(el('div', { class: 'head' }, el('label', { for: this.id, text: caption }), this.marks),
        this.input);
      this.input.addEventListener('change', () => this.commit(Number(this.input.value)));
    } else if (item.t === 'radios') {
      this.opts = el('div', { class: 'opts' });
      this.set = el('fieldset', { class: 'seg seg-' + item.p },
        el('legend', {}, el('span', { text: caption }), this.marks), this.opts);
      row.append(this.set);
    }
    row.append(this.note);
    (this.set ?? this.input).setAttribute('aria-describedby',
      this.note.id + (this.range ? ' ' + this.range.id : ''));
  }

  // Says the rule over the bound parameter and why its change was refused;
  // '' for none.
  say(rule, refusal) {
    if (rule !== undefined) this.rule.textContent = rule;
    if (refusal !== undefined) this.refusal.textContent = refusal;
    this.note.hidden = !this.rule.textContent && !this.refusal.textContent;
    this.row.classList.toggle('limited', Boolean(this.rule.textContent));
  }

  // Binds the control to a parameter: its range, its choices, its name.
  bind(name, enabled = true) {
    const { item } = this;
    const { T, fields } = this.panel;
    const f = fields.get(name);
    const lim = this.limits?.get(name) ?? { min: f.min, max: f.max };
    this.name = name;
    this.min = lim.min;
    this.max = lim.max;
    this.row.classList.toggle('off', !enabled);
    if (item.t === 'slider' || item.t === 'meter') {
      this.input.min = lim.min;
      this.input.max = lim.max;
      this.input.dataset.param = name;
      if (item.t === 'slider') {
        this.input.disabled = !enabled;
        for (const b of this.row.querySelectorAll('.step')) b.disabled = !enabled;
        this.drawScale();
      }
    } else if (item.t === 'toggle' || item.t === 'select') {
      this.input.dataset.param = name;
      this.input.disabled = !enabled;
      if (item.t === 'select' && !this.input.options.length) {
        for (const raw of f.shown) {
          this.input.append(el('option', { value: String(raw), text: shownReading(T, fields, name, raw) }));
        }
      }
    } else if (item.t === 'radios') {
      this.opts.replaceChildren();
      const group = this.id + '-r';
      this.radios = [];
      for (const raw of f.shown) {
        if (lim.only ? !lim.only.has(raw) : raw < lim.min || raw > lim.max) continue;
        const input = el('input', { type: 'radio', name: group, value: fields.reading(name, raw).value,
          disabled: !enabled });
        input.dataset.param = name;
        input.dataset.raw = String(raw);
        input.addEventListener('change', () => input.checked && this.commit(raw));
        this.radios.push(input);
        this.opts.append(el('label', {}, input, el('span', { text: shownReading(T, fields, name, raw) })));
      }
      if (item.bass && !enabled) this.opts.append(el('span', { class: 'hint', text: T.onlyBass }));
    }
    if (item.bass && item.t === 'select') {
      this.row.querySelector('.hint')?.remove();
      if (!enabled) this.row.append(el('span', { class: 'hint', text: T.onlyBass }));
    }
    this.show(this.panel.valueOf(name));
    this.mark();
    this.say(this.panel.ruleTexts.get(name) ?? '', '');
  }

  // Says what the device does not hold yet of the bound parameter. The
  // "not confirmed" words wait a moment (style.css) before they show, so a
  // device that answers at once does not make them flicker under a drag.
  mark() {
    const m = this.panel.room.marks?.get(this.name);
    // Only technicians can store: staff are not shown what they cannot act on.
    this.unstored.hidden = !m || m.stored || this.panel.role !== 'technician';
    this.row.classList.toggle('unconfirmed', Boolean(m && !m.confirmed));
  }

  // Shows a byte without sending it.
  show(raw) {
    if (raw === undefined) return;
    const { T, fields } = this.panel;
    const text = shownReading(T, fields, this.name, raw);
    const { item, input } = this;
    if (item.t === 'slider' || item.t === 'meter') {
      input.value = clamp(raw, this.min, this.max);
      if (item.t === 'slider') input.setAttribute('aria-valuetext', text);
      const span = this.max - this.min || 1;
      input.style.setProperty('--fill', ((clamp(raw, this.min, this.max) - this.min) * 100 / span) + '%');
    } else if (item.t === 'toggle') {
      input.checked = raw === 1;
    } else if (item.t === 'select') {
      input.value = String(raw);
    } else if (item.t === 'radios') {
      for (const r of this.radios) r.checked = Number(r.dataset.raw) === raw;
    }
    if (this.out) this.out.textContent = text;
  }

  // Marks under the track: its ends (the user's limits, for staff), 0 dB
  // where the range holds it, and round values between; the limits also in
  // words for screen readers.
  drawScale() {
    const { T, fields } = this.panel;
    const ticks = scaleTicks(fields.get(this.name), this.min, this.max);
    const span = this.max - this.min || 1;
    this.scale.replaceChildren(...ticks.map(({ raw, zero }) => el('span', {
      class: 'tick' + (zero ? ' zero' : '') + (raw === this.min ? ' lo' : raw === this.max ? ' hi' : ''),
      style: '--at:' + ((raw - this.min) * 100 / span) + '%',
      text: fields.reading(this.name, raw).value,
    })));
    this.range.textContent = format(T.rangeWords, { lo: shownReading(T, fields, this.name, this.min),
      hi: shownReading(T, fields, this.name, this.max) });
  }

  // A number typed in the readout's units (a number pad on phones), taken
  // only within the limits: Enter or leaving the box takes it, Escape not.
  askValue() {
    if (this.input.disabled || this.typing) return;
    const { T, fields } = this.panel;
    const lo = shownReading(T, fields, this.name, this.min);
    const hi = shownReading(T, fields, this.name, this.max);
    const a = Number(fields.reading(this.name, this.min).value);
    const b = Number(fields.reading(this.name, this.max).value);
    if (!Number.isFinite(a) || !Number.isFinite(b)) return;
    const box = el('input', { type: 'number', inputMode: 'decimal', class: 'typed', step: 'any',
      min: Math.min(a, b), max: Math.max(a, b), value: fields.reading(this.name, Number(this.input.value)).value,
      'aria-label': format(T.typeWithin, { lo, hi }) });
    this.typing = box;
    this.out.hidden = true;
    this.out.after(box);
    box.focus();
    box.select();
    const done = (take) => {
      if (this.typing !== box) return;
      this.typing = null;
      box.remove();
      this.out.hidden = false;
      if (!take || box.value === '') return;
      const raw = rawOfTyped(fields.get(this.name), box.value, this.min, this.max);
      if (raw === undefined) {
        this.say(undefined, format(T.typedOutside, { lo, hi }));
        return;
      }
      this.say(undefined, '');
      if (raw !== Number(this.input.value)) {
        this.input.value = raw;
        this.commit(raw);
      }
      this.input.focus({ preventScroll: true });
    };
    box.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') done(true);
      else if (e.key === 'Escape') done(false);
    });
    box.addEventListener('blur', () => done(true));
  }

  nudge(delta) {
    if (this.input.disabled) return;
    const raw = clamp(Number(this.input.value) + delta, this.min, this.max);
    if (raw === Number(this.input.value)) return;
    this.input.value = raw;
    this.commit(raw);
  }

  commit(raw) {
    this.show(raw);
    this.panel.send(this.name, raw);
  }
}

// The byte whose reading is the typed number, when it lies within lo..hi.
export function rawOfTyped(f, typed, lo, hi) {
  const digits = String(typed).replace(/[^0-9.+-]/g, '');
  const want = Number(digits);
  if (!f || !/\d/.test(digits) || !Number.isFinite(want)) return undefined;
  for (let raw = lo; raw <= hi; raw++) if (Number(f.values[raw - f.min]) === want) return raw;
  return undefined;
}

// Where the scale under a fader is marked: both ends, 0 where the range holds
// it, and the round values between (at most three of them, so the labels fit a
// phone's track). Bytes whose readings are no numbers get their ends only.
export function scaleTicks(f, lo, hi) {
  const ticks = [{ raw: lo }, { raw: hi }];
  if (!f || hi <= lo) return ticks.slice(0, 1);
  const num = (raw) => Number(f.values[raw - f.min]);
  const numeric = Number.isFinite(num(lo)) && Number.isFinite(num(hi));
  if (!numeric) return ticks;
  const a = Math.min(num(lo), num(hi));
  const b = Math.max(num(lo), num(hi));
  const step = [5, 10, 20, 25, 50, 100, 250, 500].find((s) => Math.floor(b / s) - Math.ceil(a / s) < 4) ?? 1000;
  const inner = [];
  for (let raw = lo + 1; raw < hi; raw++) {
    const v = num(raw);
    if (Number.isFinite(v) && v % step === 0) inner.push({ raw, zero: v === 0 });
  }
  // Ticks too near an end would write over its label.
  const gap = (hi - lo) / 8;
  const kept = inner.filter((t) => t.zero || (t.raw - lo >= gap && hi - t.raw >= gap));
  for (const t of [ticks[0], ticks[1]]) t.zero = num(t.raw) === 0;
  return [ticks[0], ...kept, ticks[1]];
}

// The fader follows a drag relative to where it started, one track width
// for the whole range; a tap leaves the level alone and a vertical swipe is the
// browser's (touch-action in style.css), which ends the pointer with a cancel.
const DRAG_START_PX = 6;
function dragOn(c) {
  let drag = null;
  const { fader, input } = c;
  fader.addEventListener('pointerdown', (e) => {
    if (input.disabled || (e.pointerType === 'mouse' && e.button !== 0)) return;
    drag = { id: e.pointerId, x: e.clientX, y: e.clientY, from: Number(input.value), moving: false };
    if (e.pointerType === 'mouse') {
      e.preventDefault(); // no text selection while dragging
      input.focus({ preventScroll: true });
    }
  });
  fader.addEventListener('pointermove', (e) => {
    if (!drag || e.pointerId !== drag.id) return;
    const dx = e.clientX - drag.x;
    if (!drag.moving) {
      if (Math.abs(dx) < DRAG_START_PX) return;
      // A mouse moving mostly up or down is no drag either.
      if (Math.abs(e.clientY - drag.y) > Math.abs(dx)) {
        drag = null;
        return;
      }
      drag.moving = true;
      fader.setPointerCapture?.(e.pointerId);
      fader.classList.add('dragging');
      c.panel.grab(c);
      input.focus({ preventScroll: true });
    }
    const width = input.getBoundingClientRect().width || 1;
    const raw = clamp(Math.round(drag.from + (dx * (c.max - c.min)) / width), c.min, c.max);
    if (raw !== Number(input.value)) {
      input.value = raw;
      c.commit(raw);
    }
  });
  const end = (e) => {
    if (!drag || e.pointerId !== drag.id) return;
    const moved = drag.moving;
    drag = null;
    fader.classList.remove('dragging');
    if (moved) c.panel.release(c);
  };
  fader.addEventListener('pointerup', end);
  fader.addEventListener('pointercancel', end);
  fader.addEventListener('lostpointercapture', end);
}

// - and + step once when pressed and again and again while held, faster the
// longer they are held.
function repeatOn(c, button, sign) {
  let timer = 0;
  let pressed = false;
  const stop = () => {
    clearTimeout(timer);
    timer = 0;
  };
  const tick = (n) => {
    c.nudge(sign * (n > 20 ? 3 : 1));
    timer = setTimeout(() => tick(n + 1), Math.max(40, 250 - n * 25));
  };
  button.addEventListener('pointerdown', (e) => {
    if (e.pointerType === 'mouse' && e.button !== 0) return;
    pressed = true;
    button.setPointerCapture?.(e.pointerId);
    c.nudge(sign);
    timer = setTimeout(() => tick(1), 400);
  });
  for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) button.addEventListener(type, stop);
  button.addEventListener('contextmenu', (e) => e.preventDefault()); // a long press is a hold
  // A click without a pointer before it comes from a screen reader.
  button.addEventListener('click', () => {
    if (!pressed) c.nudge(sign);
    pressed = false;
  });
}

export class Panel {
  // room: {name, params: Map name -> raw}; send(name, raw). The holds are
  // the room's own: a value held in one room holds nothing in another.
  constructor({ root, room, fields, role, limits, T, send, sel }) {
    Object.assign(this, { root, room, fields, role, limits, T, sendOut: send });
    this.holds = new Holds();
    this.sel = sel ?? { tone: 0, prog: 0, out: 3 };
    this.controls = [];
    this.grabbed = new Set();
    this.ruleTexts = new Map();
    this.build();
  }

  // The rules open now: name -> words, shown beside the controls they limit.
  rules(texts) {
    this.ruleTexts = texts;
    for (const c of this.controls) c.say(texts.get(c.name) ?? '');
  }

  // The service refused (text) or took ('') the last change of a parameter.
  refused(name, text) {
    for (const c of this.controls) if (c.name === name) c.say(undefined, text);
  }

  valueOf(name) {
    return this.room.params.get(name);
  }

  build() {
    const { root, T } = this;
    root.replaceChildren();
    this.controls = [];
    if (this.role === 'technician') {
      for (const group of GROUPS) {
        const box = el('fieldset', { class: 'group group-' + group.id },
          el('legend', { text: T[group.cap] }));
        const bound = [];
        for (const item of group.items) {
          if (item.t === 'chooser') {
            box.append(this.chooser(item, bound));
            continue;
          }
          const c = new Control(this, item, T[item.cap], null);
          this.controls.push(c);
          bound.push(c);
          box.append(c.row);
        }
        root.append(box);
        for (const c of bound) this.bindSelected(c);
      }
    } else {
      const items = staffItems(this.limits, this.fields);
      if (!items.length) root.append(el('p', { class: 'empty', text: T.staffNothing }));
      const box = el('div', { class: 'staff' });
      for (const { item, name, sel, index } of items) {
        const caption = T[item.cap] + (sel ? ' · ' + selectorNames(T, sel)[index] : '');
        const c = new Control(this, item, caption, this.limits);
        this.controls.push(c);
        box.append(c.row);
        c.bind(name);
      }
      root.append(box);
    }
  }

  // The section's chooser (tone set, output, effect program): radio buttons
  // that move the section's controls to the chosen parameters.
  chooser(item, bound) {
    const T = this.T;
    const opts = el('div', { class: 'opts' });
    const set = el('fieldset', { class: 'seg chooser chooser-' + item.sel },
      el('legend', { text: T[item.cap] }), opts);
    const group = 'sel-' + item.sel + '-' + ++uid;
    selectorNames(T, item.sel).forEach((label, i) => {
      const input = el('input', { type: 'radio', name: group, value: String(i),
        checked: this.sel[item.sel] === i });
      input.dataset.choose = item.sel;
      input.addEventListener('change', () => {
        if (!input.checked) return;
        this.sel[item.sel] = i;
        for (const c of bound) this.bindSelected(c);
      });
      opts.append(el('label', {}, input, el('span', { text: label })));
    });
    return set;
  }

  bindSelected(c) {
    const name = concrete(c.item.p, this.sel);
    const key = this.fields.get(name).key.split('.').pop();
    const enabled = c.item.p.includes('{out}') || c.item.bass ? outputTakes(this.sel.out, key) : true;
    c.bind(name, enabled);
  }

  // The service's value of a parameter changed.
  apply(name, now = performance.now()) {
    const free = this.holds.incoming(name, this.valueOf(name), now);
    for (const c of this.controls) {
      if (c.name !== name) continue;
      c.mark();
      if (free) c.show(this.valueOf(name));
    }
  }

  applyAll() {
    const now = performance.now();
    for (const c of this.controls) {
      c.mark();
      if (!this.holds.held(c.name, now)) c.show(this.valueOf(c.name));
    }
  }

  // Shows the service's values on controls whose hold has ended.
  settle(names) {
    for (const c of this.controls) if (names.includes(c.name)) c.show(this.valueOf(c.name));
  }

  // The service answered the set with this id.
  answered(id, now = performance.now()) {
    const name = this.holds.answered(id, now);
    if (name !== null) this.settle([name]);
  }

  // What the device holds of these parameters changed.
  mark(names) {
    for (const c of this.controls) if (names.includes(c.name)) c.mark();
  }

  grab(c) {
    this.grabbed.add(c);
    this.holds.grab(c.name);
  }

  release(c) {
    if (!this.grabbed.delete(c)) return;
    if (this.holds.release(c.name, performance.now())) c.show(this.valueOf(c.name));
  }

  releaseAll() {
    for (const c of [...this.grabbed]) this.release(c);
  }

  send(name, raw) {
    const id = this.sendOut(name, raw);
    if (id) this.holds.sent(name, raw, performance.now(), id);
  }
}
