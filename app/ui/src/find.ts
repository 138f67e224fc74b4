// The find bar: finds in the open tab's editor document (with replace) and counts the matches in
// every other tab from the page's own copies of their records; it never asks the core.
import type { Mark, Node } from 'prosemirror-model';
import { keymap } from 'prosemirror-keymap';
import { Plugin, PluginKey, TextSelection, type EditorState } from 'prosemirror-state';
import { Decoration, DecorationSet, type EditorView } from 'prosemirror-view';
import { el } from './dom';
import type { ParaInput } from './editor/records';
import { recordsToDoc } from './editor/records';
import { schema } from './editor/schema';
import { setMenuActions } from './menu';
import { flatten, OBJECT, positionAt, type FlatText } from './offsets';
import { pane, windowRange } from './paneWindow';
import { on, screen } from './screen';

export const COUNT_DELAY_MS = 260;
const MAX_PREFILL = 120;

export interface Range {
  from: number;
  to: number;
}

export interface FindOptions {
  caseSensitive: boolean;
  wholeWord: boolean;
}

/** Lower case code point by code point, keeping a code point whose lower case has another length. */
export function foldCase(text: string): string {
  // Only the characters that change when lower-cased need a look.
  return text.replace(CHANGES_WHEN_LOWERED, (ch) => {
    const lower = ch.toLowerCase();
    return lower.length === ch.length ? lower : ch;
  });
}

const CHANGES_WHEN_LOWERED = /\p{Changes_When_Lowercased}/gu;

const WORD_CHAR = /[\p{L}\p{N}_]/u;

function charBefore(text: string, at: number): string {
  if (at <= 0) return '';
  const low = text.charCodeAt(at - 1);
  if (low >= 0xdc00 && low <= 0xdfff && at >= 2) return text.slice(at - 2, at);
  return text[at - 1]!;
}

function charAt(text: string, at: number): string {
  const cp = text.codePointAt(at);
  return cp == null ? '' : String.fromCodePoint(cp);
}

/** Occurrences of the query in a text, left to right without overlap, as [start, end) offsets. */
export function findInText(text: string, query: string, options: FindOptions): [number, number][] {
  if (!query) return [];
  if (options.caseSensitive) return occurrences(text, text, query, options.wholeWord);
  return occurrences(text, foldCase(text), foldCase(query), options.wholeWord);
}

/** Occurrences of the needle in the (folded) hay; word edges are judged on the text as written. */
function occurrences(text: string, hay: string, needle: string, wholeWord: boolean): [number, number][] {
  const out: [number, number][] = [];
  let from = 0;
  for (;;) {
    const at = hay.indexOf(needle, from);
    if (at < 0) break;
    const end = at + needle.length;
    from = end;
    if (wholeWord && (WORD_CHAR.test(charBefore(text, at)) || WORD_CHAR.test(charAt(text, end)))) continue;
    out.push([at, end]);
  }
  return out;
}

/** Each text block's flattened text (positions from its content start) and its folded form, kept by node. */
const flatBlocks = new WeakMap<Node, { flat: FlatText; folded: string | null }>();

function flatOf(block: Node): { flat: FlatText; folded: string | null } {
  let entry = flatBlocks.get(block);
  if (!entry) {
    entry = { flat: flatten(block, 0, 'object'), folded: null };
    flatBlocks.set(block, entry);
  }
  return entry;
}

/** Every match of the query in a document, as document ranges. */
export function findInDoc(doc: Node, query: string, options: FindOptions): Range[] {
  const out: Range[] = [];
  if (!query) return out;
  const needle = options.caseSensitive ? query : foldCase(query);
  doc.descendants((node, pos) => {
    if (!node.isTextblock) return true;
    const entry = flatOf(node);
    const { flat } = entry;
    if (!options.caseSensitive) entry.folded ??= foldCase(flat.text);
    const hay = options.caseSensitive ? flat.text : entry.folded!;
    if (hay.indexOf(needle) < 0) return false;
    for (const [a, b] of occurrences(flat.text, hay, needle, options.wholeWord)) {
      out.push({ from: pos + 1 + positionAt(flat, a), to: pos + 2 + positionAt(flat, b - 1) });
    }
    return false;
  });
  return out;
}

