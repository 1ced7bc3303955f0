// The page's pure modules under node's test runner: readings and staff
// limits as the service describes them, the hold that keeps a control under
// the user's hand until its own set is answered, and the captions.
import { test } from 'node:test';
import assert from 'node:assert/strict';

const web = new URL('../../web/js/', import.meta.url);
const F = await import(new URL('fields.js', web));
const { Holds, reconnectDelay } = await import(new URL('sync.js', web));
const { TABLES, pickLanguage, format } = await import(new URL('i18n.js', web));
const { GROUPS, staffItems, shownReading } = await import(new URL('panel.js', web));
const V = await import(new URL('venue.js', web));

// A few entries of GET /api/fields, as the service sends them. Some readings
// are not the device's: the page must show what it is sent, not its own idea.
const range = (lo, hi, f) => Array.from({ length: hi - lo + 1 }, (_, i) => f(lo + i));
const SERVICE = [
  { name: 'micVolume', key: 'micVolume', index: 0, offset: 8, min: 0, max: 99, unit: 'dB',
    values: range(0, 99, (b) => String(b - 99)), shown: range(0, 99, (b) => b) },
  { name: 'musicVolume', key: 'musicVolume', index: 0, offset: 42, min: 0, max: 80, unit: 'dB',
    values: range(0, 80, (b) => 'm' + b), shown: range(0, 80, (b) => b) },
  { name: 'effectProgram[2].treble', key: 'effectProgram.treble', index: 2, offset: 35, min: 0,
    max: 48, unit: 'dB', values: range(0, 48, (b) => ((b - 24) / 2).toFixed(1)),
    shown: range(0, 48, (b) => b) },
  { name: 'effectProgram[2].effectVolume', key: 'effectProgram.effectVolume', index: 2,
    offset: 27, min: 0, max: 99, unit: 'dB', values: range(0, 99, (b) => String(b - 99)),
    shown: range(0, 99, (b) => b) },
  { name: 'keyShift', key: 'keyShift', index: 0, offset: 43, min: 1, max: 9, unit: '',
    values: ['#1', '#2', '#3', '#4', 'RST', 'b1', 'b2', 'b3', 'b4'], shown: [9, 8, 7, 6, 5, 1, 2, 3, 4] },
  { name: 'vocalCancel', key: 'vocalCancel', index: 0, offset: 38, min: 1, max: 4, unit: '',
    values: ['off', 'left', 'right', 'both'], shown: [1, 2, 3, 4] },
  { name: 'feedbackSuppression', key: 'feedbackSuppression', index: 0, offset: 7, min: 0, max: 5,
    unit: '', values: ['0', '1', '2', '3', '4', '5'], shown: [0, 1, 2, 3, 4, 5] },
  { name: 'highPassPoint', key: 'highPassPoint', index: 0, offset: 92, min: 0, max: 2, unit: '',
    values: ['OFF', '20.0Hz', '21.2Hz'], shown: [0, 1, 2] },
  { name: 'micTone[1].bass', key: 'micTone.bass', index: 1, offset: 3, min: 0, max: 24, unit: 'dB',
    values: range(0, 24, (b) => String(b - 12)), shown: range(0, 24, (b) => b) },
  // Entries that do not hold together are no parameters of the page.
  { name: 'broken', min: 0, max: 3, values: ['a', 'b'] },
  { name: 'noRange', values: [] },
];
const fields = new F.Fields(SERVICE);

