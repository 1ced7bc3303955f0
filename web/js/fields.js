// The device's parameters as the service describes them (GET /api/fields):
// each name's bytes, the reading of every byte and the order its choices are
// shown in. The service is the one source of these; the page keeps no table
// of its own, so a reading can never differ between the page and the rest.
// A slider still shows its reading while it moves, before the device has
// answered: that is why the page holds every byte's reading, not only the
// ones the service sends with each change.

export class Fields {
  // list: the service's entries, [{name, key, index, offset, min, max, unit,
  // values: [reading of byte min + i], shown: [bytes in the order shown]}].
  // Entries that do not hold together are left out rather than guessed at.
  constructor(list) {
    this.byName = new Map();
    for (const f of Array.isArray(list) ? list : []) {
      if (!f || typeof f.name !== 'string' || !Number.isInteger(f.min) ||
          !Number.isInteger(f.max) || f.max < f.min || !Array.isArray(f.values) ||
          f.values.length !== f.max - f.min + 1) continue;
      const shown = Array.isArray(f.shown) && f.shown.every((b) => Number.isInteger(b) && b >= f.min && b <= f.max)
        ? f.shown : Array.from(f.values, (_, i) => f.min + i);
      this.byName.set(f.name, {
        name: f.name, key: typeof f.key === 'string' ? f.key : f.name.replace(/\[\d+\]/, ''),
        index: Number.isInteger(f.index) ? f.index : 0, offset: f.offset, min: f.min, max: f.max,
        unit: typeof f.unit === 'string' ? f.unit : '', values: f.values.map(String), shown,
      });
    }
  }

  get names() {
    return [...this.byName.keys()];
  }

  // The facts of a parameter by its full name, or undefined.
  get(name) {
    return this.byName.get(name);
  }

  // {value, unit, inRange} as the service reads the byte: "-10" "dB",
  // "31.5Hz" "", "b2" ""; a byte outside the range as "#N", as the service
  // writes it.
  reading(name, raw) {
    const f = this.byName.get(name);
    if (!f || !Number.isInteger(raw) || raw < f.min || raw > f.max) {
      return { value: '#' + raw, unit: '', inRange: false };
    }
    return { value: f.values[raw - f.min], unit: f.unit, inRange: true };
  }

  // The reading as one text: "-10 dB", "75 %", "31.5 Hz", "b2".
  text(name, raw) {
    const r = this.reading(name, raw);
    if (r.unit) return r.value + ' ' + r.unit;
    return /\dHz$/.test(r.value) ? r.value.slice(0, -2) + ' Hz' : r.value;
  }

  // What a member of staff may change, from GET /api/me's "allowed":
  // {NAME: {min, max, from, to, bytes}}, bytes being every byte allowed in the
  // order shown (the key shift's b2 to #2 is no stretch of bytes). Gives
  // name -> {min, max, only: Set of bytes}. Names the service did not
  // describe, and entries without their bytes, are left out.
  staffLimits(allowed) {
    const limits = new Map();
    if (!allowed || typeof allowed !== 'object' || Array.isArray(allowed)) return limits;
    for (const [name, rule] of Object.entries(allowed)) {
      if (!this.byName.has(name) || !rule || !Number.isInteger(rule.min) ||
          !Number.isInteger(rule.max) || !Array.isArray(rule.bytes)) continue;
      limits.set(name, { min: rule.min, max: rule.max, only: new Set(rule.bytes.filter(Number.isInteger)) });
    }
    return limits;
  }
}

// The byte of a parameter entry or change message from the service.
export function rawOf(entry) {
  return Number.isInteger(entry?.raw) ? entry.raw : undefined;
}

// Which share faders an output takes, as on the desktop panel: a left output
// no right-hand signals, a right output no left-hand ones, the bass output only
// the music; only the bass output has the crossover points and the phase.
export function outputTakes(output, key) {
  const side = output === 3 ? 'bass' : output === 2 ? 'centre' : output % 2 === 0 ? 'left' : 'right';
  switch (key) {
    case 'micShare': return side !== 'bass';
    case 'musicLeftShare': return side !== 'right';
    case 'musicRightShare': return side !== 'left';
    case 'effectLeftShare': return side === 'left' || side === 'centre';
    case 'effectRightShare': return side === 'right' || side === 'centre';
    case 'phase': case 'highPassPoint': case 'lowPassPoint': return side === 'bass';
    default: return true;
  }
}

export function clamp(raw, lo, hi) {
  return Math.min(hi, Math.max(lo, raw));
}
