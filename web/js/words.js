// The service's error texts in the page's words. The service says what went
// wrong in English and in its own terms (the device's commands, the port's
// path, the system's message); staff get what it means for the room, and
// technicians the service's text beside it.

const KINDS = [
  [/did not answer|does not answer|stopped answering/i, 'errNoAnswer'],
  [/device answered /i, 'errBadAnswer'],
  [/taken over|was taken by another/i, 'errTakenOver'],
  [/line is busy/i, 'errBusy'],
  [/cannot write to the port|input\/output error/i, 'errPortLost'],
  [/no such file|no such device|not found/i, 'errNoDevice'],
  [/permission|not permitted/i, 'errNoPermission'],
  [/connection refused|unreachable|timed out|reset by peer|network|name or service/i, 'errNetwork'],
  [/service is stopping/i, 'errStopping'],
  [/no such room|was removed/i, 'errRoomGone'],
  [/audit trail/i, 'errAudit'],
];

// Text that holds a device command ({micvc}), a path or an errno name is no
// text for staff.
const INNARDS = /[{}]|(^|\s)\/\w|\bE[A-Z]{3,}\b|errno/;

// {words, detail}: what to say, and the service's own text where technicians
// may want it ('' where it says nothing more).
export function errorWords(T, text, technician = false) {
  const raw = String(text ?? '').trim();
  if (!raw) return { words: '', detail: '' };
  const kind = KINDS.find(([re]) => re.test(raw));
  const words = kind ? T[kind[1]] : INNARDS.test(raw) ? T.errOther : raw;
  return { words, detail: technician && words !== raw ? raw : '' };
}

// The words and, for technicians, the detail as one line.
export function errorLine(T, text, technician = false) {
  const { words, detail } = errorWords(T, text, technician);
  return detail ? words + ' (' + detail + ')' : words;
}