// ---- the highlight layer -----------------------------------------------------------------------

interface Layer {
  matches: Range[];
  current: number;
  /** The part of the document whose matches are drawn (the current one is drawn wherever it is). */
  window: Range;
  drawn: DecorationSet;
}

const key = new PluginKey<Layer>('find');

/** The highlights of the matches in the window: a novel's thousands of matches are never all drawn. */
function drawLayer(doc: Node, matches: readonly Range[], current: number, window: Range): DecorationSet {
  let lo = 0;
  let hi = matches.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (matches[mid]!.to < window.from) lo = mid + 1;
    else hi = mid;
  }
  const marks: Decoration[] = [];
  const mark = (i: number) =>
    Decoration.inline(matches[i]!.from, matches[i]!.to, { class: i === current ? 'find-match current' : 'find-match' });
  if (current >= 0 && current < lo) marks.push(mark(current));
  let i = lo;
  for (; i < matches.length && matches[i]!.from <= window.to; i++) marks.push(mark(i));
  if (current >= i) marks.push(mark(current));
  return marks.length ? DecorationSet.create(doc, marks) : DecorationSet.empty;
}

/** Highlights of the matches, mapped through edits and set outside the undo history. */
export function findLayer(): Plugin<Layer> {
  return new Plugin<Layer>({
    key,
    state: {
      init: () => ({ matches: [], current: -1, window: { from: 0, to: 0 }, drawn: DecorationSet.empty }),
      apply(tr, layer) {
        const set = tr.getMeta(key) as Omit<Layer, 'drawn'> | undefined;
        if (set) return { ...set, drawn: drawLayer(tr.doc, set.matches, set.current, set.window) };
        if (!tr.docChanged || layer.matches.length === 0) return layer;
        const matches: Range[] = [];
        let current = -1;
        layer.matches.forEach((m, i) => {
          const from = tr.mapping.map(m.from, 1);
          const to = tr.mapping.map(m.to, -1);
          if (to <= from) return;
          if (i <= layer.current) current = matches.length;
          matches.push({ from, to });
        });
        return {
          matches,
          current: matches.length ? Math.max(0, Math.min(current, matches.length - 1)) : -1,
          window: { from: tr.mapping.map(layer.window.from, -1), to: tr.mapping.map(layer.window.to, 1) },
          drawn: layer.drawn.map(tr.mapping, tr.doc),
        };
      },
    },
    props: {
      decorations: (state) => key.getState(state)?.drawn,
    },
  });
}

/** The editor's keys of the find bar: Mod-F finds, Mod-Alt-F and Mod-Shift-H find and replace, Escape closes. */
export function findKeys(): Plugin {
  return keymap({
    'Mod-f': () => (openFind(false), true),
    'Mod-Alt-f': () => (openFind(true), true),
    'Mod-Shift-h': () => (openFind(true), true),
    Escape: () => closeFind() || escapeHooks.some((hook) => hook()),
  });
}

/** What Escape in the editor does when the find bar is closed (the search panel closes). */
const escapeHooks: (() => boolean)[] = [];
export function onEditorEscape(hook: () => boolean): void {
  escapeHooks.push(hook);
}

// ---- the bar -----------------------------------------------------------------------------------

const state = {
  query: '',
  replacement: '',
  options: { caseSensitive: false, wholeWord: false } as FindOptions,
  matches: [] as Range[],
  current: -1,
  open: false,
  doc: null as Node | null,
};

let bar: ReturnType<typeof buildBar> | undefined;
let countTimer: ReturnType<typeof setTimeout> | undefined;
const cachedDocs = new WeakMap<readonly ParaInput[], Node>();

