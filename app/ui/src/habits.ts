// The Habits panel: on request, what the open draft uses far more often than fiction usually
// does, counted by the core; each habit's occurrences highlighted in the editor and stepped
// through; dismissals, words set aside as the book's setting, and the author's own word lists.
// Nothing in the text changes, and the highlights never enter the undo history.
import './habits.css';
import type { Node } from 'prosemirror-model';
import { Plugin, PluginKey, TextSelection, type EditorState, type Transaction } from 'prosemirror-state';
import { Decoration, DecorationSet, type EditorView } from 'prosemirror-view';
import { coreApi } from './core';
import { askText, tellMessage } from './dialogs';
import { el } from './dom';
import { errorText, reportError } from './errors';
import { onPanel } from './frame';
import type { HabitList } from './generated/commands';
import { spanRange } from './offsets';
import { on, screen } from './screen';

export interface Occurrence {
  para: number;
  from: number;
  to: number;
}

export interface Habit {
  key: string;
  label: string;
  kind: string;
  uses: number;
  typical: number | null;
  track?: string | null;
  forms: string[];
  at: Occurrence[];
}

/** The "habits" reply. */
export interface HabitReport {
  habits: Habit[];
  lists: HabitList[];
  words: number;
  dismissed: number;
  setting: string[];
}

// ---- the hits layer -----------------------------------------------------------------------------

/** An occurrence as a document range, with the text it covered when it was found. */
export interface Hit {
  from: number;
  to: number;
  text: string;
}

interface Hits {
  all: Map<string, Hit[]>;
  shown: Hit[];
  /** The occurrence stepped to; −1 before stepping. */
  current: number;
}

type HitsChange = { set: Map<string, Hit[]> } | { show: string | null } | { current: number };

const hitsKey = new PluginKey<Hits>('habits');
const EMPTY: Hits = { all: new Map(), shown: [], current: -1 };

const unchanged = (doc: Node, hit: Hit) => hit.to <= doc.content.size && doc.textBetween(hit.from, hit.to, '\n', '\uFFFC') === hit.text;

function mapHit(tr: Transaction, hit: Hit): Hit | null {
  const from = tr.mapping.map(hit.from, 1);
  const to = tr.mapping.map(hit.to, -1);
  return to > from ? { ...hit, from, to } : null;
}

function mapped(tr: Transaction, hits: Hits): Hits {
  const all = new Map<string, Hit[]>();
  for (const [key, list] of hits.all) {
    all.set(key, list.map((hit) => mapHit(tr, hit)).filter((hit): hit is Hit => hit != null));
  }
  // The highlighted set keeps only occurrences whose words are still as they were; the step
  // position stays on the same occurrence, or just before where a changed one was.
  const shown: Hit[] = [];
  let current = -1;
  hits.shown.forEach((hit, i) => {
    const moved = mapHit(tr, hit);
    const kept = moved != null && unchanged(tr.doc, moved);
    if (kept) shown.push(moved);
    if (i === hits.current) current = shown.length - 1;
  });
  return { all, shown, current: hits.current < 0 ? -1 : current };
}

/** The layer of habit occurrences of an editor, outside its undo history. */
export function habitLayer(): Plugin<Hits> {
  return new Plugin<Hits>({
    key: hitsKey,
    state: {
      init: () => EMPTY,
      apply(tr, hits) {
        const change = tr.getMeta(hitsKey) as HitsChange | undefined;
        if (change && 'set' in change) return { all: change.set, shown: [], current: -1 };
        if (change && 'show' in change) {
          const shown = change.show == null ? [] : (hits.all.get(change.show) ?? []).filter((hit) => unchanged(tr.doc, hit));
          return { ...hits, shown, current: -1 };
        }
        if (change && 'current' in change) return { ...hits, current: change.current };
        return tr.docChanged ? mapped(tr, hits) : hits;
      },
    },
    props: {
      decorations(state) {
        const hits = hitsKey.getState(state);
        if (!hits?.shown.length) return null;
        return DecorationSet.create(
          state.doc,
          hits.shown.map((hit, i) => Decoration.inline(hit.from, hit.to, { class: i === hits.current ? 'habit-hit current' : 'habit-hit' })),
        );
      },
    },
  });
}

export function habitHits(state: EditorState): Hits {
  return hitsKey.getState(state) ?? EMPTY;
}

function changeHits(view: EditorView, change: HitsChange): void {
  if (!hitsKey.getState(view.state)) return;
  view.dispatch(view.state.tr.setMeta(hitsKey, change).setMeta('addToHistory', false));
}

/** Every habit's occurrences as ranges of the document; occurrences past its blocks are skipped. */
export function hitsOf(doc: Node, habits: readonly Habit[]): Map<string, Hit[]> {
  const all = new Map<string, Hit[]>();
  for (const habit of habits) {
    const hits: Hit[] = [];
    for (const at of habit.at) {
      const range = spanRange(doc, at.para, at.from, at.to);
      if (range) hits.push({ ...range, text: doc.textBetween(range.from, range.to, '\n', '\uFFFC') });
    }
    all.set(habit.key, hits);
  }
  return all;
}

