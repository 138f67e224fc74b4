// Word goals in the status bar: for an open manuscript, the words written today and the progress
// toward this month's goal, which the author sets, changes or removes from the same button.
import { coreApi } from './core';
import { askText } from './dialogs';
import { reportError } from './errors';
import type { Goal } from './generated/commands';
import { on, screen } from './screen';

export interface Progress {
  words: number;
  today: number;
  goal: Goal | null;
  toward: number | null;
  days_left?: number | null;
  per_day: number | null;
}

const MINUS = '\u2212';

const grouped = (n: number) => n.toLocaleString();

/** The status text of the goal. */
export function goalText(progress: Progress): string {
  const { goal, toward } = progress;
  if (!goal || toward == null) return 'Set a goal…';
  const today = progress.today < 0 ? `${MINUS}${grouped(-progress.today)}` : grouped(progress.today);
  let text = `${today} today · ${grouped(Math.max(0, toward))} of ${grouped(goal.target)}`;
  if (progress.per_day && toward < goal.target) text += ` · ${grouped(progress.per_day)} a day to finish`;
  return text;
}

/** The current local month: its first midnight and the first midnight of the next month. */
export function monthBounds(now = new Date()): { from_ms: number; to_ms: number } {
  return {
    from_ms: new Date(now.getFullYear(), now.getMonth(), 1).getTime(),
    to_ms: new Date(now.getFullYear(), now.getMonth() + 1, 1).getTime(),
  };
}

/** The target in an answer: every non-digit removed; null for none (no digits, or zero). */
export function targetOf(answer: string): number | null {
  const digits = answer.replace(/\D/gu, '');
  const n = digits ? Number(digits) : 0;
  return n > 0 && Number.isSafeInteger(n) ? n : null;
}

let progress: { tab: string; value: Progress } | null = null;

const button = () => document.getElementById('goal') as HTMLButtonElement | null;

function draw(): void {
  const shown = button();
  if (!shown) return;
  const s = screen();
  const tab = s?.tab();
  if (!progress || !tab || progress.tab !== tab) {
    shown.hidden = true;
    return;
  }
  shown.hidden = false;
  shown.textContent = goalText(progress.value);
  shown.title = progress.value.goal ? 'Change or remove the goal' : 'Set a word-count goal for this month';
}

const midnight = () => {
  const now = new Date();
  return new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
};

/** Fetches the progress of the open tab when it is a manuscript; otherwise clears it. */
export async function refreshProgress(): Promise<void> {
  const s = screen();
  const tab = s?.tab();
  const editor = s?.editor();
  if (!s || !tab || !editor || s.role(tab) !== 'manuscript') {
    progress = null;
    draw();
    return;
  }
  try {
    const value = (await coreApi.wordProgress(
      s.project,
      tab,
      editor.paragraphs.map((p) => p.text),
      midnight(),
    )) as Progress;
    // A reply for a tab the author has since left is not this tab's progress.
    if (s.tab() !== tab) return;
    progress = { tab, value };
  } catch {
    progress = null;
  }
  draw();
}

async function setGoal(): Promise<void> {
  const s = screen();
  const tab = s?.tab();
  if (!s || !tab) return;
  const goal = progress?.tab === tab ? progress.value.goal : null;
  const month = new Date().toLocaleString(undefined, { month: 'long' });
  const answer = await askText(
    goal ? 'Change the goal' : `A goal for ${month}`,
    `Words to write in “${tab}” by the end of ${month}, counted from what it held when ${month} began. Leave it empty to have no goal.`,
    String(goal?.target ?? 50000),
    'Save goal',
  );
  if (answer == null) return;
  const target = targetOf(answer);
  const bounds = goal ? { from_ms: goal.from_ms, to_ms: goal.to_ms } : monthBounds();
  await coreApi.setGoal(s.project, target == null ? null : { tab, target, ...bounds });
  await refreshProgress();
}

export function setUpGoals(): void {
  button()?.addEventListener('click', () => void setGoal().catch(reportError));
  const refresh = () => void refreshProgress();
  on('tab', refresh);
  on('saved', refresh);
}