function view(): EditorView | undefined {
  return screen()?.editor()?.view;
}

function toggle(label: string, tooltip: string, flag: keyof FindOptions): HTMLButtonElement {
  const button = el('button', { type: 'button', class: 'find-toggle', title: tooltip, 'aria-pressed': 'false' }, label) as HTMLButtonElement;
  button.addEventListener('click', () => {
    state.options[flag] = !state.options[flag];
    button.setAttribute('aria-pressed', String(state.options[flag]));
    search();
  });
  return button;
}

function buildBar() {
  const query = el('input', { type: 'search', class: 'find-query', placeholder: 'Find in this tab', 'aria-label': 'Find' }) as HTMLInputElement;
  const replace = el('input', { type: 'text', class: 'find-replace', placeholder: 'Replace with', 'aria-label': 'Replace with' }) as HTMLInputElement;
  const count = el('span', { class: 'find-count', 'aria-live': 'polite' });
  const prev = el('button', { type: 'button', 'aria-label': 'Previous match (Shift-Enter)', title: 'Previous match  ⇧⏎', onclick: () => step(-1) }, '↑') as HTMLButtonElement;
  const next = el('button', { type: 'button', 'aria-label': 'Next match (Enter)', title: 'Next match  ⏎', onclick: () => step(1) }, '↓') as HTMLButtonElement;
  const close = el('button', { type: 'button', class: 'find-close', 'aria-label': 'Close find (Escape)', title: 'Close  esc', onclick: () => closeFind(true) }, '×');
  const replaceOne = el('button', { type: 'button', onclick: () => replaceCurrent() }, 'Replace') as HTMLButtonElement;
  const replaceEvery = el('button', { type: 'button', onclick: () => replaceAll() }, 'Replace all') as HTMLButtonElement;
  const project = el('div', { class: 'find-project-list' });
  const replaceRow = el('div', { class: 'find-row find-replace-row' }, replace, replaceOne, replaceEvery);
  const root = el(
    'div',
    { id: 'findBar', class: 'find-bar', role: 'search', 'aria-label': 'Find in this tab' },
    el(
      'div',
      { class: 'find-row' },
      el('span', { class: 'find-label' }, 'Find'),
      query,
      count,
      prev,
      next,
      toggle('Aa', 'Match case', 'caseSensitive'),
      toggle('W', 'Whole word only', 'wholeWord'),
      close,
    ),
    replaceRow,
    el('div', { class: 'find-hint' }, '⏎ next · ⇧⏎ back · esc close'),
    el('div', { class: 'find-project' }, el('h3', {}, 'In this project'), project),
  );
  root.hidden = true;
  query.addEventListener('input', () => {
    state.query = query.value;
    search();
  });
  replace.addEventListener('input', () => (state.replacement = replace.value));
  root.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      closeFind(true);
    } else if (event.key === 'Enter' && event.target instanceof HTMLInputElement) {
      event.preventDefault();
      if (event.target === replace && !event.shiftKey) replaceCurrent();
      else step(event.shiftKey ? -1 : 1);
    } else if ((event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === 'f' && !event.shiftKey) {
      event.preventDefault();
      query.focus();
      query.select();
    }
  });
  const page = document.getElementById('page')!;
  page.prepend(root);
  return { root, query, replace, count, prev, next, replaceOne, replaceEvery, replaceRow, project };
}

const layerMeta = (v: EditorView) => ({ matches: state.matches, current: state.current, window: windowRange(v) });

function setLayer(v: EditorView): void {
  v.dispatch(v.state.tr.setMeta(key, layerMeta(v)).setMeta('addToHistory', false));
}

function drawCount(replaced?: number): void {
  if (!bar) return;
  const n = state.matches.length;
  bar.count.classList.toggle('miss', state.query !== '' && n === 0 && replaced == null);
  bar.count.textContent =
    replaced != null ? `${replaced} replaced` : !state.query ? '' : n === 0 ? 'no matches' : `${state.current + 1} of ${n}`;
  bar.prev.disabled = n === 0;
  bar.next.disabled = n === 0;
  bar.replaceOne.disabled = state.current < 0;
  bar.replaceEvery.disabled = n === 0;
}

