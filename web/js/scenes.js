// The venue's scenes above the rooms: large buttons that send a set of
// values into rooms at once (staff see the scenes marked for them), what each
// room made of it, and for technicians a form to keep and remove scenes.

import { recallResults, parseSceneValues } from './venue.js';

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

const path = (name, what = '') => '/api/scenes/' + encodeURIComponent(name) + what;

export class Scenes {
  // root: the section; titleOf(room name) -> its title.
  constructor({ root, api, errorText, format, titleOf }) {
    Object.assign(this, { root, api, errorText, format, titleOf });
    this.list = null; // the service's scenes; null where it keeps none
    this.asked = false;
    this.status = el('p', { class: 'message', role: 'status', 'aria-live': 'polite' });
    this.results = el('ul', { class: 'scene-results' });
  }

  // Shows the scenes for this user, asking the service for them each time
  // the rooms are shown (another technician may have changed them).
  async show({ T, role }) {
    this.T = T;
    this.role = role;
    this.render();
    const reply = await this.api('GET', '/api/scenes');
    this.list = reply.ok && Array.isArray(reply.data) ? reply.data : null;
    this.render();
  }

  usable() {
    return (this.list ?? []).filter((s) => s && typeof s.name === 'string' &&
      (this.role === 'technician' || s.staff === true));
  }

  roomsText(rooms) {
    if (rooms === '*' || rooms === undefined) return this.T.sceneEvery;
    return (Array.isArray(rooms) ? rooms : []).map(this.titleOf).join(this.T.listSeparator);
  }

  render() {
    const { T, root } = this;
    const scenes = this.usable();
    const tech = this.role === 'technician';
    root.hidden = this.list === null || (!scenes.length && !tech);
    if (root.hidden) return;
    const buttons = el('div', { class: 'scene-buttons' });
    for (const scene of scenes) {
      const recall = el('button', { type: 'button', class: 'scene' },
        el('span', { class: 'scene-title', text: scene.title || scene.name }),
        el('span', { class: 'scene-rooms', text: this.roomsText(scene.rooms) }),
        tech && scene.staff === true ? el('span', { class: 'scene-staff', text: T.sceneStaff }) : null);
      recall.dataset.scene = scene.name;
      recall.rooms = scene.rooms;
      recall.addEventListener('click', () => this.recall(scene));
      const item = el('div', { class: 'scene-item' }, recall);
      if (tech) {
        const remove = el('button', { type: 'button', class: 'plain scene-delete', text: T.sceneDelete,
          'aria-label': T.sceneDelete + ' ' + (scene.title || scene.name) });
        remove.addEventListener('click', () => this.remove(scene));
        item.append(remove);
      }
      buttons.append(item);
    }
    // The form outlives a new list of scenes: what is typed in it stays.
    if (this.formT !== T) {
      this.formT = T;
      this.formNode = this.form();
    }
    root.replaceChildren(...[el('h2', { id: 'scenes-title', text: T.scenes }), buttons, this.status,
      this.results, tech ? this.formNode : null].filter(Boolean));
  }

  // The rooms' titles came (or changed) after the buttons were made.
  retitle() {
    if (this.root.hidden) return;
    for (const b of this.root.querySelectorAll('button.scene')) {
      b.querySelector('.scene-rooms').textContent = this.roomsText(b.rooms);
    }
  }

  async recall(scene) {
    const { T, format } = this;
    const title = scene.title || scene.name;
    if (!confirm(format(T.recallConfirm, { t: title }))) return;
    this.say(T.recall + ' · ' + title + '…', true);
    this.results.replaceChildren();
    const reply = await this.api('POST', path(scene.name, '/recall'));
    const results = recallResults(T, reply.data);
    // A refusal of the whole recall (a staff scene no more, a room gone) has
    // no rooms to tell of.
    if (!results.length) {
      this.say(reply.ok ? format(T.done, { what: title }) : format(T.failed, { what: title, e: this.errorText(reply) }),
        reply.ok);
      return;
    }
    this.say(format(results.every((r) => r.ok) ? T.done : T.failed,
      { what: title, e: results.filter((r) => !r.ok).length + '/' + results.length }), results.every((r) => r.ok));
    this.results.replaceChildren(...results.map((r) => el('li', { class: r.ok ? 'ok' : 'bad',
      text: format(T.roomOutcome, { room: this.titleOf(r.room), what: r.text }) })));
  }

  async remove(scene) {
    const { T, format } = this;
    const title = scene.title || scene.name;
    if (!confirm(format(T.sceneDeleteConfirm, { t: title }))) return;
    const reply = await this.api('DELETE', path(scene.name));
    if (!reply.ok) {
      this.say(format(T.failed, { what: T.sceneDelete, e: this.errorText(reply) }), false);
      return;
    }
    this.say(format(T.done, { what: T.sceneDelete + ' · ' + title }), true);
    await this.show({ T, role: this.role });
  }

  say(text, ok) {
    this.status.textContent = text;
    this.status.className = 'message ' + (ok ? 'ok' : 'bad');
  }

  form() {
    const { T, format } = this;
    const field = (caption, input) => el('label', {}, el('span', { text: caption }), input);
    const name = el('input', { name: 'name', required: true, pattern: '[A-Za-z0-9_-]{1,40}',
      autocapitalize: 'none', spellcheck: false });
    const title = el('input', { name: 'title' });
    const rooms = el('input', { name: 'rooms', value: '*', autocapitalize: 'none', spellcheck: false });
    const values = el('textarea', { name: 'values', rows: 4, required: true, spellcheck: false,
      placeholder: 'micVolume = -10 dB' });
    const staff = el('input', { type: 'checkbox', name: 'staff' });
    const error = el('p', { class: 'error', role: 'alert' });
    const form = el('form', { class: 'scene-form' }, field(T.sceneName, name), field(T.sceneTitle, title),
      field(T.sceneRooms, rooms), field(T.sceneValues, values),
      el('label', { class: 'switch' }, staff, el('span', { text: T.sceneStaff })), error,
      el('button', { type: 'submit', class: 'primary', text: T.sceneSave }));
    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      error.textContent = '';
      const parsed = parseSceneValues(T, values.value);
      if (parsed.error) {
        error.textContent = parsed.error;
        values.focus();
        return;
      }
      const list = rooms.value.split(',').map((r) => r.trim()).filter(Boolean);
      const body = { title: title.value.trim() || name.value.trim(),
        rooms: list.length === 1 && list[0] === '*' ? '*' : list, values: parsed.values, staff: staff.checked };
      const reply = await this.api('PUT', path(name.value.trim()), body);
      if (!reply.ok) {
        error.textContent = format(T.failed, { what: T.sceneSave, e: this.errorText(reply) });
        return;
      }
      form.reset();
      this.say(format(T.done, { what: T.sceneSave + ' · ' + body.title }), true);
      await this.show({ T, role: this.role });
    });
    return el('details', { class: 'scene-new' }, el('summary', { text: T.sceneNew }), form);
  }
}
