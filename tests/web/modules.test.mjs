// The page's pure modules under node's test runner: readings against
// melvaro-ctl's, the panel's coverage of every parameter, staff limits, the
// hold that keeps a control under the user's hand, and the captions.
// MELVARO_CTL names the melvaro-ctl to compare with.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const web = new URL('../../web/js/', import.meta.url);
const F = await import(new URL('fields.js', web));
const { Holds, reconnectDelay } = await import(new URL('sync.js', web));
const { TABLES, pickLanguage, format } = await import(new URL('i18n.js', web));
const { GROUPS, staffItems, shownReading } = await import(new URL('panel.js', web));

test('every byte of every parameter reads as melvaro-ctl reads it', { skip: !process.env.MELVARO_CTL && 'MELVARO_CTL is not set' }, () => {
  const dir = mkdtempSync(join(tmpdir(), 'melvaro-web-'));
  try {
    // One set per byte value, every parameter holding it: all in-range
    // readings, and the out-of-range form, of all 97 names.
    for (const byte of [...Array(100).keys(), 100, 200, 255]) {
      const file = join(dir, 'set.vpz');
      writeFileSync(file, Buffer.alloc(97, byte));
      const out = JSON.parse(execFileSync(process.env.MELVARO_CTL, ['--json', 'show', file]));
      assert.equal(out.parameters.length, 97);
      out.parameters.forEach((p, offset) => {
        assert.equal(p.name, F.NAMES[offset], `name at offset ${offset}`);
        const mine = F.readingOf(p.name, byte);
        const theirs = typeof p.reading === 'number' ? Number(mine.value) : mine.value;
        assert.deepEqual([p.reading, p.unit, p.raw], [theirs, mine.unit, byte], `${p.name} = ${byte}`);
        if (typeof p.reading === 'number' && mine.value.includes('.')) {
          assert.equal(Number(mine.value).toFixed(1), mine.value);
        }
      });
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('readings as the page sends them parse back to the same byte', () => {
  for (const name of F.NAMES) {
    for (let raw = 0; raw < 256; raw++) {
      const text = F.readingText(name, raw);
      assert.equal(F.parseReading(name, text), raw,
        `${name} ${raw} "${text}"`);
    }
  }
  const cases = [
    ['micVolume', '-30 dB', 69], ['micVolume', '-30', 69], ['micVolume', '+1 dB', undefined],
    ['micVolume', '-100 dB', undefined], ['micVolume', 'loud', undefined],
    ['effectProgram[2].treble', '-1.5 dB', 21], ['effectProgram[2].treble', '0.25', undefined],
    ['keyShift', 'b2', 7], ['keyShift', 'RST', 5], ['keyShift', '#4', 4], ['keyShift', 'B4', 9],
    ['vocalCancel', 'both', 4], ['vocalCancel', 'off', 1], ['noiseGate', 'on', 1],
    ['feedbackSuppression', 'off', 0], ['feedbackSuppression', '6', undefined],
    ['highPassPoint', 'OFF', 0], ['highPassPoint', '31.5 Hz', 9], ['lowPassPoint', '335Hz', 25],
    ['lowPassPoint', '81 Hz', undefined], ['outputMix[7].micShare', '75 %', 75],
    ['nosuchName', '1', undefined],
  ];
  for (const [name, text, byte] of cases) assert.equal(F.parseReading(name, text), byte, `${name} "${text}"`);
});

test('the technicians panel reaches every parameter, and only real ones', () => {
  const counts = { tone: 2, prog: 3, out: 8 };
  const reached = new Set();
  for (const group of GROUPS) {
    for (const item of group.items) {
      if (!item.p) continue;
      const sel = /\{(\w+)\}/.exec(item.p)?.[1];
      for (let i = 0; i < (sel ? counts[sel] : 1); i++) {
        const name = item.p.replace(/\{\w+\}/, String(i));
        assert.ok(F.field(name), `${name} is no parameter`);
        assert.ok(!reached.has(name), `${name} twice`);
        reached.add(name);
      }
    }
  }
  assert.deepEqual([...reached].sort(), [...F.NAMES].sort());
});

test('outputs take the shares the desktop panel switches on', () => {
  const keys = ['micShare', 'musicLeftShare', 'musicRightShare', 'effectLeftShare',
    'effectRightShare', 'highPassPoint'];
  const table = { 0: '110100', 1: '101010', 2: '111110', 3: '011001', 4: '110100', 5: '101010',
    6: '110100', 7: '101010' };
  for (const [output, row] of Object.entries(table)) {
    assert.equal(keys.map((k) => (F.outputTakes(Number(output), k) ? '1' : '0')).join(''), row,
      `output ${output}`);
  }
});

test('staff limits from the service, in its several spellings', () => {
  const limits = F.staffLimits({
    micVolume: ['-30 dB', '0 dB'],
    musicVolume: ['0 dB', '-40 dB'],
    keyShift: true,
    'effectProgram[0].effectVolume': { min: '-50 dB', max: '-10 dB' },
    'outputVolume[3]': { min: 10, max: 70 },
    phase: false,
    micMaxVolume: ['nonsense', '0 dB'],
    notAName: true,
  });
  assert.deepEqual(Object.fromEntries(limits), {
    micVolume: { min: 69, max: 99 },
    musicVolume: { min: 40, max: 80 },
    keyShift: { min: 1, max: 9 },
    'effectProgram[0].effectVolume': { min: 49, max: 89 },
    'outputVolume[3]': { min: 10, max: 70 },
  });
  // The key shift from b2 to #2 as shown is no stretch of bytes: the set says which.
  const key = F.staffLimits({ keyShift: { min: 1, max: 7, from: 'b2', to: '#2',
    bytes: [7, 6, 5, 1, 2] } }).get('keyShift');
  assert.deepEqual([...key.only].sort(), [1, 2, 5, 6, 7]);
  assert.deepEqual([...F.staffLimits(['micVolume', { name: 'vocalCancel' }]).keys()],
    ['micVolume', 'vocalCancel']);
  assert.equal(F.staffLimits(null).size, 0);
});

test('staff see volumes first, then key shift and voice, then the rest', () => {
  const limits = F.staffLimits({ vocalCancel: true, 'micTone[1].bass': true, keyShift: true,
    musicVolume: true, 'effectProgram[2].effectVolume': true, micVolume: true });
  assert.deepEqual(staffItems(limits).map((x) => x.name), ['micVolume',
    'effectProgram[2].effectVolume', 'musicVolume', 'keyShift', 'vocalCancel', 'micTone[1].bass']);
});

test('a held control ignores the service until its last value came back', () => {
  const h = new Holds(1000);
  // A drag: grabbed, three steps sent, echoes arrive late and in between.
  h.grab('micVolume');
  h.sent('micVolume', 80, 0);
  assert.equal(h.incoming('micVolume', 80, 5), false, 'still grabbed');
  h.sent('micVolume', 81, 10);
  h.sent('micVolume', 82, 20);
  assert.equal(h.release('micVolume', 25), false, 'let go before the echo of 82');
  assert.equal(h.incoming('micVolume', 81, 30), false, 'an older step');
  assert.equal(h.incoming('micVolume', 82, 35), true, 'the last step came back');
  assert.equal(h.held('micVolume', 36), false);
  // Someone else's change to a control nobody holds moves it at once.
  assert.equal(h.incoming('musicVolume', 10, 40), true);
  // A refused value: the control shows the device's value after the wait.
  h.sent('keyShift', 7, 100);
  assert.deepEqual(h.expired(600), []);
  assert.equal(h.incoming('keyShift', 5, 700), false);
  assert.deepEqual(h.expired(1100), ['keyShift']);
  // A refusal message frees every control that is not grabbed.
  h.sent('a', 1, 0);
  h.sent('b', 1, 0);
  h.grab('b');
  assert.deepEqual(h.dropPending(10), ['a']);
  assert.equal(h.held('b', 10), true);
});

test('reconnection waits grow to 5 s', () => {
  assert.deepEqual([0, 1, 2, 3, 4, 5, 10].map(reconnectDelay), [250, 500, 1000, 2000, 4000, 5000, 5000]);
});

test('Chinese unless the browser prefers English; both tables complete', () => {
  const cases = [[['en-US', 'zh-CN'], null, 'en'], [['zh-TW', 'en'], null, 'zh'], [['de', 'fr'], null, 'zh'],
    [[], null, 'zh'], [['de', 'en-GB'], null, 'en'], [['en'], 'zh', 'zh'], [['zh'], 'en', 'en']];
  for (const [languages, stored, want] of cases) assert.equal(pickLanguage(languages, stored), want);
  const shape = (t) => Object.entries(t).map(([k, v]) => k + ':' +
    (Array.isArray(v) ? v.length : typeof v === 'object' ? Object.keys(v).sort().join() : typeof v)).sort();
  assert.deepEqual(shape(TABLES.en), shape(TABLES.zh));
  for (const group of GROUPS) {
    for (const item of group.items) assert.ok(TABLES.zh[item.cap] && TABLES.en[item.cap], item.cap);
  }
  assert.equal(format(TABLES.zh.throttled, { s: 8 }), '尝试次数过多，请 8 秒后再试');
});

test('readings shown in the page language', () => {
  const cases = [['zh', 'vocalCancel', 4, '左--右'], ['en', 'vocalCancel', 4, 'Left + right'],
    ['zh', 'feedbackSuppression', 0, '关闭'], ['zh', 'feedbackSuppression', 3, '3'],
    ['zh', 'musicSource', 0, '自动'], ['zh', 'keyShift', 9, 'b4'], ['zh', 'micVolume', 79, '-20 dB'],
    ['en', 'outputMix[0].micShare', 75, '75 %'], ['zh', 'lowPassPoint', 0, '80.0 Hz'],
    ['zh', 'phase', 1, '反相'], ['zh', 'micVolume', 120, '#120']];
  for (const [lang, name, raw, want] of cases) assert.equal(shownReading(TABLES[lang], name, raw), want);
});