/** Computes the matches of the open editor; `keep` keeps the current index when still valid. */
function compute(keep: boolean): void {
  const v = view();
  if (!v) {
    state.matches = [];
    state.current = -1;
    return;
  }
  state.matches = findInDoc(v.state.doc, state.query, state.options);
  state.doc = v.state.doc;
  const n = state.matches.length;
  state.current = n === 0 ? -1 : keep && state.current >= 0 ? Math.min(state.current, n - 1) : 0;
}

/** Recomputes after an edit the change callback has not reported yet. */
function fresh(): void {
  const v = view();
  if (v && v.state.doc !== state.doc) compute(true);
}

/** Searches again and goes to the first match. */
function search(): void {
  compute(false);
  const v = view();
  if (v) {
    if (state.current >= 0) select(v);
    else setLayer(v);
  }
  drawCount();
  scheduleCounts();
}

function scrollToMatch(v: EditorView, at: number): void {
  let box: HTMLElement | null = v.dom.parentElement;
  while (box && !(box.scrollHeight > box.clientHeight && /(auto|scroll)/.test(getComputedStyle(box).overflowY))) {
    box = box.parentElement;
  }
  if (!box) return;
  const coords = v.coordsAtPos(at);
  const rect = box.getBoundingClientRect();
  if (coords.top < rect.top + 24 || coords.bottom > rect.bottom - 24) {
    box.scrollTop += coords.top - rect.top - box.clientHeight / 3;
  }
}

function select(v: EditorView): void {
  const m = state.matches[state.current];
  const tr = v.state.tr.setSelection(m ? TextSelection.create(v.state.doc, m.from, m.to) : v.state.selection);
  if (m) scrollToMatch(v, m.from);
  v.dispatch(tr.setMeta(key, layerMeta(v)).setMeta('addToHistory', false));
}

function step(by: number): void {
  fresh();
  const v = view();
  const n = state.matches.length;
  if (!v || n === 0) return;
  state.current = state.current < 0 ? 0 : (state.current + by + n) % n;
  select(v);
  drawCount();
}

/** The marks that cover the whole range, or the marks at its start when none do. */
function marksOver(doc: Node, range: Range): readonly Mark[] {
  let common: readonly Mark[] | null = null;
  doc.nodesBetween(range.from, range.to, (node) => {
    if (!node.isText) return true;
    common = common == null ? node.marks : common.filter((m) => m.isInSet(node.marks));
    return false;
  });
  const found = common as readonly Mark[] | null;
  return found && found.length ? found : doc.resolve(range.from).marks();
}

function replaceCurrent(): void {
  fresh();
  const v = view();
  const m = state.matches[state.current];
  if (!v || !m || !bar) return;
  const text = bar.replace.value;
  const tr = v.state.tr;
  if (text) tr.replaceWith(m.from, m.to, schema.text(text, marksOver(v.state.doc, m)));
  else tr.delete(m.from, m.to);
  v.dispatch(tr);
  compute(true);
  if (state.current >= 0) select(v);
  else setLayer(v);
  drawCount();
  scheduleCounts();
  if (document.activeElement !== bar.replace) bar.query.focus();
}

function replaceAll(): void {
  fresh();
  const v = view();
  if (!v || !bar || state.matches.length === 0) return;
  const text = bar.replace.value;
  const tr = v.state.tr;
  for (let i = state.matches.length - 1; i >= 0; i--) {
    const m = state.matches[i]!;
    if (text) tr.replaceWith(m.from, m.to, schema.text(text, marksOver(v.state.doc, m)));
    else tr.delete(m.from, m.to);
  }
  const replaced = state.matches.length;
  v.dispatch(tr);
  compute(false);
  if (state.current >= 0) select(v);
  else setLayer(v);
  drawCount(replaced);
  scheduleCounts();
}

