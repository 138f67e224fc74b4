// The search panel ("Consult"): asks the core's full-text index of the whole project, saved tabs
// and board cards alike, and keeps pinned results beside the text while the author writes.
import { TextSelection } from 'prosemirror-state';
import type { Sheet } from './board';
import type { Card } from './cards';
import { coreApi } from './core';
import { el } from './dom';
import { openDialog } from './dialogs';
import { icon } from './icons';
import { onEditorEscape } from './find';
import { setPanel } from './frame';
import { pictureUrl } from './pictures';
import { openPopup } from './popup';
import { screen } from './screen';
import { renderLine } from './snippet';

export const LIMIT = 12;
const MAX_PICTURES = 3;

export interface Hit {
  source_key: string;
  first_para: number;
  para_count: number;
  kind: string;
  tab: string;
  snippet: string;
  also_in: string[];
}

export const hitId = (hit: Hit) => `${hit.source_key} ${hit.first_para}`;
const cardOf = (hit: Hit) => (hit.source_key.startsWith('card:') ? hit.source_key.slice(5) : null);

/** The texts of a card as the index reads them: one per text block, label and item, caption and description. */
export function cardTexts(card: Card): string[] {
  const out: string[] = [];
  const add = (t: string | null | undefined) => {
    if (t != null) out.push(t.trim());
  };
  for (const block of card.blocks) {
    if (block.kind === 'text') add(block.text);
    else if (block.kind === 'list') {
      add(block.label);
      for (const item of block.items) add(item.text);
    } else if (block.kind === 'image') add(block.alt);
    else {
      add(block.label);
      for (const shot of block.shots) {
        add(shot.caption);
        add(shot.alt);
      }
    }
  }
  return out.filter(Boolean);
}

/** A card's pictures: its image blocks' and its galleries' shots, in order, with their descriptions. */
export function cardPictures(card: Card): { hash: string; alt: string; caption: string }[] {
  const out: { hash: string; alt: string; caption: string }[] = [];
  for (const block of card.blocks) {
    if (block.kind === 'image') out.push({ hash: block.hash, alt: block.alt ?? '', caption: '' });
    if (block.kind === 'gallery') {
      for (const shot of block.shots) out.push({ hash: shot.hash, alt: shot.alt || shot.caption || '', caption: shot.caption ?? '' });
    }
  }
  return out;
}

/** Lines `first` to `first + max(1, count) - 1`, blank ones dropped. */
export function passageLines(lines: readonly string[], first: number, count: number): string[] {
  return lines.slice(first, first + Math.max(1, count)).filter((line) => line.trim() !== '');
}

/** Opens a card's board with the card focused; set by the board view. */
let cardOpener: ((board: string, card: string) => void) | undefined;
export function setCardOpener(open: (board: string, card: string) => void): void {
  cardOpener = open;
}

interface PanelState {
  query: string;
  results: Hit[];
  pinned: Hit[];
  expanded: Set<string>;
  back: HTMLElement | null;
  sheet: Promise<Sheet | null> | null;
  searched: boolean;
}

let panel: { root: HTMLElement; input: HTMLInputElement; pins: HTMLElement; list: HTMLElement; status: HTMLElement; close: HTMLButtonElement } | undefined;
const st: PanelState = { query: '', results: [], pinned: [], expanded: new Set(), back: null, sheet: null, searched: false };

const isPinned = (hit: Hit) => st.pinned.some((p) => hitId(p) === hitId(hit));

function sheet(): Promise<Sheet | null> {
  const s = screen();
  if (!s) return Promise.resolve(null);
  st.sheet ??= coreApi.boards(s.project).then(
    (reply: Sheet) => reply,
    () => null,
  );
  return st.sheet;
}

/** The lines of a hit's passage, or null when they are not at hand. */
async function passage(hit: Hit): Promise<string[] | null> {
  const card = cardOf(hit);
  if (card != null) {
    const found = (await sheet())?.cards[card];
    return found ? passageLines(cardTexts(found), hit.first_para, hit.para_count) : null;
  }
  const tab = screen()?.tabs().find((t) => t.name === hit.tab);
  return tab ? passageLines(tab.saved.split('\n'), hit.first_para, hit.para_count) : null;
}

function enlarge(src: string, alt: string, caption: string): void {
  const dialog = openDialog<null>({ title: caption || alt || 'Picture', classes: ['picture-view'], cancelled: null });
  const close = el('button', { type: 'button', class: 'picture-close', 'aria-label': 'Close picture (Escape)', onclick: () => dialog.settle(null) }, '×');
  dialog.box.prepend(close);
  dialog.box.append(el('img', { src, alt }));
  if (caption) dialog.box.append(el('p', { class: 'picture-caption' }, caption));
  close.focus();
}

