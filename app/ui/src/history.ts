// The History panel: each manuscript's work chain (what gets anchored) kept apart from the project
// saves (every saved state, restorable bookkeeping); the current drafts in the heading; renaming
// drafts, fixing the order of imported drafts, and viewing an old state read-only.
import { addContextMenus, type MenuEntry } from './contextmenu';
import { coreApi } from './core';
import { askText, openDialog, tellMessage } from './dialogs';
import { el } from './dom';
import { lineToRecord } from './editor/records';
import { errorText, reportError } from './errors';
import { showNote } from './frame';
import { reloadPage } from './route';
import { readStored, writeStored } from './storage';
import { onScreen, roleOf, screen, tabs } from './tabs';
import { closeOverlay, showOverlay } from './verify';
import type { StateRow } from './writing';

/** A row of the state log as the panel reads it. */
export interface LogRow extends Omit<StateRow, 'cut'> {
  cut?: { name?: string | null; manuscript?: string | null; asserted?: string | null; imported?: boolean } | null;
}

/** An entry of a manuscript's work chain. */
export interface ChainEntry {
  id: string;
  cut: boolean;
  name?: string | null;
  text_hash: string;
  asserted?: string | null;
  imported?: boolean;
  local_time_ms?: number;
}

export type SortOrder = 'oldest' | 'newest';
const ORDER_KEY = 'dovrin.historyDir';
const NEWEST_SHOWN = 6;

/** What the panel starts in screens built elsewhere; unset ones do nothing. */
export const historyHooks: {
  compare?: (from: string) => void;
  verify?: (id: string) => void;
  certify?: (id: string, manuscript: string) => void;
  anchor?: (id: string, manuscript: string) => void;
} = {};

export function sortOrder(): SortOrder {
  return readStored(ORDER_KEY) === 'newest' ? 'newest' : 'oldest';
}

const plural = (n: number, one: string, many = `${one}s`) => `${n.toLocaleString()} ${n === 1 ? one : many}`;

/**
 * The heading's current drafts: for each manuscript with a cut, "{manuscript}: {draft}" and the
 * saved states made after the newest one holding that draft's text.
 */
export function currentDrafts(chains: ReadonlyMap<string, readonly ChainEntry[]>, log: readonly LogRow[]): string {
  const parts: string[] = [];
  for (const [manuscript, entries] of chains) {
    const cut = [...entries].reverse().find((e) => e.cut);
    if (!cut) continue;
    let last = -1;
    log.forEach((row, k) => {
      if (row.tabs.some((t) => t.name === manuscript && t.chunk === cut.text_hash)) last = k;
    });
    const r = last < 0 ? 0 : log.length - 1 - last;
    parts.push(`${manuscript}: ${cut.name || 'Unnamed draft'}${r > 0 ? ` + ${plural(r, 'change')}` : ''}`);
  }
  return parts.length ? parts.join(' · ') : 'no draft cut yet';
}

/** The order a chain box lists its entries in: the six newest always, older cuts, and older plain saves folded. */
export function chainLayout(
  entries: readonly ChainEntry[],
  order: SortOrder,
): { folded: ChainEntry[]; shown: ChainEntry[]; foldFirst: boolean } {
  const newest = entries.slice(-NEWEST_SHOWN);
  const older = entries.slice(0, Math.max(0, entries.length - NEWEST_SHOWN));
  const olderCuts = older.filter((e) => e.cut);
  const folded = older.filter((e) => !e.cut);
  if (order === 'oldest') return { folded, shown: [...olderCuts, ...newest], foldFirst: true };
  return { folded: [...folded].reverse(), shown: [...newest].reverse().concat([...olderCuts].reverse()), foldFirst: false };
}

/** The saved state of a chain entry: its own id when imported, else the newest row holding that text. */
export function entryState(entry: ChainEntry, manuscript: string, log: readonly LogRow[]): string | undefined {
  if (entry.imported) return entry.id;
  for (let k = log.length - 1; k >= 0; k--) {
    if (log[k]!.tabs.some((t) => t.name === manuscript && t.chunk === entry.text_hash)) return log[k]!.id;
  }
  return undefined;
}