// ---- counts in the other tabs ------------------------------------------------------------------

function tabDoc(records: readonly ParaInput[]): Node {
  let doc = cachedDocs.get(records);
  if (!doc) {
    doc = recordsToDoc(records);
    cachedDocs.set(records, doc);
  }
  return doc;
}

function scheduleCounts(): void {
  clearTimeout(countTimer);
  countTimer = setTimeout(drawCounts, COUNT_DELAY_MS);
}

async function goToTab(name: string): Promise<void> {
  const s = screen();
  if (!s || !bar) return;
  if (s.tab() !== name) await s.openTab(name);
  search();
  bar.query.focus();
}

function drawCounts(): void {
  const s = screen();
  if (!bar || !state.open || !s) return;
  if (!state.query) {
    bar.project.replaceChildren(el('p', { class: 'find-none' }, 'Type to count matches in every tab.'));
    return;
  }
  const open = s.tab();
  const rows: HTMLElement[] = [];
  for (const tab of s.tabs()) {
    const n = tab.name === open ? state.matches.length : findInDoc(tabDoc(tab.records), state.query, state.options).length;
    if (n === 0) continue;
    rows.push(
      el(
        'button',
        {
          type: 'button',
          class: 'find-tab',
          title: tab.name === open ? 'This tab' : `Open “${tab.name}” at the first match`,
          onclick: () => void goToTab(tab.name),
        },
        el('span', { class: 'find-tab-name' }, tab.name),
        tab.name === open ? el('span', { class: 'find-tab-open' }, 'open') : null,
        el('span', { class: 'find-tab-count' }, String(n)),
      ),
    );
  }
  bar.project.replaceChildren(
    ...(rows.length ? rows : [el('p', { class: 'find-none' }, `Nothing anywhere in this project matches “${state.query}”.`)]),
  );
}

// ---- opening and closing -----------------------------------------------------------------------

/** The selection's text when it can be a query: non-empty, at most 120 characters, one line, no object. */
export function prefill(editorState: EditorState): string | null {
  const { from, to, empty } = editorState.selection;
  if (empty) return null;
  const text = editorState.doc.textBetween(from, to, '\n', OBJECT);
  if (!text || text.length > MAX_PREFILL || text.includes('\n') || text.includes(OBJECT)) return null;
  return text;
}

export function openFind(withReplace: boolean): void {
  const v = view();
  bar ??= buildBar();
  const query = v ? prefill(v.state) : null;
  if (query != null) {
    state.query = query;
    bar.query.value = query;
  }
  state.open = true;
  bar.root.hidden = false;
  bar.replaceRow.hidden = !withReplace;
  search();
  bar.query.focus();
  bar.query.select();
}

/** Closes the bar, clearing the highlights; true when it was open. */
export function closeFind(focusEditor = false): boolean {
  if (!state.open || !bar) return false;
  state.open = false;
  bar.root.hidden = true;
  clearTimeout(countTimer);
  state.matches = [];
  state.current = -1;
  const v = view();
  if (v) {
    setLayer(v);
    if (focusEditor) v.focus();
  }
  return true;
}

export function setUpFind(): void {
  setMenuActions({ find: () => openFind(false), replace: () => openFind(true) });
  on('change', () => {
    if (!state.open) return;
    compute(true);
    const v = view();
    if (v) setLayer(v);
    drawCount();
    scheduleCounts();
  });
  on('tab', () => {
    if (state.open) search();
  });
  let scrolled: ReturnType<typeof setTimeout> | undefined;
  pane()?.addEventListener(
    'scroll',
    () => {
      clearTimeout(scrolled);
      scrolled = setTimeout(() => {
        const v = view();
        if (state.open && state.matches.length && v) setLayer(v);
      }, 60);
    },
    { passive: true },
  );
}
