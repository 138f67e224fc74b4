// The compare view: what changed between two saved states, or between a saved state and what is
// on screen, tab by tab and section by section, from the core's paragraph differ. It reads and
// writes nothing else. Everything the author wrote is drawn as text, never as markup.
import { DOMSerializer, Fragment, type Node as PmNode } from 'prosemirror-model';
import { coreApi } from './core';
import { el } from './dom';
import { parseInline } from './editor/inline';
import { schema } from './editor/schema';
import { errorText } from './errors';
import { stateLog, type ChainEntry, type LogRow } from './history';
import { onEscapeClose } from './keys';
import { sinceText } from './since';
import { openRecords, roleOf, screen, tabs } from './tabs';

export interface StateChoice {
  /** A state id, or null for what is on screen. */
  id: string | null;
  label: string;
  sub: string;
}

interface Summary {
  identical: boolean;
  words_added: number;
  words_removed: number;
  paragraphs_added: number;
  paragraphs_removed: number;
  paragraphs_changed: number;
  paragraphs_moved: number;
  paragraphs_unchanged: number;
  moved_and_edited: number;
}

interface SectionRow {
  index: number;
  status: string;
  title?: string | null;
  title_before?: string | null;
  words_added: number;
  words_removed: number;
  paragraphs_added: number;
  paragraphs_removed: number;
  paragraphs_changed: number;
  paragraphs_moved: number;
}

interface Para {
  kind?: string;
  level?: number;
  text: string;
}

interface Change {
  op: string;
  section?: number | null;
  now?: Para | null;
  was?: Para | null;
  runs?: { op: string; text: string }[] | null;
  edited?: boolean;
}

interface TabDiff {
  tab: string;
  present_before: boolean;
  present_after: boolean;
  summary: Summary;
  sections: SectionRow[];
  changes: Change[];
}

/** How long ago, as the project cards say it; an absent time gives nothing. */
export const whenText = (ms: number | null | undefined, now?: number) => (ms ? sinceText(ms, now) : '');

/** The states to pick from: every log row, oldest first, then the screen. */
export function stateChoices(
  log: readonly LogRow[],
  chains: ReadonlyMap<string, readonly ChainEntry[]>,
  now = Date.now(),
): StateChoice[] {
  const named = new Map<string, string>();
  for (const [manuscript, entries] of chains) {
    for (const e of entries) if (e.cut && e.name) named.set(`${manuscript}\u0000${e.text_hash}`, e.name);
  }
  const out: StateChoice[] = log.map((row) => {
    const when = whenText(row.local_time_ms, now);
    if (row.cut) {
      const of = row.cut.manuscript ? `draft of ${row.cut.manuscript}` : 'draft';
      return { id: row.id, label: row.cut.name || row.id.slice(0, 12), sub: `${of} · ${when}` };
    }
    for (const tab of row.tabs) {
      const name = named.get(`${tab.name}\u0000${tab.chunk}`);
      if (name) return { id: row.id, label: name, sub: `draft of ${tab.name} · ${when}` };
    }
    return { id: row.id, label: row.id.slice(0, 12), sub: `${row.note || 'checkpoint'} · ${when}` };
  });
  out.push({ id: null, label: 'What is on screen now', sub: 'not saved' });
  return out;
}

const plusMinus = (added: number, removed: number) =>
  [added ? `+${added.toLocaleString()} words` : '', removed ? `\u2212${removed.toLocaleString()} words` : '']
    .filter(Boolean)
    .join(' · ');

/** The summary lines of one tab's comparison. */
export function summaryLines(s: Summary): string[] {
  if (s.identical) return ['These two states are identical.'];
  const lines: string[] = [];
  const words = plusMinus(s.words_added, s.words_removed);
  if (words) lines.push(words);
  const parts = (
    [
      [s.paragraphs_added, 'added'],
      [s.paragraphs_removed, 'removed'],
      [s.paragraphs_changed, 'rewritten'],
      [s.paragraphs_moved, 'moved'],
    ] as const
  )
    .filter(([n]) => n)
    .map(([n, what]) => `${n.toLocaleString()} ${what}`);
  lines.push(`Paragraphs: ${parts.join(', ')}. ${s.paragraphs_unchanged.toLocaleString()} untouched.`);
  if (s.moved_and_edited) lines.push(`${s.moved_and_edited.toLocaleString()} of the moved paragraphs were also edited.`);
  return lines;
}

const STATUS_CHIPS: Record<string, string> = {
  unchanged: 'untouched',
  added: 'new',
  removed: 'gone',
  renamed: 'retitled',
  moved: 'moved',
  changed: 'revised',
};