/** Rows that concern a manuscript: its cuts, and rows whose tab of that name changed from the parent's. */
export function rowsConcerning(log: readonly LogRow[], manuscript: string): LogRow[] {
  const byId = new Map(log.map((row) => [row.id, row]));
  return log.filter((row) => {
    if (row.cut && row.cut.manuscript === manuscript) return true;
    const tab = row.tabs.find((t) => t.name === manuscript);
    if (!tab) return false;
    const parent = row.parent ? byId.get(row.parent) : undefined;
    if (!parent) return true;
    return parent.tabs.find((t) => t.name === manuscript)?.chunk !== tab.chunk;
  });
}

// ---- the panel --------------------------------------------------------------------------------

let log: LogRow[] = [];
let chains: Map<string, ChainEntry[]> | undefined;
let chainRun = 0;
let logRun = 0;
let showing = '';
/** Boxes the author opened or closed, by manuscript, kept across redraws. */
const boxOpen = new Map<string, boolean>();
let savesOpen = true;

const panel = () => document.getElementById('panel-history')!;

/** The manuscripts of the head state, in its tab order. */
function manuscripts(): string[] {
  return tabs()
    .map((t) => t.name)
    .filter((name) => roleOf(name) === 'manuscript');
}

/** The log as last read. */
export function stateLog(): readonly LogRow[] {
  return log;
}

/** Reads the log again and redraws; a failure is reported and the panel keeps what it showed. */
export async function refreshLog(): Promise<void> {
  const run = ++logRun;
  const rows = (await coreApi.log(screen.project)) as LogRow[];
  if (run !== logRun) return;
  log = rows;
  draw();
  await refreshChains();
}

/** Reads every manuscript's chain; only the newest read paints. */
export async function refreshChains(): Promise<void> {
  const run = ++chainRun;
  const names = manuscripts();
  const read = await Promise.all(names.map((name) => coreApi.workChain(screen.project, name) as Promise<ChainEntry[]>));
  if (run !== chainRun) return;
  chains = new Map(names.map((name, k) => [name, read[k]!]));
  draw();
}

function dateOf(asserted: string): string {
  const when = new Date(asserted);
  return Number.isNaN(when.getTime()) ? asserted : when.toLocaleDateString();
}

function action(label: string, title: string, run: () => void): HTMLElement {
  return el('button', { type: 'button', class: 'hist-act', title, onclick: run }, label);
}

function entryRow(entry: ChainEntry, manuscript: string): HTMLElement {
  const state = entryState(entry, manuscript, log);
  return el(
    'li',
    { class: entry.cut ? 'hist-entry cut' : 'hist-entry' },
    entry.cut ? el('span', { class: 'hist-mark', title: 'cut draft' }, '◆') : null,
    el('span', { class: 'hist-label' }, entry.cut ? entry.name || 'Unnamed draft' : 'checkpoint'),
    entry.asserted ? el('span', { class: 'hist-when' }, `asserted ${dateOf(entry.asserted)}`) : null,
    el('code', { title: 'canonical text hash — what a relying party checks' }, entry.text_hash.slice(0, 12)),
    state
      ? el(
          'span',
          { class: 'hist-acts' },
          action('compare', 'Compare this draft with what is on screen', () => historyHooks.compare?.(state)),
          action('certify', 'Write a folder someone else can check without Kestle', () => historyHooks.certify?.(state, manuscript)),
          action('anchor', 'Publish a fingerprint and time to Bitcoin — proves when this existed', () =>
            historyHooks.anchor?.(state, manuscript),
          ),
        )
      : null,
  );
}

