// The problem report: composed in the page from the core's self-description and the recent
// errors, shown whole for the author to edit, and sent only when the author presses Send. Until
// then it goes nowhere — not to the console, not to storage — and the reply address is never kept.
import { coreApi } from './core';
import { openDialog } from './dialogs';
import { el } from './dom';
import { errorText, recentErrors, scrubError } from './errors';
import { platformKeys } from './keys';

/** The "bugreport" reply: this build, this platform and, for an open project, its counts. */
export interface SelfDescription {
  core: string;
  channel?: string | null;
  commit: string;
  built: string;
  format: number;
  os: string;
  arch: string;
  project?: { tabs: number; manuscripts: number; words: number; saves: number; sources: number } | null;
}

/** The report's two lines about this copy of the program. */
export function describeCopy(d: SelfDescription): string[] {
  const channel = d.channel && d.channel !== 'release' ? ` (${d.channel})` : '';
  const first = `Kestle ${d.core}${channel} · build ${d.commit} · ${d.built} · text format v${d.format} · ${d.os} ${d.arch}`;
  const p = d.project;
  const second = p
    ? `Project: ${p.tabs} tabs (${p.manuscripts} manuscripts), ${p.words.toLocaleString('en-US')} words, ${p.saves} saves, ${p.sources} sources`
    : 'No project open';
  return [first, second];
}

/** Builds the report text for the open project (null on the library). */
export async function composeReport(project: string | null): Promise<string> {
  let about: string[];
  try {
    about = describeCopy((await coreApi.bugReport(project)) as SelfDescription);
  } catch (e) {
    // The report promises no titles: a failure quoting a tab or project name loses it, as recorded errors do.
    about = [`(the app could not describe itself: ${scrubError(errorText(e))})`];
  }
  const errors = recentErrors.length ? recentErrors.map((r) => `${r.at}  ${r.text}`) : ['(none since the app was opened)'];
  return [
    'What happened:',
    '',
    '',
    'What I expected:',
    '',
    '',
    '— About this copy of Kestle —',
    ...about,
    `Browser engine: ${navigator.userAgent}`,
    '',
    '— Recent errors —',
    ...errors,
  ].join('\n');
}

/** Where the caret starts: the first empty line under "What happened:". */
export const REPORT_CARET = 'What happened:\n'.length;

/** The name a saved report takes: "kestle-report-{UTC year-month-day}.txt". */
export function reportFileName(now: Date = new Date()): string {
  return `kestle-report-${now.toISOString().slice(0, 10)}.txt`;
}

/** The failure of a send as the author reads it, without a leading "Error: ". */
export function sendFailure(error: unknown): string {
  return `Not sent: ${errorText(error).replace(/^Error: /, '')}. The report is still here — copy it or save it.`;
}

function download(text: string, name: string): void {
  const url = URL.createObjectURL(new Blob([text], { type: 'text/plain;charset=utf-8' }));
  const link = el('a', { href: url, download: name, hidden: true });
  document.body.append(link);
  link.click();
  link.remove();
  // The download has taken its copy once the click returns; the address can go a moment later.
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

/** Opens the problem-report dialog; resolves when it closes. */
export async function openReport(project: string | null): Promise<void> {
  const text = await composeReport(project);
  const dialog = openDialog<void>({
    title: 'Report a problem',
    detail:
      'This is everything the report contains — edit any of it. Nothing is sent until you press Send, and then only to Kestle\'s own server. It holds no titles, no text of yours and no file paths.',
    classes: ['wide'],
    cancelled: undefined,
  });
  const body = el('textarea', {
    id: 'reportBody',
    rows: 18,
    spellcheck: 'true',
    'aria-label': 'The report, exactly as it will be sent',
  }) as HTMLTextAreaElement;
  body.value = text;
  const reply = el('input', {
    id: 'reportReply',
    type: 'email',
    class: 'report-reply',
    autocomplete: 'email',
    placeholder: 'name@example.org',
  }) as HTMLInputElement;
  const said = el('p', { id: 'reportSaid', role: 'status', 'aria-live': 'polite' });
  const say = (words: string) => (said.textContent = words);
  const send = el('button', { type: 'button', id: 'reportSend', class: 'primary' }, 'Send') as HTMLButtonElement;
  let sent = false;

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(body.value);
      say('Copied. Paste it wherever you are reporting this.');
    } catch {
      body.focus();
      body.select();
      say(platformKeys('Selected — press ⌘C to copy.'));
    }
  };
  const save = () => {
    download(body.value, reportFileName());
    say('Saved as a text file in your downloads.');
  };
  send.addEventListener('click', async () => {
    if (sent || send.disabled) return;
    if (!body.value.trim()) {
      say('There is nothing to send.');
      return;
    }
    send.disabled = true;
    say('Sending… (a moment of arithmetic proves this is a person, not a bot)');
    try {
      const receipt = (await coreApi.sendReport(body.value, reply.value)) as { received: string };
      sent = true;
      send.textContent = 'Sent';
      say(`Received — thank you. If you write about it again, its reference is ${receipt.received}.`);
    } catch (e) {
      send.disabled = false;
      say(sendFailure(e));
    }
  });

  dialog.box.append(
    body,
    el('label', { for: 'reportReply' }, 'Your email, if you would like a reply (optional)'),
    reply,
    el('p', { class: 'ask-hint' }, 'Kept with this report only, and never added to any list.'),
    said,
    el(
      'div',
      { class: 'ask-go' },
      el('button', { type: 'button', onclick: () => dialog.settle(undefined) }, 'Close'),
      el('button', { type: 'button', id: 'reportSave', onclick: save }, 'Save as file…'),
      el('button', { type: 'button', id: 'reportCopy', onclick: () => void copy() }, 'Copy'),
      send,
    ),
  );
  body.focus();
  body.setSelectionRange(REPORT_CARET, REPORT_CARET);
  await dialog.answer;
}
