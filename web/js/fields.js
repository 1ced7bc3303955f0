// The device's 97 parameters as the service names them, and how a raw byte
// reads ("-20 dB", "75 %", "b2", "31.5 Hz"). The service sends readings with
// every change, but a slider shows its reading while it moves, before the
// device has answered, so the page needs the same rules. The module test
// compares every reading here with melvaro-ctl's.

const CROSS_HIGH = ['OFF', '20.0', '21.2', '22.4', '23.7', '25.0', '26.5', '28.0', '29.5',
  '31.5', '33.5', '35.5', '37.5', '40.0', '42.5', '45.0', '47.5', '50.0', '53.0', '56.0',
  '59.5', '63.0', '67.0', '71.0', '75.0', '80.0'];
const CROSS_LOW = ['80.0', '85.0', '90.0', '95.0', '100.0', '106.0', '112.0', '118.0', '125.0',
  '132.0', '140.0', '150.0', '160.0', '170.0', '180.0', '190.0', '200.0', '212.0', '224.0',
  '237.0', '250.0', '265.0', '280.0', '295.0', '315.0', '335.0'];

export const WORDS = {
  noiseGate: ['off', 'on'],
  musicSource: ['auto', 'VOD', 'DVD', 'VCD', 'BGM'],
  vocalCancel: ['off', 'left', 'right', 'both'],
  keyShift: ['#1', '#2', '#3', '#4', 'RST', 'b1', 'b2', 'b3', 'b4'],
  phase: ['normal', 'inverted'],
};

// name pattern ('%' is the index), count, offset, stride, min, max, kind, zero.
// kind: db (byte - zero), half ((byte - 24) / 2 dB), pct, step, word, cross.
const TABLE = [
  ['micTone[%].bass', 2, 0, 3, 0, 24, 'db', 12],
  ['micTone[%].mid', 2, 1, 3, 0, 24, 'db', 12],
  ['micTone[%].treble', 2, 2, 3, 0, 24, 'db', 12],
  ['noiseGate', 1, 6, 0, 0, 1, 'word'],
  ['feedbackSuppression', 1, 7, 0, 0, 5, 'step'],
  ['micVolume', 1, 8, 0, 0, 99, 'db', 99],
  ['effectProgram[%].effectVolume', 3, 9, 9, 0, 99, 'db', 99],
  ['effectProgram[%].echoVolume', 3, 10, 9, 0, 99, 'pct'],
  ['effectProgram[%].reverbVolume', 3, 11, 9, 0, 99, 'pct'],
  ['effectProgram[%].echoDelay', 3, 12, 9, 0, 99, 'pct'],
  ['effectProgram[%].echoRepeat', 3, 13, 9, 0, 99, 'pct'],
  ['effectProgram[%].reverbTime', 3, 14, 9, 0, 99, 'pct'],
  ['effectProgram[%].bass', 3, 15, 9, 0, 48, 'half'],
  ['effectProgram[%].mid', 3, 16, 9, 0, 48, 'half'],
  ['effectProgram[%].treble', 3, 17, 9, 0, 48, 'half'],
  ['musicSource', 1, 36, 0, 0, 4, 'word'],
  ['inputVolume', 1, 37, 0, 0, 31, 'db', 12],
  ['vocalCancel', 1, 38, 0, 1, 4, 'word'],
  ['musicTone.bass', 1, 39, 0, 0, 24, 'db', 12],
  ['musicTone.mid', 1, 40, 0, 0, 24, 'db', 12],
  ['musicTone.treble', 1, 41, 0, 0, 24, 'db', 12],
  ['musicVolume', 1, 42, 0, 0, 80, 'db', 80],
  ['keyShift', 1, 43, 0, 1, 9, 'word'],
  ['outputMix[%].micShare', 8, 44, 5, 0, 99, 'pct'],
  ['outputMix[%].effectLeftShare', 8, 45, 5, 0, 99, 'pct'],
  ['outputMix[%].effectRightShare', 8, 46, 5, 0, 99, 'pct'],
  ['outputMix[%].musicLeftShare', 8, 47, 5, 0, 99, 'pct'],
  ['outputMix[%].musicRightShare', 8, 48, 5, 0, 99, 'pct'],
  ['outputVolume[%]', 8, 84, 1, 0, 80, 'db', 80],
  ['highPassPoint', 1, 92, 0, 0, 25, 'cross'],
  ['lowPassPoint', 1, 93, 0, 0, 25, 'cross'],
  ['phase', 1, 94, 0, 0, 1, 'word'],
  ['musicMaxVolume', 1, 95, 0, 0, 24, 'db', 24],
  ['micMaxVolume', 1, 96, 0, 0, 24, 'db', 24],
];

const BY_NAME = new Map();
export const NAMES = new Array(97);
for (const [pattern, count, offset, stride, min, max, kind, zero = 0] of TABLE) {
  for (let i = 0; i < count; i++) {
    const name = pattern.replace('%', String(i));
    const key = pattern.replace(/\[%\]/, '');
    const field = { name, key, index: i, offset: offset + i * stride, min, max, kind, zero };
    BY_NAME.set(name, field);
    NAMES[field.offset] = name;
  }
}

// The facts of a parameter by its full name, or undefined.
export function field(name) {
  return BY_NAME.get(name);
}

function unitOf(kind) {
  return kind === 'db' || kind === 'half' ? 'dB' : kind === 'pct' ? '%' : '';
}