function chainBox(manuscript: string, entries: readonly ChainEntry[], only: boolean): HTMLElement {
  const cuts = entries.filter((e) => e.cut).length;
  const open = boxOpen.get(manuscript) ?? (only || manuscript === screen.open?.name);
  const summary = el(
    'summary',
    {},
    el('span', { class: 'hist-name' }, manuscript),
    ' ',
    el(
      'span',
      { class: 'hist-count' },
      (entries.length ? plural(entries.length, 'entry', 'entries') : 'no entries yet') + (cuts ? ` · ${plural(cuts, 'draft')}` : ''),
    ),
  );
  const box = el('details', { class: 'hist-chain', 'data-manuscript': manuscript, open: open ? true : null }, summary);
  box.addEventListener('toggle', () => boxOpen.set(manuscript, (box as HTMLDetailsElement).open));
  if (!entries.length) {
    box.append(el('p', { class: 'hist-hint' }, 'Nothing recorded yet. Checkpointing writes the first entry.'));
    return box;
  }
  const { folded, shown, foldFirst } = chainLayout(entries, sortOrder());
  const fold = folded.length
    ? el(
        'li',
        { class: 'hist-fold' },
        el(
          'details',
          {},
          el('summary', {}, plural(folded.length, 'older save')),
          el('ul', {}, ...folded.map((e) => entryRow(e, manuscript))),
        ),
      )
    : null;
  const rows = shown.map((e) => entryRow(e, manuscript));
  box.append(el('ul', { class: 'hist-entries' }, ...(foldFirst ? [fold, ...rows] : [...rows, fold])));
  return box;
}

function saveRow(row: LogRow): HTMLElement {
  const head = row.id === screen.layers?.head.id;
  const cut = row.cut;
  return el(
    'li',
    { class: head ? 'hist-save head' : 'hist-save', 'data-state': row.id },
    head ? el('span', { class: 'hist-head', title: 'the state this page stands on' }, '●') : null,
    cut ? el('span', { class: 'hist-mark', title: 'cut draft' }, '◆') : null,
    cut
      ? el(
          'button',
          { type: 'button', class: 'hist-draft', title: 'Rename this draft', onclick: () => void renameDraft(row).catch(reportError) },
          cut.name || 'Unnamed draft',
        )
      : el('span', { class: 'hist-note' }, row.note ?? ''),
    cut?.manuscript ? el('span', { class: 'hist-of' }, `of ${cut.manuscript}`) : null,
    cut?.asserted ? el('span', { class: 'hist-when' }, `asserted ${dateOf(cut.asserted)}`) : null,
    el('code', { title: 'this state’s identifier' }, row.id.slice(0, 12)),
    el(
      'span',
      { class: 'hist-acts' },
      action('verify', 'Check this state against its record', () => historyHooks.verify?.(row.id)),
      action('view', 'Read this state', () => void viewState(row.id).catch(reportError)),
      action('compare', 'Compare this state with what is on screen', () => historyHooks.compare?.(row.id)),
    ),
  );
}

function tools(names: readonly string[]): HTMLElement {
  const order = sortOrder();
  const radio = (value: SortOrder, label: string) =>
    el(
      'label',
      {},
      el('input', {
        type: 'radio',
        name: 'histOrder',
        value,
        checked: order === value ? true : null,
        onchange: () => {
          writeStored(ORDER_KEY, value);
          draw();
        },
      }),
      label,
    );
  const imported = log.filter((row) => row.cut?.imported).length;
  const select =
    names.length > 1
      ? (el(
          'select',
          {
            'aria-label': 'Showing',
            onchange: (event: Event) => {
              showing = (event.target as HTMLSelectElement).value;
              draw();
            },
          },
          el('option', { value: '' }, 'Everything in this project'),
          ...names.map((name) => el('option', { value: name }, name)),
        ) as HTMLSelectElement)
      : null;
  if (select) select.value = names.includes(showing) ? showing : '';
  return el(
    'div',
    { class: 'hist-tools' },
    el('div', { role: 'radiogroup', 'aria-label': 'Sort order' }, radio('oldest', 'Oldest first'), radio('newest', 'Newest first')),
    select ? el('label', {}, 'Showing ', select) : null,
    imported > 1
      ? el('button', { type: 'button', class: 'linkish', onclick: () => void fixDraftOrder().catch(reportError) }, `Fix the order of ${imported} imported drafts…`)
      : null,
    log.length > 1
      ? el('button', { type: 'button', class: 'linkish', title: 'What has changed since an earlier state', onclick: () => compareFromNewestCut() }, 'Compare…')
      : null,
  );
}

/** "Compare…": from the newest cut state, else the second newest, else the only one, to the screen. */
function compareFromNewestCut(): void {
  const cut = [...log].reverse().find((row) => row.cut);
  const from = cut ?? log[log.length - 2] ?? log[0];
  if (from) historyHooks.compare?.(from.id);
}