test("readings are the service's, in the page's language for choices", () => {
  assert.deepEqual(fields.names, SERVICE.slice(0, -2).map((f) => f.name));
  const cases = [
    // name, byte, language, shown
    ['micVolume', 79, 'zh', '-20 dB'], ['micVolume', 99, 'en', '0 dB'],
    ['musicVolume', 5, 'en', 'm5 dB'], ['effectProgram[2].treble', 21, 'zh', '-1.5 dB'],
    ['effectProgram[2].treble', 24, 'zh', '0.0 dB'],
    ['keyShift', 7, 'zh', 'b2'], ['keyShift', 1, 'en', '#1'],
    ['vocalCancel', 4, 'zh', '左--右'], ['vocalCancel', 4, 'en', 'Left + right'],
    ['feedbackSuppression', 0, 'zh', '关闭'], ['feedbackSuppression', 3, 'zh', '3'],
    ['highPassPoint', 0, 'en', 'OFF'], ['highPassPoint', 1, 'zh', '20.0 Hz'],
    // Outside the range, as the service writes such a byte.
    ['micVolume', 120, 'zh', '#120'], ['keyShift', 0, 'en', '#0'], ['broken', 1, 'zh', '#1'],
  ];
  for (const [name, raw, lang, want] of cases) {
    assert.equal(shownReading(TABLES[lang], fields, name, raw), want, `${name} ${raw} ${lang}`);
  }
  assert.deepEqual(fields.reading('highPassPoint', 2), { value: '21.2Hz', unit: '', inRange: true });
  assert.deepEqual(fields.get('keyShift').shown, [9, 8, 7, 6, 5, 1, 2, 3, 4]);
  assert.equal(F.rawOf({ name: 'micVolume', reading: -20, raw: 79 }), 79);
  assert.equal(F.rawOf({ name: 'micVolume', reading: -20 }), undefined);
});

test("staff limits are read in the service's one shape only", () => {
  const limits = fields.staffLimits({
    micVolume: { min: 69, max: 99, from: '-30 dB', to: '0 dB', bytes: range(69, 99, (b) => b) },
    // The key shift from b2 to #2 as shown is no stretch of bytes: the bytes say which.
    keyShift: { min: 1, max: 7, from: 'b2', to: '#2', bytes: [7, 6, 5, 1, 2] },
    notAName: { min: 0, max: 1, bytes: [0, 1] },
    // Shapes the service does not send any more give nothing.
    musicVolume: ['-40 dB', '0 dB'],
    vocalCancel: true,
    'micTone[1].bass': { min: '-6 dB', max: '6 dB' },
    'effectProgram[2].treble': { min: 0, max: 48 },
  });
  assert.deepEqual([...limits.keys()], ['micVolume', 'keyShift']);
  assert.deepEqual([limits.get('micVolume').min, limits.get('micVolume').max], [69, 99]);
  assert.deepEqual([...limits.get('keyShift').only].sort(), [1, 2, 5, 6, 7]);
  for (const nothing of [null, undefined, [], 'micVolume']) assert.equal(fields.staffLimits(nothing).size, 0);
});