async function drawPictures(hit: Hit, into: HTMLElement): Promise<void> {
  const s = screen();
  const id = cardOf(hit);
  const card = id != null ? (await sheet())?.cards[id] : undefined;
  if (!s || !card) return;
  const pictures = cardPictures(card).slice(0, MAX_PICTURES);
  into.classList.toggle('single', pictures.length === 1);
  for (const picture of pictures) {
    const url = await pictureUrl(s.project, picture.hash);
    if (!url) continue;
    const alt = picture.alt || hit.tab;
    into.append(
      el(
        'button',
        { type: 'button', class: 'consult-picture', 'aria-label': `Enlarge picture — ${alt}`, onclick: () => enlarge(url, alt, picture.caption) },
        el('img', { src: url, alt }),
      ),
    );
  }
}

async function goTo(hit: Hit): Promise<void> {
  const s = screen();
  if (!s) return;
  const card = cardOf(hit);
  if (card != null) {
    const board = (await sheet())?.boards.find((b) => b.spots.some((spot) => spot.card === card));
    if (board && cardOpener) {
      cardOpener(board.id, card);
      return;
    }
    // A card on no board has nowhere to go: its passage is shown instead.
    st.expanded.add(hitId(hit));
    draw();
    return;
  }
  if (!(await s.openTab(hit.tab))) return;
  const editor = s.editor();
  if (!editor) return;
  const view = editor.view;
  const doc = view.state.doc;
  const index = Math.max(0, Math.min(hit.first_para, doc.childCount - 1));
  let pos = 0;
  for (let i = 0; i < index; i++) pos += doc.child(i).nodeSize;
  view.dispatch(view.state.tr.setSelection(TextSelection.near(doc.resolve(pos + 1))));
  view.focus();
  const dom = view.nodeDOM(pos);
  if (dom instanceof HTMLElement) dom.scrollIntoView({ block: 'center' });
}

function togglePin(hit: Hit): void {
  if (isPinned(hit)) {
    st.pinned = st.pinned.filter((p) => hitId(p) !== hitId(hit));
    if (st.pinned.length === 0) {
      closeConsult();
      return;
    }
  } else {
    st.pinned = [hit, ...st.pinned];
  }
  draw();
}

function toggleExpand(hit: Hit): void {
  const id = hitId(hit);
  if (st.expanded.has(id)) st.expanded.delete(id);
  else st.expanded.add(id);
  draw();
}

function clearResults(): void {
  st.results = [];
  st.query = '';
  st.searched = false;
  if (panel) panel.input.value = '';
  const pinned = new Set(st.pinned.map(hitId));
  for (const id of [...st.expanded]) if (!pinned.has(id)) st.expanded.delete(id);
  draw();
}

function rowMenu(hit: Hit, x: number, y: number): void {
  const expanded = st.expanded.has(hitId(hit));
  openPopup(
    x,
    y,
    [
      { label: 'Go to this passage', action: () => void goTo(hit) },
      { label: expanded ? 'Collapse passage' : 'Show full passage', action: () => toggleExpand(hit) },
      { label: isPinned(hit) ? 'Unpin' : 'Pin', action: () => togglePin(hit) },
      { label: 'Clear results', action: clearResults },
    ],
    'Result',
  );
}

function hitRow(hit: Hit): HTMLElement {
  const id = hitId(hit);
  const expanded = st.expanded.has(id);
  const others = hit.also_in.length;
  const go = el(
    'button',
    { type: 'button', class: 'consult-go', onclick: () => void goTo(hit) },
    el('span', { class: 'consult-where' }, el('span', { class: 'consult-kind' }, hit.kind), ' ', el('span', { class: 'consult-tab' }, hit.tab)),
    expanded ? null : el('span', { class: 'consult-snippet' }, renderLine(hit.snippet)),
    others ? el('span', { class: 'consult-also' }, `also in ${others} other ${others === 1 ? 'place' : 'places'}`) : null,
  );
  const pinned = isPinned(hit);
  const pin = el(
    'button',
    {
      type: 'button',
      class: 'consult-pin',
      'aria-pressed': String(pinned),
      'aria-label': `${pinned ? 'Unpin' : 'Pin'} “${hit.tab}”, ${hit.kind}`,
      title: pinned ? 'Unpin' : 'Pin',
      onclick: () => togglePin(hit),
    },
    icon(pinned ? 'unpin' : 'pin', 15),
  );
  const expand = el(
    'button',
    {
      type: 'button',
      class: 'consult-expand',
      'aria-expanded': String(expanded),
      'aria-label': expanded ? `Hide the passage from “${hit.tab}”` : `Show the full passage from “${hit.tab}”`,
      onclick: () => toggleExpand(hit),
    },
    expanded ? '▴' : '▾',
  );
  const row = el('li', { class: 'consult-hit' }, go, pin, expand);
  if (expanded) {
    const body = el('div', { class: 'consult-passage' });
    row.append(body);
    void passage(hit).then((lines) => {
      if (!lines || lines.length === 0) {
        body.append(el('p', { class: 'consult-missing' }, 'That passage is not in memory — go to it, or reopen the project.'));
        return;
      }
      for (const line of lines) body.append(el('p', {}, renderLine(line)));
    });
  }
  if (cardOf(hit) != null) {
    const pictures = el('div', { class: 'consult-pictures' });
    row.append(pictures);
    void drawPictures(hit, pictures);
  }
  row.addEventListener('contextmenu', (event) => {
    event.preventDefault();
    rowMenu(hit, event.clientX, event.clientY);
  });
  row.addEventListener('keydown', (event) => {
    if (event.key === 'ContextMenu' || (event.shiftKey && event.key === 'F10')) {
      event.preventDefault();
      const box = (event.target as HTMLElement).getBoundingClientRect();
      rowMenu(hit, box.left, box.bottom);
    }
  });
  return row;
}