// What the service's JSON says for a byte: {value, unit, inRange}, the value
// a text as melvaro-ctl writes it ("-10", "-1.5", "VOD", "31.5Hz", "#120").
export function readingOf(name, raw) {
  const f = BY_NAME.get(name);
  if (!f || !Number.isInteger(raw) || raw < f.min || raw > f.max) {
    return { value: '#' + raw, unit: '', inRange: false };
  }
  let value;
  switch (f.kind) {
    case 'db': value = String(raw - f.zero); break;
    case 'half': value = ((raw - 24) / 2).toFixed(1); break;
    case 'word': value = WORDS[f.key][raw - f.min]; break;
    case 'cross': {
      const list = f.key === 'highPassPoint' ? CROSS_HIGH : CROSS_LOW;
      value = raw === 0 && f.key === 'highPassPoint' ? 'OFF' : list[raw] + 'Hz';
      break;
    }
    default: value = String(raw);
  }
  return { value, unit: unitOf(f.kind), inRange: true };
}

// The reading as one text, the way a table (and the service's PATCH) takes
// it: "-10 dB", "75 %", "31.5 Hz", "b2".
export function readingText(name, raw) {
  const r = readingOf(name, raw);
  if (r.unit) return r.value + ' ' + r.unit;
  return r.value.endsWith('Hz') ? r.value.slice(0, -2) + ' Hz' : r.value;
}

// The byte a reading text stands for, or undefined: "#N", a word, a number
// with or without its unit. Used for the limits the service gives staff.
export function parseReading(name, text) {
  const f = BY_NAME.get(name);
  if (!f || typeof text !== 'string') return undefined;
  const t = text.trim();
  const raw = /^#(\d{1,3})$/.exec(t);
  if (raw && !(f.key === 'keyShift' && WORDS.keyShift.includes(t))) {
    const n = Number(raw[1]);
    return n <= 255 ? n : undefined;
  }
  let byte;
  if (f.kind === 'word') {
    const i = WORDS[f.key].findIndex((w) => w.toLowerCase() === t.toLowerCase());
    byte = i < 0 ? undefined : f.min + i;
  } else if (f.kind === 'cross') {
    const list = f.key === 'highPassPoint' ? CROSS_HIGH : CROSS_LOW;
    const hz = t.replace(/\s*hz$/i, '');
    const i = list.findIndex((p) => p.toLowerCase() === hz.toLowerCase() ||
      (p !== 'OFF' && hz !== '' && Number(p) === Number(hz)));
    byte = i < 0 ? undefined : i;
  } else {
    if (f.kind === 'step' && t.toLowerCase() === 'off') return 0;
    const num = t.replace(new RegExp('\\s*' + unitOf(f.kind) + '$', 'i'), '');
    if (!/^[+-]?\d+(\.\d+)?$/.test(num)) return undefined;
    const units = f.kind === 'half' ? Number(num) * 2 : Number(num);
    if (!Number.isInteger(units)) return undefined;
    byte = units + (f.kind === 'db' ? f.zero : f.kind === 'half' ? 24 : 0);
  }
  return byte !== undefined && byte >= f.min && byte <= f.max ? byte : undefined;
}

// The byte of a parameter entry or change message from the service.
export function rawOf(entry) {
  if (Number.isInteger(entry.raw)) return entry.raw;
  const parsed = parseReading(entry.name, String(entry.reading ?? ''));
  return parsed;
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

// What a staff member may change, from the service's description of [staff]:
// for each name `true` (the whole range), a pair of readings or bytes
// [low, high], or {min, max} as readings or bytes, with `bytes` the very
// bytes allowed where they are not one stretch (the key shift's b2 to #2).
// Unknown names and pairs that do not read are left out. Gives name ->
// {min, max} in bytes, and `only`, the set of bytes, where one was given.
export function staffLimits(allowed) {
  const limits = new Map();
  if (!allowed || typeof allowed !== 'object') return limits;
  const entries = Array.isArray(allowed)
    ? allowed.map((a) => (typeof a === 'string' ? [a, true] : [a.name, a]))
    : Object.entries(allowed);
  for (const [name, rule] of entries) {
    const f = BY_NAME.get(name);
    if (!f || rule === false || rule == null) continue;
    let lo = f.min;
    let hi = f.max;
    let pair = null;
    if (Array.isArray(rule)) pair = rule;
    else if (typeof rule === 'object') {
      const a = rule.min ?? rule.low ?? rule.from;
      const b = rule.max ?? rule.high ?? rule.to;
      if (a !== undefined || b !== undefined) pair = [a ?? f.min, b ?? f.max];
    }
    if (pair) {
      const read = (v) => (Number.isInteger(v) ? v : parseReading(name, String(v)));
      const a = read(pair[0]);
      const b = read(pair[1]);
      if (a === undefined || b === undefined) continue;
      lo = Math.max(f.min, Math.min(a, b));
      hi = Math.min(f.max, Math.max(a, b));
    }
    const only = rule && Array.isArray(rule.bytes) ? rule.bytes.filter(Number.isInteger) : null;
    limits.set(name, only ? { min: lo, max: hi, only: new Set(only) } : { min: lo, max: hi });
  }
  return limits;
}

export function clamp(raw, lo, hi) {
  return Math.min(hi, Math.max(lo, raw));
}