/** The step after `current` among `count` occurrences, with wrap-around; −1 when there are none. */
export function stepFrom(current: number, count: number, forward: boolean): number {
  if (count === 0) return -1;
  if (current < 0) return forward ? 0 : count - 1;
  return (current + (forward ? 1 : count - 1)) % count;
}

// ---- the panel ----------------------------------------------------------------------------------

/** The usual rate as shown: one decimal below 10, else whole. */
export function typicalText(typical: number): string {
  return typical < 10 ? typical.toFixed(1) : String(Math.round(typical));
}

/** The words of a list as the author typed them: split at commas, trimmed, empties dropped. */
export function listWords(text: string): string[] {
  return text
    .split(',')
    .map((word) => word.trim())
    .filter(Boolean);
}

interface PanelState {
  report: HabitReport | null;
  /** The tab the report was made for. */
  tab: string | null;
  shown: string | null;
  running: boolean;
}

const state: PanelState = { report: null, tab: null, shown: null, running: false };

const host = () => document.getElementById('panel-habits');
const view = () => screen()?.editor()?.view;

async function check(): Promise<void> {
  const s = screen();
  const editor = s?.editor();
  const tab = s?.tab();
  if (!s || !editor || !tab || state.running) return;
  state.running = true;
  render();
  try {
    const doc = editor.view.state.doc;
    const report = (await coreApi.habits(s.project, tab, editor.paragraphs.map((p) => p.text))) as HabitReport;
    state.report = report;
    state.tab = tab;
    state.shown = null;
    const open = view();
    if (open && screen()?.tab() === tab) changeHits(open, { set: hitsOf(open.state.doc === doc ? doc : open.state.doc, report.habits) });
  } catch (e) {
    await tellMessage('Could not check this draft', errorText(e));
  } finally {
    state.running = false;
    render();
  }
}

function show(key: string | null): void {
  state.shown = key;
  const open = view();
  if (open) changeHits(open, { show: key });
  if (key && open) step(true);
  render();
}

function step(forward: boolean): void {
  const open = view();
  if (!open) return;
  const hits = habitHits(open.state);
  const next = stepFrom(hits.current, hits.shown.length, forward);
  if (next < 0) return;
  const hit = hits.shown[next]!;
  open.dispatch(
    open.state.tr
      .setSelection(TextSelection.create(open.state.doc, hit.from, hit.to))
      .setMeta(hitsKey, { current: next })
      .setMeta('addToHistory', false)
      .scrollIntoView(),
  );
  open.focus();
  render();
}

async function afterward(work: Promise<unknown>): Promise<void> {
  try {
    await work;
  } catch (e) {
    reportError(e);
    return;
  }
  await check();
}

/** The project's lists as they are now: the report's, else a fresh report's; null when that fails. */
async function currentLists(): Promise<HabitList[] | null> {
  if (state.report && state.tab === screen()?.tab()) return state.report.lists;
  // "sethabitlists" replaces the whole set: never build it from lists not read.
  const s = screen();
  const editor = s?.editor();
  const tab = s?.tab();
  if (!s || !editor || !tab) return null;
  try {
    const report = (await coreApi.habits(s.project, tab, editor.paragraphs.map((p) => p.text))) as HabitReport;
    return report.lists ?? [];
  } catch (e) {
    reportError(e);
    return null;
  }
}

async function editList(old: HabitList | null): Promise<void> {
  const project = screen()?.project;
  if (project == null) return;
  const name = (
    await askText(
      old ? `Rename “${old.name}”` : 'A list of your own',
      'A name for what these words have in common — “Softeners”, “Flag words”.',
      old?.name ?? '',
      'Next',
    )
  )?.trim();
  if (!name) return;
  const words = await askText(
    `Words in “${name}”`,
    'Separated by commas. Each is found whole, without regard to case; a phrase works too.',
    (old?.words ?? []).join(', '),
    'Save list',
  );
  if (words == null) return;
  const lists = await currentLists();
  if (!lists) return;
  const edited: HabitList = { name, words: listWords(words) };
  const at = old ? lists.findIndex((list) => list.name === old.name) : -1;
  const next = at >= 0 ? lists.map((list, i) => (i === at ? edited : list)) : [...lists, edited];
  await afterward(coreApi.setHabitLists(project, next));
}

async function removeList(name: string): Promise<void> {
  const project = screen()?.project;
  const lists = state.report?.lists;
  if (project == null || !lists) return;
  await afterward(coreApi.setHabitLists(project, lists.filter((list) => list.name !== name)));
}