/** Redraws the panel from what was read last. */
export function draw(): void {
  const names = manuscripts();
  if (showing && !names.includes(showing)) showing = '';
  const heading = el('h2', { class: 'hist-heading' }, 'History');
  if (chains) {
    for (const name of [...chains.keys()]) if (!names.includes(name)) chains.delete(name);
    heading.append(el('span', { class: 'hist-drafts' }, currentDrafts(chains, log)));
  }
  const chainPart: HTMLElement[] = [];
  if (!names.length) chainPart.push(el('p', { class: 'hist-hint' }, 'No manuscripts yet. Mark a tab as one to give it a chain.'));
  else {
    chainPart.push(el('p', { class: 'hist-hint' }, 'One work, one chain. This is what gets anchored — a project save is not.'));
    if (chains) for (const name of names) chainPart.push(chainBox(name, chains.get(name) ?? [], names.length === 1));
  }
  const rows = showing ? rowsConcerning(log, showing) : log;
  const ordered = sortOrder() === 'newest' ? [...rows].reverse() : rows;
  const saves = el(
    'details',
    { class: 'hist-saves', open: savesOpen ? true : null },
    el('summary', {}, 'Project saves'),
    el('p', { class: 'hist-hint' }, 'Every tab, restorable. Bookkeeping — nothing here is a claim about a work, and nothing here is anchored.'),
    el('ul', { class: 'hist-list' }, ...ordered.map(saveRow)),
  );
  saves.addEventListener('toggle', () => (savesOpen = (saves as HTMLDetailsElement).open));
  panel().replaceChildren(heading, tools(names), ...chainPart, saves);
}

// ---- drafts -----------------------------------------------------------------------------------

async function renameDraft(row: LogRow): Promise<void> {
  const current = row.cut?.name ?? '';
  const name = (
    await askText(
      'Rename this draft',
      'The name is yours and is stored beside the record, never inside it — renaming changes no hash and cannot break the chain.',
      current,
    )
  )?.trim();
  if (!name || name === current) return;
  try {
    await coreApi.renameCut(screen.project, row.id, name);
  } catch (e) {
    await tellMessage('Something went wrong', `Could not rename that: ${errorText(e)}`);
    return;
  }
  await refreshLog();
}

/** The modal that fixes the order of the imported drafts, then reloads the page. */
export async function fixDraftOrder(): Promise<void> {
  const drafts = log.filter((row) => row.cut?.imported);
  if (drafts.length < 2) {
    await tellMessage('Nothing to reorder', 'There are fewer than two imported drafts in this project.');
    return;
  }
  const order = [...drafts];
  const dialog = openDialog<boolean>({ title: 'Order of imported drafts', classes: ['wide'], cancelled: false });
  const list = el('ol', { class: 'draft-order' });
  const label = (row: LogRow) => row.cut?.name || row.id.slice(0, 8);
  const move = (from: number, to: number) => {
    const [row] = order.splice(from, 1);
    order.splice(to, 0, row!);
    draw();
    (list.children[to]?.querySelector(to > from ? '.down' : '.up') as HTMLButtonElement | null)?.focus();
  };
  const draw = () =>
    list.replaceChildren(
      ...order.map((row, k) =>
        el(
          'li',
          { 'data-state': row.id },
          el('span', { class: 'grip', title: 'Drag to reorder' }, '⠿'),
          el('button', { type: 'button', class: 'up', 'aria-label': `Move ${label(row)} earlier`, disabled: k === 0 ? true : null, onclick: () => move(k, k - 1) }, '↑'),
          el(
            'button',
            { type: 'button', class: 'down', 'aria-label': `Move ${label(row)} later`, disabled: k === order.length - 1 ? true : null, onclick: () => move(k, k + 1) },
            '↓',
          ),
          el('span', { class: 'pos' }, String(k + 1)),
          el('span', { class: 'draft-name' }, label(row)),
          el('span', { class: 'draft-note' }, (row.note ?? '').replace(/^import /, '')),
        ),
      ),
    );
  draw();
  dialog.box.append(
    el(
      'p',
      {},
      'This changes the order of the drafts below and nothing else. It does not bring back drafts: every draft of a manuscript, imported or cut here, is listed under its name in History.',
    ),
    el(
      'p',
      { class: 'ask-hint' },
      'This rebuilds the chain, which is only possible because imported drafts are asserted rather than witnessed — nothing here has been timestamped. The previous chain is kept, not deleted.',
    ),
    el('p', { class: 'draft-end' }, '↑ earliest · written first'),
    list,
    el('p', { class: 'draft-end' }, '↓ latest · written most recently'),
    el(
      'div',
      { class: 'ask-go' },
      el('button', { type: 'button', class: 'primary', onclick: () => dialog.settle(true) }, 'Apply this order'),
      el('button', { type: 'button', onclick: () => dialog.settle(false) }, 'Cancel'),
    ),
  );
  if (!(await dialog.answer)) return;
  try {
    await coreApi.reorderDrafts(screen.project, order.map((row) => row.id));
  } catch (e) {
    const failed = openDialog<void>({ title: 'Could not reorder', detail: errorText(e), cancelled: undefined });
    failed.box.append(el('div', { class: 'ask-go' }, el('button', { type: 'button', class: 'primary', onclick: () => failed.settle() }, 'Close')));
    await failed.answer;
    return;
  }
  reloadPage();
}