/** Plain text of inline markup: marks dropped, note text kept, citations and figures left out. */
export function plainInline(text: string): string {
  let out = '';
  const walk = (node: PmNode) => {
    if (node.isText) out += node.text;
    else if (node.type.name !== 'citation' && node.type.name !== 'image') node.forEach(walk);
  };
  for (const node of parseInline(text)) walk(node);
  return out;
}

const serializer = () => DOMSerializer.fromSchema(schema);

function inlineDrawn(text: string): globalThis.Node {
  return serializer().serializeFragment(Fragment.fromArray(parseInline(text)));
}

// ---- the view ---------------------------------------------------------------------------------

const view = {
  from: '',
  to: null as string | null,
  shown: '',
  section: null as number | null,
  sectionChanges: null as Change[] | null,
  result: null as TabDiff[] | null,
  error: '',
  gen: 0,
  choices: [] as StateChoice[],
};

const root = () => document.getElementById('diff')!;

/** Opens the comparison from a state to what is on screen. */
export async function openCompare(from: string): Promise<void> {
  const log = stateLog();
  const names = tabs().map((t) => t.name).filter((name) => roleOf(name) === 'manuscript');
  const read = await Promise.all(names.map((name) => coreApi.workChain(screen.project, name).catch(() => [])));
  const chains = new Map(names.map((name, k) => [name, read[k] as ChainEntry[]]));
  view.choices = stateChoices(log, chains);
  view.from = from;
  view.to = null;
  view.shown = '';
  root().hidden = false;
  await compare();
}

/** Closes the view and empties it. */
export function closeCompare(): boolean {
  const node = root();
  if (node.hidden) return false;
  node.hidden = true;
  node.replaceChildren();
  view.result = null;
  view.error = '';
  view.gen++;
  screen.open?.editor.view.focus();
  return true;
}

function request(section?: number): Parameters<typeof coreApi.diff>[0] {
  if (view.to) return { project: screen.project, from: view.from, to: view.to, section };
  const open = openRecords();
  if (!open) throw new Error('there is no open document to compare against');
  return { project: screen.project, from: view.from, working: open.records, tab: open.name, section };
}

async function compare(): Promise<void> {
  const gen = ++view.gen;
  view.result = null;
  view.error = '';
  view.section = null;
  view.sectionChanges = null;
  draw();
  let reply: { tabs: TabDiff[] };
  try {
    reply = (await coreApi.diff(request())) as { tabs: TabDiff[] };
  } catch (e) {
    if (gen !== view.gen) return;
    view.error = errorText(e);
    draw();
    return;
  }
  if (gen !== view.gen) return;
  view.result = reply.tabs ?? [];
  if (!view.result.some((t) => t.tab === view.shown)) {
    view.shown = (view.result.find((t) => !t.summary.identical) ?? view.result[0])?.tab ?? '';
  }
  draw();
}

async function openSection(index: number): Promise<void> {
  if (view.section === index) {
    view.section = null;
    view.sectionChanges = null;
    draw();
    return;
  }
  const gen = view.gen;
  view.section = index;
  view.sectionChanges = null;
  draw();
  try {
    const reply = (await coreApi.diff(request(index))) as { tabs: TabDiff[] };
    if (gen !== view.gen || view.section !== index) return;
    const tab = reply.tabs.find((t) => t.tab === view.shown);
    view.sectionChanges = (tab?.changes ?? []).filter((c) => c.section === index);
  } catch (e) {
    if (gen !== view.gen) return;
    view.error = errorText(e);
  }
  draw();
}

function picker(name: string, which: 'from' | 'to'): HTMLSelectElement {
  const options = view.choices.filter((c) => which === 'to' || c.id != null);
  const select = el(
    'select',
    {
      'aria-label': name,
      onchange: (event: Event) => {
        const value = (event.target as HTMLSelectElement).value;
        if (which === 'from') view.from = value;
        else view.to = value || null;
        void compare();
      },
    },
    ...options.map((c) => el('option', { value: c.id ?? '' }, `${c.label} — ${c.sub}`)),
  ) as HTMLSelectElement;
  select.value = (which === 'from' ? view.from : view.to) ?? '';
  return select;
}

function changeRow(change: Change): HTMLElement {
  const para = change.now ?? change.was;
  if (!para || para.kind === 'blank') return el('li', { class: 'chg break' }, 'scene break');
  const mark = change.op === 'added' ? '+' : change.op === 'removed' ? '\u2212' : change.op === 'moved' ? '⇅' : '•';
  const body = el((para.level ?? 0) > 0 ? 'strong' : 'span', { class: (para.level ?? 0) > 0 ? 'chg-text heading' : 'chg-text' });
  if (change.runs?.length) {
    for (const run of change.runs) {
      const text = `${plainInline(run.text)} `;
      body.append(run.op === 'added' ? el('ins', {}, text) : run.op === 'removed' ? el('del', {}, text) : text);
    }
  } else {
    body.append(inlineDrawn(para.text));
  }
  return el(
    'li',
    { class: `chg ${change.op}` },
    el('span', { class: 'chg-mark' }, mark),
    body,
    change.op === 'moved' ? el('span', { class: 'chg-note' }, change.edited ? 'moved and edited' : 'moved') : null,
  );
}

