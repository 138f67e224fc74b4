// The page's last line of defence: the error bar, the window-wide handlers that feed it,
// and the short list of recent errors that a problem report carries.
import { el } from './dom';

export interface RecentError {
  /** UTC, to the second: "2026-11-12T09:30:00Z". */
  at: string;
  /** The error line with paths and quoted names taken out. */
  text: string;
}

const KEEP = 10;
const recent: RecentError[] = [];

/** The last ten errors reported since the page loaded, oldest first. */
export const recentErrors: readonly RecentError[] = recent;

// A path starts at the beginning or after a blank, a quote, "(", a backtick, "=" or ":",
// and runs to the end of its line, a quote, a backtick or a "·" separator.
const PATH = /(?<=^|[\s"'(`=:])(?:~\/|[A-Za-z]:\\|\/[^\s"'/]+\/)[^\n"'`·]*/g;
const EXTENSION = /\.([A-Za-z0-9]{1,6})\W*$/;

/** Replaces every file path in the text, keeping only the kind of file it named. */
export function scrubPaths(text: string): string {
  return text.replace(PATH, (match) => {
    const path = match.trimEnd();
    const blanks = match.slice(path.length);
    const ext = EXTENSION.exec(path);
    return (ext ? `[a path to a .${ext[1]!.toLowerCase()} file]` : '[a path]') + blanks;
  });
}

// Names of the author's things reach error texts in curly quotes or as escaped strings;
// a problem report promises to carry no titles.
const CURLY_QUOTED = /“[^”\n]+”/g;
const STRAIGHT_QUOTED = /"(?:[^"\\\n]|\\.)+"/g;
const PATH_PLACEHOLDER = /^"\[a path( to a \.[a-z0-9]+ file)?\]"$/;

/** Replaces quoted names; a quoted path already reduced to its placeholder stays. */
export function scrubNames(text: string): string {
  return text
    .replace(CURLY_QUOTED, '[a name]')
    .replace(STRAIGHT_QUOTED, (quoted) => (PATH_PLACEHOLDER.test(quoted) ? quoted : '[a name]'));
}

/** What a recorded error may keep: no paths and no names. */
export function scrubError(text: string): string {
  return scrubNames(scrubPaths(text));
}

function textOf(value: unknown): string {
  try {
    return String(value);
  } catch {
    return 'an error that cannot be shown as text';
  }
}

/** The first stack line that reads as a code location, without its leading "at". */
function locationOf(error: Error, message: string): string {
  const stack = typeof error.stack === 'string' ? error.stack : '';
  for (const raw of stack.split('\n')) {
    const line = raw.trim();
    // The stack's own heading repeats the message; it is not a location.
    if (message && (line.startsWith(message) || line.startsWith(`${error.name}: ${message}`))) continue;
    if (!/@|\bat\b/.test(line)) continue;
    return line.replace(/^at\s+/, '').slice(0, 120);
  }
  return '';
}

function record(line: string): void {
  recent.push({ at: new Date().toISOString().replace(/\.\d+Z$/, 'Z'), text: scrubError(line) });
  if (recent.length > KEEP) recent.splice(0, recent.length - KEEP);
}

function showBar(message: string, where: string): void {
  if (typeof document === 'undefined' || !document.body) return;
  document.getElementById('errbar')?.remove();
  const dismiss = el('button', { type: 'button', class: 'errclose', 'aria-label': 'Dismiss' }, '×');
  const bar = el(
    'div',
    { id: 'errbar', role: 'alert' },
    el('span', { class: 'errmsg' }, message),
    where ? el('span', { class: 'errwhere' }, where) : null,
    dismiss,
  );
  dismiss.addEventListener('click', () => bar.remove());
  document.body.append(bar);
  // A bar with a code location is worth longer reading; each bar's timer removes only itself.
  setTimeout(() => bar.remove(), where ? 30_000 : 12_000);
}

/** Shows the error bar for any failure and records it for a problem report. */
export function reportError(error: unknown): void {
  const isError = error instanceof Error;
  const message = isError ? error.message : textOf(error);
  console.error(error);
  const name = isError && error.name && error.name !== 'Error' ? error.name : '';
  const where = isError ? locationOf(error, message) : '';
  const shown = name ? `${name} · ${message}` : message;
  record(where ? `${shown} · at ${where}` : shown);
  showBar(shown, where);
}

let capturing = false;

/** Sends uncaught errors and unhandled rejections to the error bar. */
export function installGlobalCapture(): void {
  if (capturing) return;
  capturing = true;
  window.addEventListener('error', (event) => reportError(event.error ?? event.message));
  window.addEventListener('unhandledrejection', (event) => reportError(event.reason));
}

/** The text of a failure as the author reads it: an error's message, or the shell's plain text. */
export function errorText(error: unknown): string {
  return error instanceof Error ? error.message : textOf(error);
}