// ---- viewing a state read-only ----------------------------------------------------------------

/** The text of a line without heading and list markers. */
const bareLine = (line: string) => lineToRecord(line).text;

export async function viewState(id: string): Promise<void> {
  const restored = (await coreApi.restore(screen.project, id)) as { name: string; text: string }[];
  const openName = screen.open?.name;
  const tab = restored.find((t) => t.name === openName) ?? restored[0];
  const id12 = id.slice(0, 12);
  if (!tab) {
    showNote(`Nothing to view in ${id12}`);
    return;
  }
  const row = log.find((r) => r.id === id);
  const lines = tab.text.split('\n');
  const body = lines.map((line) => {
    const record = lineToRecord(line);
    if (record.level > 0) return el(`h${Math.min(record.level, 3)}`, {}, record.text);
    return el('p', {}, line === '' ? '\u00a0' : line);
  });
  showOverlay(
    el('h2', {}, `Viewing ${id12} `, el('span', { class: 'tag' }, 'read only')),
    el('p', { class: 'view-line' }, `${row?.note || 'checkpoint'} · tab "${tab.name}"`),
    el(
      'div',
      { class: 'view-acts' },
      el(
        'button',
        {
          type: 'button',
          onclick: () =>
            void navigator.clipboard
              .writeText(lines.map(bareLine).join('\n'))
              .then(() => showNote('Copied to clipboard.'), reportError),
        },
        'copy all',
      ),
      el(
        'button',
        {
          type: 'button',
          onclick: () => {
            const open = screen.open;
            if (!open) return;
            open.editor.setText(tab.text);
            open.editor.flush();
            closeOverlay();
            showNote(`Loaded "${tab.name}" from ${id12} into the editor. Committing creates a new checkpoint — history moves forward, nothing is overwritten.`);
          },
        },
        'restore into editor',
      ),
      el('button', { type: 'button', onclick: () => historyHooks.verify?.(id) }, 'verify'),
    ),
    el('div', { class: 'view-text' }, ...body),
  );
}

function saveMenu(id: string): MenuEntry[] {
  const row = log.find((r) => r.id === id);
  return [
    {
      label: 'View (read only)',
      icon: 'view',
      disabled: row ? undefined : 'This checkpoint is no longer listed',
      action: () => viewState(id),
    },
    { label: 'Verify', icon: 'verify', action: () => historyHooks.verify?.(id) },
    'separator',
    {
      label: 'Rename this draft…',
      icon: 'rename',
      disabled: row?.cut ? undefined : 'Only a cut draft has a name',
      action: () => (row ? renameDraft(row) : undefined),
    },
    { label: 'Fix the order of imported drafts…', icon: 'reorder', action: () => fixDraftOrder() },
  ];
}

/** Wires the panel to the writing screen, once. */
export function setUpHistory(): void {
  const redrawChains = () => void refreshChains().catch(reportError);
  onScreen('history', () => void refreshLog().catch(reportError));
  onScreen('opened', redrawChains);
  onScreen('tabs', () => void refreshLog().catch(reportError));
  addContextMenus((target) => {
    const row = target.closest<HTMLElement>('#panel-history li[data-state]');
    return row ? saveMenu(row.dataset.state!) : null;
  });
  void refreshLog().catch(reportError);
}