function sectionRow(s: SectionRow): HTMLElement {
  const touched = s.paragraphs_added + s.paragraphs_removed + s.paragraphs_changed + s.paragraphs_moved > 0;
  const numbers = [s.words_added ? `+${s.words_added.toLocaleString()}` : '', s.words_removed ? `\u2212${s.words_removed.toLocaleString()}` : '']
    .filter(Boolean)
    .join(' ');
  const button = el(
    'button',
    {
      type: 'button',
      class: 'sec-row',
      disabled: touched ? null : true,
      title: touched ? 'Show what changed' : 'Nothing changed in this section',
      'aria-expanded': String(view.section === s.index),
      onclick: () => void openSection(s.index),
    },
    el('span', { class: `chip ${s.status}` }, STATUS_CHIPS[s.status] ?? s.status),
    el('span', { class: 'sec-title' }, s.title || '(untitled)'),
    s.title_before != null && s.title_before !== s.title ? el('span', { class: 'sec-was' }, `was “${s.title_before}”`) : null,
    el('span', { class: 'sec-words' }, numbers || '—'),
  );
  const item = el('li', {}, button);
  if (view.section === s.index) {
    const changes = view.sectionChanges;
    item.append(
      changes == null
        ? el('p', { class: 'hist-hint' }, 'Reading…')
        : changes.length
          ? el('ul', { class: 'chg-list' }, ...changes.map(changeRow))
          : el('p', { class: 'hist-hint' }, 'Nothing changed in this section.'),
    );
  }
  return item;
}

function labelOf(id: string | null): string {
  return view.choices.find((c) => c.id === id)?.label ?? 'a state';
}

function draw(): void {
  const parts: (HTMLElement | null)[] = [
    el('button', { type: 'button', class: 'diff-close', 'aria-label': 'Close comparison', onclick: () => closeCompare() }, '×'),
    el('h2', {}, 'What changed'),
    el(
      'p',
      {},
      `${labelOf(view.from)} → ${labelOf(view.to)}. Comparing reads two states and writes nothing — no checkpoint, no hash, no change to either.`,
    ),
    el(
      'div',
      { class: 'diff-pickers' },
      el('label', {}, 'From ', picker('Earlier state', 'from')),
      el('label', {}, 'To ', picker('Later state', 'to')),
    ),
    view.error ? el('p', { class: 'diff-error', role: 'alert' }, view.error) : null,
  ];
  const result = view.result;
  if (!result && !view.error) parts.push(el('p', { class: 'hist-hint' }, 'Comparing…'));
  if (result && !result.length) parts.push(el('p', {}, 'Neither state has anything in it to compare.'));
  if (result?.length) {
    if (result.length >= 2) {
      parts.push(
        el(
          'div',
          { class: 'diff-tabs', role: 'tablist' },
          ...result.map((t) =>
            el(
              'button',
              {
                type: 'button',
                role: 'tab',
                'aria-selected': String(t.tab === view.shown),
                onclick: () => {
                  view.shown = t.tab;
                  view.section = null;
                  view.sectionChanges = null;
                  draw();
                },
              },
              t.tab + (t.summary.identical ? ' unchanged' : ''),
            ),
          ),
        ),
      );
    }
    const tab = result.find((t) => t.tab === view.shown);
    if (tab) {
      if (!tab.present_before) parts.push(el('p', { class: 'diff-new' }, `“${tab.tab}” did not exist in the earlier state, so all of it is new.`));
      if (!tab.present_after) parts.push(el('p', { class: 'diff-gone' }, `“${tab.tab}” is not in the later state.`));
      parts.push(el('div', { class: 'diff-summary' }, ...summaryLines(tab.summary).map((line) => el('p', {}, line))));
      if (!tab.summary.identical) {
        parts.push(
          tab.sections.length
            ? el('ul', { class: 'sec-list' }, ...tab.sections.map(sectionRow))
            : el('ul', { class: 'chg-list' }, ...tab.changes.filter((c) => c.op !== 'unchanged').map(changeRow)),
        );
      }
    }
  }
  root().replaceChildren(el('div', { class: 'diff-body' }, ...parts));
}

/** Escape closes the comparison when it is shown. */
export function setUpCompare(): void {
  onEscapeClose(closeCompare);
}