function habitRow(habit: Habit): HTMLElement {
  const project = screen()?.project ?? '';
  const shown = state.shown === habit.key;
  const facts = `${habit.uses} uses${habit.typical != null ? ` · fiction ~${typicalText(habit.typical)}` : ''}`;
  const row = el(
    'li',
    { class: shown ? 'habit shown' : 'habit' },
    el(
      'button',
      { type: 'button', class: 'habit-name', 'aria-pressed': String(shown), onclick: () => show(shown ? null : habit.key) },
      el('span', {}, habit.label),
      ' ',
      el('span', { class: 'habit-facts' }, facts),
      habit.track ? el('span', { class: 'habit-track' }, ` ${habit.track}`) : null,
    ),
    habit.forms.length > 1 || habit.kind === 'list' ? el('p', { class: 'habit-forms' }, habit.forms.join(' · ')) : null,
  );
  if (!shown) return row;
  const open = view();
  const hits = open ? habitHits(open.state) : EMPTY;
  const where = hits.current >= 0 ? `${hits.current + 1} of ${hits.shown.length}` : `${hits.shown.length} left`;
  const list = state.report?.lists.find((l) => l.name === habit.label) ?? null;
  row.append(
    el(
      'div',
      { class: 'habit-tools' },
      el('button', { type: 'button', title: 'Previous', 'aria-label': 'Previous', onclick: () => step(false) }, '‹'),
      el('span', { class: 'habit-where' }, where),
      el('button', { type: 'button', title: 'Next', 'aria-label': 'Next', onclick: () => step(true) }, '›'),
      ...(habit.kind === 'list'
        ? [
            el('button', { type: 'button', onclick: () => void editList(list ?? { name: habit.label, words: habit.forms }) }, 'Edit list'),
            el('button', { type: 'button', onclick: () => void removeList(list?.name ?? habit.label) }, 'Remove list'),
          ]
        : [
            el('button', { type: 'button', onclick: () => void afterward(coreApi.setHabit(project, habit.key, 'not a habit')) }, 'Not a habit'),
            habit.kind === 'word'
              ? el('button', { type: 'button', onclick: () => void afterward(coreApi.setHabit(project, habit.key, 'setting')) }, 'Setting')
              : null,
          ]),
    ),
  );
  return row;
}

function render(): void {
  const section = host();
  if (!section) return;
  const tab = screen()?.tab();
  const report = state.report;
  const mine = report && state.tab === tab ? report : null;
  const checkLabel = state.running ? 'Checking…' : mine ? 'Check again' : 'Check this draft';
  const parts: (HTMLElement | null)[] = [
    el('h2', {}, 'Habits'),
    el(
      'p',
      { class: 'hint' },
      'What this draft uses far more often than fiction usually does — counted, never guessed. Nothing is checked until you ask, and nothing is changed.',
    ),
    el('p', { class: 'hint credit' }, 'Compared with the six novels of Jane Austen (public domain, via the janeaustenr package).'),
    el(
      'div',
      { class: 'habits-actions' },
      el('button', { type: 'button', class: 'habits-check', disabled: state.running || !tab, onclick: () => void check() }, checkLabel),
      el('button', { type: 'button', onclick: () => void editList(null) }, 'New list…'),
    ),
  ];
  if (report && !mine) parts.push(el('p', { class: 'habits-other' }, 'That report was about another tab.'));
  if (mine) {
    const habits = mine.habits.filter((h) => h.kind !== 'list').length;
    parts.push(
      el(
        'p',
        { class: 'habits-count' },
        `${mine.words.toLocaleString()} words · ${habits} habits${mine.dismissed ? ` · ${mine.dismissed} dismissed` : ''}`,
      ),
      el('ol', { class: 'habits-list' }, ...mine.habits.map(habitRow)),
    );
    if (mine.setting.length) {
      parts.push(
        el(
          'details',
          { class: 'habits-setting' },
          el('summary', {}, `Set aside as this book's setting (${mine.setting.length})`),
          el('p', { class: 'hint' }, 'Words of the world the book is set in. Choose one to report it after all.'),
          ...mine.setting.map((word) =>
            el(
              'button',
              { type: 'button', onclick: () => void afterward(coreApi.keepHabitWord(screen()?.project ?? '', word, true)) },
              word,
            ),
          ),
        ),
      );
    }
  }
  section.replaceChildren(...parts.filter((p): p is HTMLElement => p != null));
}

let listening = false;

/** Creates the panel at boot of the writing screen and hears the screen's moments. */
export function setUpHabits(): void {
  render();
  if (listening) return;
  listening = true;
  // A shown habit's counts follow the edits; a new tab clears the layer; another panel hides the highlights.
  on('change', () => {
    if (state.shown) render();
  });
  on('tab', () => {
    state.shown = null;
    const open = view();
    if (open) changeHits(open, { set: new Map() });
    render();
  });
  onPanel((panel) => {
    if (panel !== 'habits' && state.shown) {
      state.shown = null;
      const open = view();
      if (open) changeHits(open, { show: null });
      render();
    }
  });
}
