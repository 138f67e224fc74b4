// The Settings panel: the author's few global choices, all kept in the page's storage (which
// side the navigation takes, the name on comments, an address to claim ownership, whether proofs
// may name calendars other than the built-in ones), the about line and the way to report a problem.
import { coreApi } from './core';
import { el } from './dom';
import { reportError } from './errors';
import { setNavSide } from './frame';
import { submitCalendarHosts } from './generated/commands';
import { openReport } from './report';
import { projectFromAddress } from './route';
import { readStored, storeOrThrow } from './storage';

const AUTHOR = 'kestle.author';
const EMAIL = 'kestle.daon.ownerEmail';
const CUSTOM_CALENDARS = 'dovrin.anchors.customCalendars';

/** True when timestamp upgrades may contact calendars other than the built-in ones. */
export function customCalendarsAllowed(): boolean {
  return readStored(CUSTOM_CALENDARS) === 'yes';
}

const calendarListeners = new Set<() => void>();

/** Hears a change of the custom-calendars choice (the writing screen checks its proofs again). */
export function onCustomCalendarsChange(listener: () => void): () => void {
  calendarListeners.add(listener);
  return () => calendarListeners.delete(listener);
}

/** Stores the trimmed text, or removes the key when it is empty; a refusal reaches the error bar. */
function storeTrimmed(key: string, value: string): void {
  try {
    storeOrThrow(key, value.trim() || null);
  } catch (e) {
    reportError(e);
  }
}

const EMAIL_HINTS = {
  given:
    'This will be attached to provenance records you publish, and a published record cannot be unpublished. Self-asserted: nothing here verifies that the address is yours, so it is a claim of ownership rather than proof of it.',
  none: 'Anonymous. Records still prove a document existed by a date — they just do not say whose it is, which makes a later claim harder to make and is the safer answer if being known to hold the document is itself a risk.',
};

const CALENDAR_HINTS = {
  on: 'On. Kestle will collect timestamps from whatever calendar a proof names, including addresses on this machine or your network. A proof is a file, so this means a file decides who Kestle contacts — leave it off unless you run your own calendar.',
  off: 'Off. Kestle only collects timestamps from the calendars it submits to, and leaves any other alone rather than contacting it. It says so when that happens.',
};

let settingUp = false;

/** Fills and wires the settings panel; runs once, the first time the panel opens. */
export function setUpSettings(): void {
  const host = document.getElementById('settingsBody');
  if (!host || settingUp) return;
  settingUp = true;

  const side = el(
    'select',
    { id: 'setNavSide' },
    el('option', { value: 'start' }, 'start side'),
    el('option', { value: 'end' }, 'end side'),
  ) as HTMLSelectElement;
  side.value = readStored('kestle.navSide') === 'end' ? 'end' : 'start';
  side.addEventListener('change', () => setNavSide(side.value === 'end' ? 'end' : 'start'));

  const author = el('input', { type: 'text', id: 'settingsAuthor', placeholder: 'Me', spellcheck: 'false', autocomplete: 'off' }) as HTMLInputElement;
  author.value = readStored(AUTHOR) ?? '';
  author.addEventListener('input', () => storeTrimmed(AUTHOR, author.value));

  const email = el('input', {
    type: 'email',
    id: 'settingsEmail',
    placeholder: 'none — submit anonymously',
    spellcheck: 'false',
    autocomplete: 'email',
  }) as HTMLInputElement;
  const emailHint = el('p', { class: 'hint', id: 'settingsEmailHint' });
  email.value = readStored(EMAIL) ?? '';
  const drawEmailHint = () => (emailHint.textContent = email.value.trim() ? EMAIL_HINTS.given : EMAIL_HINTS.none);
  email.addEventListener('input', () => {
    storeTrimmed(EMAIL, email.value);
    drawEmailHint();
  });
  drawEmailHint();

  const custom = el('input', { type: 'checkbox', id: 'settingsCalendars' }) as HTMLInputElement;
  const calendarHint = el('p', { class: 'hint', id: 'settingsCalendarsHint' });
  custom.checked = customCalendarsAllowed();
  const drawCalendarHint = () => (calendarHint.textContent = custom.checked ? CALENDAR_HINTS.on : CALENDAR_HINTS.off);
  custom.addEventListener('change', () => {
    // A refusal is ignored: the box keeps its state until the page reloads.
    try {
      storeOrThrow(CUSTOM_CALENDARS, custom.checked ? 'yes' : null);
    } catch {
      /* the choice holds for this page */
    }
    drawCalendarHint();
    for (const listener of [...calendarListeners]) listener();
  });
  drawCalendarHint();

  host.replaceChildren(
    el('h2', {}, 'Settings'),
    el(
      'section',
      { class: 'pane-group' },
      el('h3', {}, 'Layout'),
      el('label', { class: 'pane-field' }, 'Navigation on the ', side),
      el('p', { class: 'hint' }, 'The side panel takes the other side, so the two never share an edge.'),
    ),
    el(
      'section',
      { class: 'pane-group' },
      el('h3', {}, 'You'),
      el('label', { for: 'settingsAuthor' }, 'Name on your comments'),
      author,
      el(
        'p',
        { class: 'hint' },
        'Self-asserted, and stored on this machine only. There is no account here and no signature, so a name beside a comment is an attribution and never a proof of who wrote it.',
      ),
    ),
    el(
      'section',
      { class: 'pane-group' },
      el('h3', {}, 'Claiming ownership'),
      el('label', { for: 'settingsEmail' }, 'Email to attach to provenance records ', el('span', { class: 'hint' }, 'optional')),
      email,
      emailHint,
    ),
    el(
      'section',
      { class: 'pane-group' },
      el('h3', {}, 'Anchoring'),
      el(
        'label',
        { class: 'check' },
        custom,
        ' Use calendars other than the built-in ones ',
        el('span', { class: 'hint' }, 'including one you run yourself'),
      ),
      calendarHint,
      el('p', {}, 'Anchoring submits to these:'),
      el('ul', { class: 'calendar-list' }, ...submitCalendarHosts.map((host) => el('li', {}, host))),
    ),
  );
}

/** At boot: wires "Report a problem…" and fills the about line (a failure leaves it empty). */
export function setUpAbout(): void {
  const button = document.getElementById('reportProblem');
  button?.addEventListener('click', () => void openReport(projectFromAddress() || null).catch(reportError));
  const line = document.getElementById('aboutLine');
  coreApi.about().then(
    (about) => {
      if (line) line.textContent = about.line;
    },
    () => {},
  );
}