test('staff see volumes first, then key shift and voice, then the rest', () => {
  const all = (name) => {
    const f = fields.get(name);
    return { min: f.min, max: f.max, bytes: f.shown };
  };
  const limits = fields.staffLimits(Object.fromEntries(['vocalCancel', 'micTone[1].bass', 'keyShift',
    'musicVolume', 'effectProgram[2].effectVolume', 'micVolume'].map((n) => [n, all(n)])));
  assert.deepEqual(staffItems(limits, fields).map((x) => x.name), ['micVolume',
    'effectProgram[2].effectVolume', 'musicVolume', 'keyShift', 'vocalCancel', 'micTone[1].bass']);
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

test('a held control ignores the service until its own last set is answered', () => {
  const h = new Holds(8000);
  // A drag: grabbed, three steps sent, answers and echoes arrive late and in between.
  h.grab('micVolume');
  h.sent('micVolume', 80, 0, 1);
  assert.equal(h.incoming('micVolume', 80, 5), false, 'still grabbed');
  h.sent('micVolume', 81, 10, 2);
  h.sent('micVolume', 82, 20, 3);
  assert.equal(h.release('micVolume', 25), false, 'let go before the answer to 82');
  assert.equal(h.answered(1, 26), null, 'an answer to an older step');
  assert.equal(h.incoming('micVolume', 81, 30), false, 'the echo of an older step');
  assert.equal(h.answered(3, 35), 'micVolume', 'the last step was answered');
  assert.equal(h.held('micVolume', 36), false);
  assert.equal(h.answered(3, 37), null, 'answered once');
  // Its value coming back frees it too, answer or not.
  h.sent('musicVolume', 10, 40, 4);
  assert.equal(h.incoming('musicVolume', 10, 45), true);
  // Someone else's change to a control nobody holds moves it at once.
  assert.equal(h.incoming('phase', 1, 50), true);
  // A grabbed control stays under the finger whatever the answer.
  h.grab('keyShift');
  h.sent('keyShift', 7, 60, 5);
  assert.equal(h.answered(5, 70), null);
  assert.equal(h.held('keyShift', 71), true);
  assert.equal(h.release('keyShift', 72), true);
});

test('a refusal lets go of the refused control alone', () => {
  // Two controls wait for their answers; the service refuses one of them.
  const h = new Holds(8000);
  h.sent('micVolume', 80, 0, 1);
  h.sent('musicVolume', 40, 0, 2);
  assert.equal(h.answered(2, 100), 'musicVolume');
  assert.equal(h.held('micVolume', 100), true, 'a refusal of another set freed this control');
  assert.equal(h.incoming('micVolume', 70, 110), false, 'an older value showed under the wait');
  assert.equal(h.answered(99, 120), null, 'an id this page never sent');
  // Without an answer the device's value is the truth again after the wait.
  assert.deepEqual(h.expired(7999), []);
  assert.deepEqual(h.expired(8000), ['micVolume']);
  // The socket went: no answer will come to any set.
  h.sent('a', 1, 9000, 3);
  h.sent('b', 1, 9000, 4);
  h.grab('b');
  assert.deepEqual(h.dropPending(9010), ['a']);
  assert.equal(h.held('b', 9010), true);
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

// A version's parameters as the service gives them (the room's shape).
const entry = (name, raw) => {
  const f = fields.get(name);
  return { name, reading: f.values[raw - f.min], unit: f.unit, raw };
};

test("a version's changes are worded as melvaro-ctl's diff words them", () => {
  const before = [entry('micVolume', 79), entry('keyShift', 5), entry('highPassPoint', 0),
    entry('vocalCancel', 1)];
  const after = { parameters: [entry('micVolume', 89), entry('keyShift', 7), entry('highPassPoint', 1),
    entry('vocalCancel', 1)] };
  assert.deepEqual(V.setDifferences(fields, before, after).map(V.differenceText), [
    'micVolume: -20 dB → -10 dB', 'keyShift: RST → b2', 'highPassPoint: OFF → 20.0 Hz']);
  assert.deepEqual(V.setDifferences(fields, after, after), []);
  // A parameter the page has no facts of is read from the entry itself; one
  // missing on a side shows nothing there.
  const odd = [{ name: 'lowPassPoint', reading: '20.0Hz', unit: '' }];
  const oddAfter = [{ name: 'lowPassPoint', reading: '25.0Hz', unit: '' }, entry('micVolume', 0)];
  assert.deepEqual(V.setDifferences(fields, odd, oddAfter).map(V.differenceText),
    ['lowPassPoint: 20.0 Hz → 25.0 Hz', 'micVolume:  → -99 dB']);
  assert.deepEqual(V.setDifferences(fields, oddAfter, odd).map(V.differenceText),
    ['lowPassPoint: 25.0 Hz → 20.0 Hz', 'micVolume: -99 dB → ']);
});

test('drift names the parameters the device holds otherwise', () => {
  const cases = [
    [{ version: 4, parameters: ['micVolume', 'musicVolume'] }, 'zh',
      '设备中的参数与上次保存到设备的不同：micVolume、musicVolume'],
    [{ version: 4, parameters: ['micVolume'] }, 'en',
      'The device holds other values than the set last stored in it: micVolume'],
    [{ version: 4 }, 'en', 'The device holds other values than the set last stored in it'],
    [null, 'zh', ''], [undefined, 'en', ''],
  ];
  for (const [drift, lang, want] of cases) assert.equal(V.driftText(TABLES[lang], drift), want);
});

test('quiet hours: the open window, its limit in words beside its parameter', () => {
  const late = { name: 'late', rooms: '*', days: ['fri', 'sat'], from: '23:00', to: '08:00',
    limits: { musicVolume: ['m0 dB', 'm60 dB'], micVolume: ['-60 dB', '0 dB'] } };
  const lunch = { name: 'lunch', rooms: ['r2'], from: '12:00', to: '14:00',
    limits: { micVolume: ['-40 dB', '-10 dB'] } };
  // 2026-12-11 is a Friday.
  const at = (day, time) => new Date('2026-12-' + day + 'T' + time + ':00');
  const rules = (room, now, lang = 'en') => Object.fromEntries(
    V.quietRules(TABLES[lang], fields, [late, lunch], room, now));
  assert.deepEqual(rules('r1', at(11, '23:30')), {
    musicVolume: 'quiet hours: at most m60 dB until 08:00',
    micVolume: 'quiet hours: at least -60 dB until 08:00' });
  // Past midnight the window still belongs to Friday; Sunday night none opens.
  assert.deepEqual(Object.keys(rules('r1', at(12, '07:59'))), ['musicVolume', 'micVolume']);
  assert.deepEqual(rules('r1', at(12, '08:00')), {});
  assert.deepEqual(rules('r1', at(13, '23:30')), {});
  assert.deepEqual(rules('r1', at(14, '01:00')), {});
  // A rule for another room, and two windows over one parameter.
  assert.deepEqual(rules('r1', at(14, '12:30')), {});
  assert.deepEqual(rules('r2', at(14, '12:30'), 'zh'), { micVolume: '安静时段：-40 dB 至 -10 dB，至 14:00' });
  assert.equal(rules('r2', at(14, '12:30')).micVolume, 'quiet hours: -40 dB to -10 dB until 14:00');
  assert.deepEqual(Object.keys(rules('r2', at(11, '13:00'))), ['micVolume']);
  // The service's word on whether a window is open beats the phone's clock.
  assert.equal(V.windowOpen({ ...lunch, open: true }, at(14, '20:00')), true);
  assert.equal(V.windowOpen({ ...lunch, open: false }, at(14, '12:30')), false);
});

test("a scene's recall is told room by room, offline rooms named", () => {
  const T = TABLES.en;
  const shapes = [
    { rooms: [{ room: 'r1', status: 200 }, { room: 'r2', status: 409, error: 'room r2 is offline',
      state: 'offline' }, { room: 'r3', status: 502, error: 'the device refused' }] },
    { r1: { ok: true }, r2: 'offline', r3: { ok: false, error: 'the device refused' } },
  ];
  for (const data of shapes) {
    assert.deepEqual(V.recallResults(T, data), [{ room: 'r1', ok: true, text: 'done' },
      { room: 'r2', ok: false, text: 'offline' }, { room: 'r3', ok: false, text: 'the device refused' }]);
  }
  assert.deepEqual(V.recallResults(T, null), []);
});

test('the audit trail is said to fail only when the service says so', () => {
  const cases = [
    [[{ audit: { ok: false, error: 'No space left on device' } }], 'No space left on device'],
    [[{ audit: { writable: false } }], 'the audit trail cannot be written'],
    [[{ audit: 'the audit trail cannot be written: disk full' }], 'the audit trail cannot be written: disk full'],
    // The health answer is newer than the login's /api/me: it decides when it speaks.
    [[{ status: 'ok', audit: { ok: true } }, { audit: { ok: false, error: 'old' } }], ''],
    [['Not Found', { audit: { ok: false, error: 'disk full' } }], 'disk full'],
    [[{ audit: 'ok' }, { status: 'ok' }], ''], [[null, 'Not Found'], ''],
  ];
  for (const [answers, want] of cases) assert.equal(V.auditProblem(...answers), want, JSON.stringify(answers));
});

test("a scene's values are typed one a line", () => {
  const T = TABLES.en;
  assert.deepEqual(V.parseSceneValues(T, 'micVolume = -10 dB\n"outputVolume[3]": "-20 dB"\n\n# c\nkeyShift=b2'),
    { values: { micVolume: '-10 dB', 'outputVolume[3]': '-20 dB', keyShift: 'b2' } });
  assert.deepEqual(V.parseSceneValues(T, 'micVolume = -10 dB\nloud'),
    { error: 'Line 2 is not "name = reading": loud' });
  assert.deepEqual(V.parseSceneValues(T, ' \n'), { error: 'A scene needs at least one value' });
});

test('fader scales mark the ends, 0 dB and round values that do not crowd the ends', async () => {
  const { scaleTicks } = await import(new URL('panel.js', web));
  const fields = new F.Fields(SERVICE);
  const mic = fields.get('micVolume');
  const at = (lo, hi) => scaleTicks(mic, lo, hi).map((t) => mic.values[t.raw - mic.min] + (t.zero ? '*' : ''));
  for (const [lo, hi, want] of [
    [0, 99, ['-99', '-75', '-50', '-25', '0*']],
    [69, 99, ['-30', '-20', '-10', '0*']], // staff limits: the ends are the limits
    [0, 89, ['-99', '-80', '-60', '-40', '-10']], // 0 dB outside; -20 would crowd -10
    [50, 50, ['-49']],
  ]) assert.deepEqual(at(lo, hi), want, `${lo}..${hi}`);
  // Readings that are no numbers get their ends only.
  const words = { name: 'w', min: 0, max: 3, values: ['a', 'b', 'c', 'd'] };
  assert.deepEqual(scaleTicks(words, 0, 3).map((t) => t.raw), [0, 3]);
});

test('a typed value is taken only within the limits', async () => {
  const { rawOfTyped } = await import(new URL('panel.js', web));
  const mic = new F.Fields(SERVICE).get('micVolume');
  for (const [typed, want] of [['-12', 87], ['-12 dB', 87], ['0', 99], ['-31', undefined],
    ['5', undefined], ['', undefined], ['abc', undefined], ['-12.5', undefined]]) {
    assert.equal(rawOfTyped(mic, typed, 69, 99), want, typed);
  }
});

test('service errors are told in the page words, with the details for technicians only', async () => {
  const { errorWords } = await import(new URL('words.js', web));
  for (const lang of ['zh', 'en']) {
    const T = TABLES[lang];
    for (const [text, key] of [
      ['the device did not answer {micvc}', 'errNoAnswer'],
      ['cannot open /dev/ttyUSB3: No such file or directory', 'errNoDevice'],
      ['cannot open /dev/ttyS0: Permission denied', 'errNoPermission'],
      ['tcp://10.0.0.5:4001: Connection refused', 'errNetwork'],
      ['taken over by another client', 'errTakenOver'],
      ['strange failure in {xyz}', 'errOther'],
      ['EIO on /dev/ttyACM0', 'errOther'],
    ]) {
      assert.deepEqual(errorWords(T, text), { words: T[key], detail: '' }, text);
      assert.deepEqual(errorWords(T, text, true), { words: T[key], detail: text }, text);
    }
    // The service's own words where they are for people (a quiet-hours refusal).
    const said = 'quiet hours until 23:00: at most -20 dB';
    assert.deepEqual(errorWords(T, said), { words: said, detail: '' });
    assert.deepEqual(errorWords(T, ''), { words: '', detail: '' });
  }
});
