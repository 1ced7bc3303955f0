// Keeping a control under the user's hand. Every change reaches every page,
// this one's own included, a few milliseconds after it was made; echoes of
// older steps of a drag arrive while the finger is already further on. A
// control that the user holds, or whose last set the service has not yet
// answered, does not follow the service. It takes the service's value once it
// is let go and its last set is answered: confirmed by the device (or its
// value came back), or refused, which concerns that control alone. Answers
// can be lost with the socket; after `timeout` the device's value is the
// truth again.

export class Holds {
  constructor(timeout = 8000) {
    this.timeout = timeout;
    this.entries = new Map();
  }

  entry(name) {
    let e = this.entries.get(name);
    if (!e) {
      e = { grabbed: false, pending: undefined, id: undefined, at: 0 };
      this.entries.set(name, e);
    }
    return e;
  }

  grab(name) {
    this.entry(name).grabbed = true;
  }

  // The hand leaves the control; true when the control may show the
  // service's value now.
  release(name, now) {
    const e = this.entries.get(name);
    if (!e) return true;
    e.grabbed = false;
    return !this.held(name, now);
  }

  // A set went out with this id; its answer names the id.
  sent(name, raw, now, id) {
    const e = this.entry(name);
    e.pending = raw;
    e.id = id;
    e.at = now;
  }

  held(name, now) {
    const e = this.entries.get(name);
    if (!e) return false;
    if (e.pending !== undefined && now - e.at >= this.timeout) e.pending = undefined;
    if (e.grabbed || e.pending !== undefined) return true;
    this.entries.delete(name);
    return false;
  }

  // A change from the service; true when the control may move to it now.
  incoming(name, raw, now) {
    const e = this.entries.get(name);
    if (e && e.pending === raw) e.pending = undefined;
    return !this.held(name, now);
  }

  // The service answered the set with this id (an ack or an error). Only the
  // control whose latest set that was stops waiting: an answer to an older
  // step of a drag says nothing of the newest. Gives the name of the control
  // that may show the service's value now, or null.
  answered(id, now) {
    for (const [name, e] of this.entries) {
      if (e.pending === undefined || e.id !== id) continue;
      e.pending = undefined;
      return this.held(name, now) ? null : name;
    }
    return null;
  }

  // Drops every pending value, once no answer can come any more (the socket
  // went): the controls that are not grabbed may show the service's values
  // again. Gives their names.
  dropPending(now) {
    const freed = [];
    for (const [name, e] of this.entries) {
      e.pending = undefined;
      if (!this.held(name, now)) freed.push(name);
    }
    return freed;
  }

  // Names whose wait for an answer ran out; they may show the service's value.
  expired(now) {
    const freed = [];
    for (const [name, e] of this.entries) {
      if (e.pending !== undefined && !this.held(name, now)) freed.push(name);
    }
    return freed;
  }
}

// Waits between reconnection attempts: quick at first, then every 5 s.
export function reconnectDelay(attempt) {
  return Math.min(5000, 250 * 2 ** Math.max(0, attempt));
}

// One WebSocket for the page, opened again by itself when it drops.
export class Live {
  constructor(url, handlers) {
    this.url = url;
    this.handlers = handlers;
    this.attempt = 0;
    this.socket = null;
    this.timer = 0;
    this.closed = false;
  }

  open() {
    this.closed = false;
    clearTimeout(this.timer);
    const socket = new WebSocket(this.url);
    this.socket = socket;
    socket.onopen = () => {
      this.attempt = 0;
      this.handlers.up?.();
    };
    socket.onmessage = (event) => {
      let message;
      try {
        message = JSON.parse(event.data);
      } catch {
        return;
      }
      this.handlers.message?.(message);
    };
    socket.onclose = () => {
      if (this.socket !== socket) return;
      this.socket = null;
      this.handlers.down?.();
      if (!this.closed) this.timer = setTimeout(() => this.open(), reconnectDelay(this.attempt++));
    };
  }

  get ready() {
    return this.socket?.readyState === WebSocket.OPEN;
  }

  send(message) {
    if (!this.ready) return false;
    this.socket.send(JSON.stringify(message));
    return true;
  }

  close() {
    this.closed = true;
    clearTimeout(this.timer);
    const socket = this.socket;
    this.socket = null;
    socket?.close();
  }
}