function statusText(shown: number): string {
  if (!st.query) return 'Nothing to search for — type a word above, or put the caret in a paragraph.';
  if (st.results.length === 0) return `Nothing found for “${st.query}”.`;
  if (shown === 0) return `Everything found for “${st.query}” is already pinned above.`;
  return `${shown} ${shown === 1 ? 'result' : 'results'} for “${st.query}”`;
}

function draw(): void {
  if (!panel) return;
  panel.pins.replaceChildren(
    ...(st.pinned.length
      ? [el('ul', { class: 'consult-list' }, ...st.pinned.map(hitRow))]
      : [el('p', { class: 'consult-empty' }, 'Pin a result to keep it here while you search again.')]),
  );
  const shown = st.results.filter((hit) => !isPinned(hit));
  panel.status.textContent = st.searched || !st.query ? statusText(shown.length) : '';
  panel.list.replaceChildren(...shown.map(hitRow));
}

async function runSearch(query: string): Promise<void> {
  const s = screen();
  st.query = query;
  st.searched = false;
  if (!s || !query) {
    st.results = [];
    draw();
    return;
  }
  let hits: Hit[] = [];
  try {
    hits = (await coreApi.search(s.project, query, LIMIT)) as Hit[];
  } catch {
    // A failed search has found nothing.
  }
  if (st.query !== query) return;
  st.results = hits;
  st.searched = true;
  draw();
}

function build() {
  const close = el(
    'button',
    { type: 'button', class: 'consult-close', 'aria-label': 'Close consult (Escape)', title: 'Close  esc', onclick: () => closeConsult() },
    '×',
  ) as HTMLButtonElement;
  const input = el('input', {
    type: 'search',
    class: 'consult-query',
    placeholder: 'A word to look for',
    'aria-label': 'What to look for',
    title: 'What to look for — Enter to ask again',
  }) as HTMLInputElement;
  const pins = el('div', { class: 'consult-pins' });
  const list = el('ul', { class: 'consult-list' });
  const status = el('p', { class: 'consult-status', role: 'status' });
  const root = el(
    'section',
    { id: 'consult', class: 'consult', role: 'region', 'aria-label': 'What I have about this' },
    el('div', { class: 'consult-head' }, el('span', { class: 'consult-label' }, 'Consult'), close),
    el('h3', {}, 'Pinned'),
    pins,
    el(
      'div',
      { class: 'consult-results-head' },
      el('h3', {}, 'Results'),
      el('button', { type: 'button', class: 'consult-clear', onclick: clearResults }, 'Clear results'),
    ),
    input,
    status,
    list,
  );
  input.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' || event.isComposing) return;
    event.preventDefault();
    const query = input.value.trim();
    if (query) void runSearch(query);
  });
  root.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    event.stopPropagation();
    closeConsult();
  });
  return { root, input, pins, list, status, close };
}

/** The query of an opening: the editor's selected text, else the caret's paragraph record, else none. */
function openingQuery(): string {
  const editor = screen()?.editor();
  if (!editor) return '';
  const { state } = editor.view;
  const { from, to, empty } = state.selection;
  if (!empty) {
    const selected = state.doc.textBetween(from, to, '\n').trim();
    if (selected) return selected;
  }
  const index = Math.min(state.doc.resolve(from).index(0), state.doc.childCount - 1);
  return editor.paragraphs[index]?.text.trim() ?? '';
}

export function consultOpen(): boolean {
  return panel?.root.isConnected ?? false;
}

export async function openConsult(): Promise<void> {
  if (window.matchMedia('(max-width: 640px)').matches) setPanel(null);
  const query = openingQuery();
  if (!consultOpen()) {
    st.back = document.activeElement as HTMLElement | null;
    st.sheet = null;
    panel = build();
    document.getElementById('main')!.append(panel.root);
  }
  const p = panel!;
  p.input.value = query;
  draw();
  if (!query) {
    await runSearch('');
    p.input.focus();
    return;
  }
  await runSearch(query);
  const first = p.list.querySelector<HTMLElement>('.consult-go');
  (first ?? p.close).focus();
}

/** Removes the panel and gives the focus back; true when it was open. */
export function closeConsult(): boolean {
  if (!panel || !consultOpen()) return false;
  panel.root.remove();
  const back = st.back;
  st.back = null;
  back?.focus?.({ preventScroll: true });
  return true;
}

export function setUpConsult(): void {
  // The editor consumes this key so that it means nothing else there; the page still hears it.
  document.addEventListener('keydown', (event) => {
    if (!(event.ctrlKey || event.metaKey) || !event.shiftKey || event.altKey || event.key.toLowerCase() !== 'f') return;
    if (!screen()) return;
    event.preventDefault();
    void openConsult();
  });
  onEditorEscape(closeConsult);
}
