// The board view: planning boards beside the manuscript, a grid four columns wide, shown one at
// a time as a canvas or a list. The core decides every arrangement (it pushes other cards
// aside); the page sends the author's intent, redraws the board from the reply and says what
// happened through a polite live region, so the board is usable without sight.
import { coreApi } from './core';
import { askDanger, askText, openDialog } from './dialogs';
import { el } from './dom';
import { reportError } from './errors';
import { cardLabel, drawCard, pictureCount, type Block, type Card } from './cards';
import { pictureUrl } from './pictures';
import { showMenu } from './popup';
import { screen } from './screen';

export const COLUMNS = 4;
export const PICK_UP_MS = 350;
export const DRIFT_PX = 8;
const TRASH_DAYS = 60;
const DAY_MS = 86_400_000;

export interface Spot {
  card: string;
  col: number;
  row: number;
  cols: number;
  rows: number;
  sized: boolean;
}

export interface Board {
  id: string;
  name: string;
  spots: Spot[];
}

export interface Trashed {
  card: Card;
  trashed_ms: number;
  spots: unknown[];
}

export interface Sheet {
  boards: Board[];
  cards: Record<string, Card>;
  trash?: Record<string, Trashed>;
}

interface Moved {
  pushed: string[];
  direction: string;
}

type Dir = 'left' | 'right' | 'up' | 'down';

export const TEMPLATES: { name: string; blocks: () => Block[] }[] = [
  { name: 'Blank', blocks: () => [{ kind: 'text', text: '' }] },
  {
    name: 'Recipe',
    blocks: () => [
      { kind: 'list', label: 'Ingredients', ordered: false, items: [] },
      { kind: 'list', label: 'Method', ordered: true, items: [] },
      { kind: 'text', text: '' },
    ],
  },
  { name: 'Playlist', blocks: () => [{ kind: 'list', label: 'Tracks', ordered: true, items: [] }] },
  { name: 'Notecard', blocks: () => [{ kind: 'text', text: '' }] },
];

// ---- the sheet's geometry ------------------------------------------------------------------------

const span = (n: number) => Math.max(1, n || 1);

/** Spots in reading order: by row, then column. */
export function readingOrder(spots: readonly Spot[]): Spot[] {
  return [...spots].sort((a, b) => a.row - b.row || a.col - b.col);
}

export function rowsInUse(spots: readonly Spot[]): number {
  return Math.max(1, ...spots.map((s) => s.row + span(s.rows)));
}

/** The card covering a cell, if any. */
export function cardAt(spots: readonly Spot[], col: number, row: number): Spot | undefined {
  return spots.find((s) => col >= s.col && col < s.col + span(s.cols) && row >= s.row && row < s.row + span(s.rows));
}

/** "A", "A and B", "A, B and C". */
export function joinNames(names: readonly string[]): string {
  if (names.length <= 1) return names[0] ?? '';
  return `${names.slice(0, -1).join(', ')} and ${names.at(-1)}`;
}

export function canvasPosition(spots: readonly Spot[], spot: Spot, label: (id: string) => string): string {
  const cols = span(spot.cols);
  const rows = span(spot.rows);
  let text = `${label(spot.card)}. Row ${spot.row + 1} of ${rowsInUse(spots)}, column ${spot.col + 1} of ${COLUMNS}`;
  if (cols > 1) text += `, ${cols} columns wide`;
  if (rows > 1) text += `, ${rows} rows tall`;
  const others = spots.filter((s) => s.card !== spot.card);
  const left = spot.col > 0 ? cardAt(others, spot.col - 1, spot.row) : undefined;
  const right = cardAt(others, spot.col + cols, spot.row);
  const above = spot.row > 0 ? cardAt(others, spot.col, spot.row - 1) : undefined;
  let beside: string;
  if (left && right) beside = `Between ${label(left.card)} and ${label(right.card)}.`;
  else if (left) beside = `Right of ${label(left.card)}.`;
  else if (right) beside = `Left of ${label(right.card)}.`;
  else if (above) beside = `Below ${label(above.card)}.`;
  else beside = 'Nothing beside it.';
  return `${text}. ${beside}`;
}

export function listPosition(spots: readonly Spot[], card: string, label: (id: string) => string): string {
  const order = readingOrder(spots);
  const i = order.findIndex((s) => s.card === card);
  const previous = order[i - 1];
  return `${label(card)}. ${i + 1} of ${order.length}. ${previous ? `After ${label(previous.card)}.` : 'First.'}`;
}

export function pushedText(moved: Moved | undefined, label: (id: string) => string): string {
  if (!moved?.pushed.length) return '';
  return ` Pushed ${joinNames(moved.pushed.map(label))} ${moved.direction}.`;
}

/** The nearest other card from `spot` in a direction, by the scans of the keyboard. */
export function neighbour(spots: readonly Spot[], spot: Spot, dir: Dir): Spot | undefined {
  const others = spots.filter((s) => s.card !== spot.card);
  const cols = span(spot.cols);
  const rows = span(spot.rows);
  if (dir === 'left' || dir === 'right') {
    const step = dir === 'left' ? -1 : 1;
    for (let c = dir === 'left' ? spot.col - 1 : spot.col + cols; c >= 0 && c < COLUMNS; c += step) {
      const hit = cardAt(others, c, spot.row);
      if (hit) return hit;
    }
    return undefined;
  }
  const step = dir === 'up' ? -1 : 1;
  const last = rowsInUse(spots);
  for (let r = dir === 'up' ? spot.row - 1 : spot.row + rows; r >= 0 && r < last; r += step) {
    const inRow = others.filter((s) => r >= s.row && r < s.row + span(s.rows));
    if (inRow.length === 0) continue;
    let best = inRow[0]!;
    for (const s of inRow) if (Math.abs(s.col - spot.col) < Math.abs(best.col - spot.col)) best = s;
    return best;
  }
  return undefined;
}

/** Days left in the Trash for a card deleted at `trashedMs`. */
export function trashAge(trashedMs: number, now: number): { days: number; left: number } {
  const days = Math.max(0, Math.floor((now - trashedMs) / DAY_MS));
  return { days, left: Math.max(0, TRASH_DAYS - days) };
}

// ---- the view ----------------------------------------------------------------------------------

const view = {
  sheet: null as Sheet | null,
  board: null as string | null,
  mode: 'canvas' as 'canvas' | 'list',
  focused: null as string | null,
  held: null as { card: string; snapshot: Spot[] } | null,
  fitted: new Set<string>(),
  back: null as HTMLElement | null,
  elements: new Map<string, HTMLElement>(),
  built: null as ReturnType<typeof build> | null,
};

/** What the card editor needs of the board; set by the card editor. */
export const boardHooks: {
  edit?: (card: string, field?: Element | null) => void;
  editing?: () => string | null;
  addBlock?: (card: string, kind: 'text' | 'list' | 'numbered') => void;
  dropFiles?: (files: File[], target: { card?: string; cell?: { col: number; row: number } | null; gallery?: number | null }) => void;
  paste?: (event: ClipboardEvent) => void;
} = {};

const root = () => document.getElementById('board')!;
const project = () => screen()?.project ?? '';
const currentBoard = () => view.sheet?.boards.find((b) => b.id === view.board);
const spotsOf = () => currentBoard()?.spots ?? [];
const label = (id: string) => {
  const card = view.sheet?.cards[id];
  return card ? cardLabel(card) : 'Untitled card';
};
const spotOf = (id: string | null) => spotsOf().find((s) => s.card === id);

export function boardSheet(): Sheet | null {
  return view.sheet;
}

export function shownBoard(): string | null {
  return view.board;
}

export function focusedCard(): string | null {
  return view.focused;
}

export function isBoardOpen(): boolean {
  return !root().hidden;
}

/** Says something through the live region, emptied and refilled in the next frame so repeats are read. */
export function announce(text: string): void {
  const live = view.built?.live;
  if (!live) return;
  live.textContent = '';
  requestAnimationFrame(() => (live.textContent = text));
}

export function positionOf(card: string): string {
  const spot = spotOf(card);
  if (!spot) return label(card);
  return view.mode === 'list' ? listPosition(spotsOf(), card, label) : canvasPosition(spotsOf(), spot, label);
}

function metric(name: string, fallback: number): number {
  const value = getComputedStyle(root()).getPropertyValue(name).trim();
  const n = parseFloat(value);
  if (!Number.isFinite(n)) return fallback;
  return value.endsWith('rem') ? n * 16 : n;
}
const rowHeight = () => metric('--board-row', 92);
const gap = () => metric('--board-gap', 14);

function build() {
  const close = el('button', { type: 'button', class: 'board-close', title: 'Close this board (Esc)', onclick: () => closeBoard() }, '‹ Close board');
  const picker = el('select', { class: 'board-picker', 'aria-label': 'Board' }) as HTMLSelectElement;
  picker.addEventListener('change', () => {
    view.board = picker.value;
    view.focused = null;
    view.held = null;
    draw();
  });
  const newBoard = el('button', { type: 'button', onclick: () => void makeBoard().catch(reportError) }, 'New board');
  const newCard = el('button', { type: 'button', 'aria-haspopup': 'menu', class: 'board-new-card' }, 'New card ▾') as HTMLButtonElement;
  newCard.addEventListener('click', () => {
    const box = newCard.getBoundingClientRect();
    showMenu(box.left, box.bottom, TEMPLATES.map((t) => ({ label: t.name, action: () => addCard(t.name, null) })), 'New card');
  });
  const trash = el('button', { type: 'button', title: 'Deleted cards, kept 60 days', onclick: () => openTrash() }, 'Trash (0)');
  const canvasButton = el('button', { type: 'button', 'aria-pressed': 'true', onclick: () => setMode('canvas') }, 'Canvas');
  const listButton = el('button', { type: 'button', 'aria-pressed': 'false', onclick: () => setMode('list') }, 'List');
  const live = el('div', { class: 'board-live', role: 'status', 'aria-live': 'polite' });
  const body = el('div', { class: 'board-body' });
  const bar = el(
    'div',
    { class: 'board-bar' },
    close,
    el('label', { class: 'board-pick' }, 'Board ', picker),
    newBoard,
    newCard,
    trash,
    el('div', { class: 'board-modes', role: 'group', 'aria-label': 'How to show this board' }, canvasButton, listButton),
  );
  root().replaceChildren(bar, body, live);
  root().addEventListener('keydown', onKey);
  root().addEventListener('contextmenu', onContextMenu);
  body.addEventListener('pointerdown', onPointerDown);
  body.addEventListener('dragover', (event) => {
    if (!event.dataTransfer?.types.includes('Files')) return;
    event.preventDefault();
    body.classList.add('dropping');
    highlight(pointerCell(event.clientX, event.clientY));
  });
  body.addEventListener('dragleave', (event) => {
    if (body.contains(event.relatedTarget as Node | null)) return;
    body.classList.remove('dropping');
    highlight(null);
  });
  body.addEventListener('drop', onDrop);
  root().addEventListener('paste', (event) => boardHooks.paste?.(event));
  return { close, picker, newCard, trash, canvasButton, listButton, live, body };
}

// ---- drawing ------------------------------------------------------------------------------------

function cardElement(card: Card, spot: Spot): HTMLElement {
  let node = view.elements.get(card.id);
  const labelText = cardLabel(card);
  const content = JSON.stringify([card.title, card.blocks]);
  if (!node || node.dataset.content !== content || boardHooks.editing?.() === card.id) {
    if (node && boardHooks.editing?.() === card.id) return node;
    const pending = { n: pictureCount(card) };
    node = el('div', { class: 'board-card', 'data-card': card.id, tabindex: '-1', role: 'button' });
    node.dataset.content = content;
    node.dataset.pictures = String(pending.n);
    node.append(
      drawCard(project(), card, () => {
        pending.n--;
        node!.dataset.pictures = String(pending.n);
        if (pending.n === 0) requestAnimationFrame(() => fit());
      }),
    );
    view.elements.set(card.id, node);
  }
  node.setAttribute('aria-label', labelText);
  node.querySelector('.board-resize')?.remove();
  if (view.mode === 'canvas') {
    node.append(el('button', { type: 'button', class: 'board-resize', tabindex: '-1', 'aria-label': `Resize ${labelText}` }));
    node.style.gridColumn = `${spot.col + 1} / span ${span(spot.cols)}`;
    node.style.gridRow = `${spot.row + 1} / span ${span(spot.rows)}`;
  } else {
    node.style.gridColumn = '';
    node.style.gridRow = '';
  }
  node.classList.toggle('held', view.held?.card === card.id);
  node.tabIndex = card.id === view.focused ? 0 : -1;
  return node;
}

function draw(): void {
  const active = document.activeElement as HTMLElement | null;
  const typing = active instanceof HTMLInputElement || active instanceof HTMLTextAreaElement ? active : null;
  const caret = typing ? [typing.selectionStart, typing.selectionEnd] : null;
  drawSheet();
  // Redrawing moves the card being edited, and a moved element loses the focus: give it back.
  if (active?.isConnected && active !== document.activeElement && root().contains(active)) {
    active.focus({ preventScroll: true });
    if (typing && caret) typing.setSelectionRange(caret[0] ?? null, caret[1] ?? null);
  }
}

function drawSheet(): void {
  const b = view.built;
  if (!b || !view.sheet) return;
  const sheet = view.sheet;
  b.trash.textContent = `Trash (${Object.keys(sheet.trash ?? {}).length})`;
  b.canvasButton.setAttribute('aria-pressed', String(view.mode === 'canvas'));
  b.listButton.setAttribute('aria-pressed', String(view.mode === 'list'));
  b.picker.replaceChildren(...sheet.boards.map((board) => el('option', { value: board.id }, board.name)));
  if (!currentBoard()) view.board = sheet.boards[0]?.id ?? null;
  const board = currentBoard();
  b.picker.value = view.board ?? '';
  b.picker.hidden = !board;
  // Elements of cards that no longer exist are let go.
  for (const id of [...view.elements.keys()]) if (!sheet.cards[id]) view.elements.delete(id);
  if (!board) {
    b.body.replaceChildren(el('p', { class: 'board-none' }, 'No boards yet.'));
    return;
  }
  const order = readingOrder(board.spots).filter((s) => sheet.cards[s.card]);
  if (!order.some((s) => s.card === view.focused)) view.focused = order[0]?.card ?? null;
  if (view.mode === 'list') {
    b.body.replaceChildren(
      order.length
        ? el(
            'div',
            { class: 'board-list', role: 'list', 'aria-label': `${board.name}, as a list` },
            ...order.map((s) => {
              const node = cardElement(sheet.cards[s.card]!, s);
              node.setAttribute('role', 'listitem');
              return node;
            }),
          )
        : el('p', { class: 'board-empty' }, 'This board is empty.'),
    );
    return;
  }
  const rows = Math.max(rowsInUse(order) + 2, Math.floor(b.body.clientHeight / rowHeight()), 4);
  const grid = el('div', { class: 'board-canvas', role: 'group', 'aria-label': `${board.name}, board` });
  grid.style.gridTemplateRows = `repeat(${rows}, var(--board-row))`;
  for (let row = 0; row < rows; row++) {
    for (let col = 0; col < COLUMNS; col++) {
      if (cardAt(order, col, row)) continue;
      const cell = el('div', { class: 'board-cell', 'data-col': String(col), 'data-row': String(row) });
      cell.style.gridColumn = String(col + 1);
      cell.style.gridRow = String(row + 1);
      grid.append(cell);
    }
  }
  for (const s of order) {
    const node = cardElement(sheet.cards[s.card]!, s);
    node.setAttribute('role', 'button');
    grid.append(node);
  }
  b.body.replaceChildren(grid);
  requestAnimationFrame(() => fit());
}

function focusCard(id: string | null): void {
  view.focused = id;
  for (const [card, node] of view.elements) node.tabIndex = card === id ? 0 : -1;
  if (id) view.elements.get(id)?.focus();
}

/** Takes a reply's sheet and redraws, keeping the focus on the focused card. */
function takeSheet(sheet: Sheet): void {
  view.sheet = sheet;
  draw();
  if (view.focused && root().contains(document.activeElement)) view.elements.get(view.focused)?.focus();
}

export function replaceSheet(sheet: Sheet): void {
  takeSheet(sheet);
}

// ---- fitting heights -----------------------------------------------------------------------------

let fitting = false;

async function fit(): Promise<void> {
  const board = currentBoard();
  if (!board || view.mode !== 'canvas' || boardHooks.editing?.() || fitting || root().hidden) return;
  const sizes: [string, number, number][] = [];
  const h = rowHeight();
  for (const spot of board.spots) {
    const node = view.elements.get(spot.card);
    if (spot.sized || view.fitted.has(spot.card) || !node?.isConnected) continue;
    if (node.dataset.pictures && node.dataset.pictures !== '0') continue;
    const body = node.querySelector<HTMLElement>('.card-body');
    if (!body) continue;
    const style = getComputedStyle(node);
    const extra = ['paddingTop', 'paddingBottom', 'borderTopWidth', 'borderBottomWidth'].reduce(
      (n, k) => n + (parseFloat(style[k as 'paddingTop']) || 0),
      0,
    );
    const rows = Math.max(1, Math.ceil((body.scrollHeight + extra) / h));
    view.fitted.add(spot.card);
    node.classList.toggle('overflowing', body.scrollHeight + extra > node.clientHeight + 1);
    if (rows !== span(spot.rows)) sizes.push([spot.card, span(spot.cols), rows]);
  }
  if (!sizes.length) return;
  fitting = true;
  try {
    takeSheet((await coreApi.fitCards(project(), board.id, sizes)) as Sheet);
  } finally {
    fitting = false;
  }
}

function refit(): void {
  view.fitted.clear();
  void fit().catch(reportError);
}

// ---- commands ------------------------------------------------------------------------------------

let chain: Promise<unknown> = Promise.resolve();

/**
 * Runs board work one piece at a time: a key pressed while a move is on its way acts on the
 * board that move leaves, and the core never sees a restore overtake the move it undoes.
 */
export function serial<T>(job: () => Promise<T>): Promise<T> {
  const next = chain.then(job, job);
  chain = next.catch(() => {});
  return next;
}

async function makeBoard(): Promise<void> {
  const name = await askText('Name this board', '', '', 'Create');
  if (name == null) return;
  const sheet = (await coreApi.newBoard(project(), name.trim())) as Sheet;
  const made = sheet.boards.at(-1);
  view.board = made?.id ?? null;
  view.focused = null;
  view.held = null;
  takeSheet(sheet);
  announce(`New board, ${made?.name || 'Board'}. Empty.`);
  view.built?.newCard.focus();
}

async function addCard(template: string, cell: { col: number; row: number } | null): Promise<string | null> {
  const board = currentBoard();
  const t = TEMPLATES.find((x) => x.name === template);
  if (!board || !t) return null;
  const reply = (await coreApi.newCard(project(), board.id, '', t.blocks() as never, COLUMNS)) as { card: string; sheet: Sheet };
  let sheet = reply.sheet;
  if (cell) sheet = ((await coreApi.moveCard(project(), board.id, reply.card, cell.col, cell.row, COLUMNS, 'down')) as { sheet: Sheet }).sheet;
  view.focused = reply.card;
  takeSheet(sheet);
  focusCard(reply.card);
  announce(`${template} added. ${positionOf(reply.card)}`);
  boardHooks.edit?.(reply.card);
  return reply.card;
}

/** Makes a new empty card, at a cell when given, for pictures dropped on an empty place. */
export async function newEmptyCard(cell: { col: number; row: number } | null): Promise<string | null> {
  const board = currentBoard();
  if (!board) return null;
  const reply = (await coreApi.newCard(project(), board.id, '', [], COLUMNS)) as { card: string; sheet: Sheet };
  let sheet = reply.sheet;
  if (cell) sheet = ((await coreApi.moveCard(project(), board.id, reply.card, cell.col, cell.row, COLUMNS, 'down')) as { sheet: Sheet }).sheet;
  view.focused = reply.card;
  takeSheet(sheet);
  return reply.card;
}

function setMode(mode: 'canvas' | 'list'): void {
  if (view.mode === mode) return;
  view.mode = mode;
  draw();
  if (view.focused) {
    focusCard(view.focused);
    announce(positionOf(view.focused));
  }
}

async function move(card: string, col: number, row: number, dir: Dir): Promise<void> {
  const board = currentBoard()!;
  const reply = (await coreApi.moveCard(project(), board.id, card, col, row, COLUMNS, dir)) as { sheet: Sheet; moved?: Moved };
  takeSheet(reply.sheet);
  focusCard(card);
  announce(`${positionOf(card)}${pushedText(reply.moved, label)}`);
}

async function resize(card: string, cols: number, rows: number): Promise<void> {
  const board = currentBoard()!;
  takeSheet((await coreApi.resizeCard(project(), board.id, card, cols, rows, true)) as Sheet);
  focusCard(card);
  announce(`${label(card)}. ${cols} ${cols === 1 ? 'column' : 'columns'} wide, ${rows} ${rows === 1 ? 'row' : 'rows'} tall.`);
}

function grab(card: string): void {
  view.held = { card, snapshot: spotsOf().map((s) => ({ ...s })) };
  view.elements.get(card)?.classList.add('held');
  announce(
    view.mode === 'list'
      ? `Grabbed ${label(card)}. Up and down reorder it, Space drops it, Escape puts the board back.`
      : `Grabbed ${label(card)}. Arrow keys move it, Space drops it, Escape puts the board back.`,
  );
}

function drop(): void {
  const held = view.held;
  view.held = null;
  if (!held) return;
  view.elements.get(held.card)?.classList.remove('held');
  announce(`Dropped. ${positionOf(held.card)}`);
}

async function cancelHold(): Promise<void> {
  const held = view.held;
  const board = currentBoard();
  if (!held || !board) return;
  view.held = null;
  takeSheet((await coreApi.restoreBoard(project(), board.id, held.snapshot)) as Sheet);
  focusCard(held.card);
  announce(`Cancelled. ${positionOf(held.card)}`);
}

// ---- keys ----------------------------------------------------------------------------------------

const ARROWS: Record<string, Dir> = { ArrowLeft: 'left', ArrowRight: 'right', ArrowUp: 'up', ArrowDown: 'down' };
const DELTA: Record<Dir, [number, number]> = { left: [-1, 0], right: [1, 0], up: [0, -1], down: [0, 1] };

async function cardKey(event: KeyboardEvent, card: string): Promise<boolean> {
  const spot = spotOf(card);
  if (!spot) return false;
  const dir = ARROWS[event.key];
  if (event.key === 'ContextMenu' || (event.key === 'F10' && event.shiftKey)) {
    const box = view.elements.get(card)!.getBoundingClientRect();
    await openCardMenu(card, box.left, box.bottom);
    return true;
  }
  if (event.key === 'Enter' && !view.held) {
    boardHooks.edit?.(card);
    return true;
  }
  if (event.key === ' ') {
    if (view.held?.card === card) drop();
    else grab(card);
    return true;
  }
  if (event.key === 'Escape' && view.held) {
    await cancelHold();
    return true;
  }
  if (!dir) return false;
  if (view.mode === 'list') {
    if (dir === 'left' || dir === 'right') return false;
    const order = readingOrder(spotsOf());
    const i = order.findIndex((s) => s.card === card);
    const other = order[dir === 'up' ? i - 1 : i + 1];
    if (!other) {
      announce(dir === 'up' ? 'Already first.' : 'Already last.');
      return true;
    }
    if (view.held?.card === card) {
      const board = currentBoard()!;
      const reply = (await coreApi.swapCards(project(), board.id, card, other.card, COLUMNS)) as { sheet: Sheet; moved?: Moved };
      takeSheet(reply.sheet);
      focusCard(card);
      announce(`${positionOf(card)} Swapped with ${label(other.card)}.${pushedText(reply.moved, label)}`);
    } else {
      focusCard(other.card);
      announce(positionOf(other.card));
    }
    return true;
  }
  if (event.shiftKey) {
    const cols = span(spot.cols);
    const rows = span(spot.rows);
    const [dx, dy] = DELTA[dir];
    const nextCols = Math.max(1, Math.min(COLUMNS - spot.col, cols + dx));
    const nextRows = Math.max(1, rows + dy);
    if (nextCols === cols && nextRows === rows) {
      announce(dx < 0 || dy < 0 ? 'Already at its smallest.' : 'No room to grow.');
      return true;
    }
    await resize(card, nextCols, nextRows);
    return true;
  }
  if (view.held?.card === card) {
    const [dx, dy] = DELTA[dir];
    const col = Math.max(0, Math.min(COLUMNS - span(spot.cols), spot.col + dx));
    const row = Math.max(0, spot.row + dy);
    if (col === spot.col && row === spot.row) {
      announce('Edge of the board.');
      return true;
    }
    await move(card, col, row, dir);
    return true;
  }
  const next = neighbour(spotsOf(), spot, dir);
  if (!next) {
    announce({ left: 'Nothing to the left.', right: 'Nothing to the right.', up: 'Nothing above.', down: 'Nothing below.' }[dir]);
    return true;
  }
  focusCard(next.card);
  announce(positionOf(next.card));
  return true;
}

function onKey(event: KeyboardEvent): void {
  if (event.defaultPrevented) return;
  const target = event.target as Element;
  const node = target.closest<HTMLElement>('.board-card');
  const editing = boardHooks.editing?.();
  if (node && node.dataset.card && node.dataset.card !== editing && target === node) {
    const card = node.dataset.card;
    const handled = ['ContextMenu', 'F10', 'Enter', ' ', 'Escape', ...Object.keys(ARROWS)].includes(event.key);
    if (handled && (event.key !== 'Escape' || view.held) && (event.key !== 'F10' || event.shiftKey)) {
      event.preventDefault();
      event.stopPropagation();
      void serial(() => cardKey(event, card)).catch(reportError);
      return;
    }
  }
  if (event.key === 'Escape' && !editing && !document.querySelector('.ask-back, .ctxmenu')) {
    event.preventDefault();
    closeBoard();
  }
}

// ---- pointer -------------------------------------------------------------------------------------

/** The cell under a point of the canvas, or null outside it (left, right or above). */
export function cellAt(canvas: DOMRect, x: number, y: number, row: number, gapPx: number): { col: number; row: number } | null {
  if (x < canvas.left || x > canvas.right || y < canvas.top) return null;
  const width = (canvas.width - (COLUMNS - 1) * gapPx) / COLUMNS;
  const col = Math.max(0, Math.min(COLUMNS - 1, Math.floor((x - canvas.left) / (width + gapPx))));
  return { col, row: Math.max(0, Math.floor((y - canvas.top) / (row + gapPx))) };
}

function pointerCell(x: number, y: number): { col: number; row: number } | null {
  const canvas = view.built?.body.querySelector('.board-canvas');
  return canvas ? cellAt(canvas.getBoundingClientRect(), x, y, rowHeight(), gap()) : null;
}

function highlight(cell: { col: number; row: number } | null): void {
  const canvas = view.built?.body.querySelector('.board-canvas');
  if (!canvas) return;
  for (const n of canvas.querySelectorAll('.target')) n.classList.remove('target');
  if (!cell) return;
  const covering = cardAt(spotsOf(), cell.col, cell.row);
  const target = covering
    ? view.elements.get(covering.card)
    : canvas.querySelector(`.board-cell[data-col="${cell.col}"][data-row="${cell.row}"]`);
  target?.classList.add('target');
}

function onPointerDown(event: PointerEvent): void {
  if (view.mode !== 'canvas' || (event.pointerType === 'mouse' && event.button !== 0)) return;
  const target = event.target as Element;
  const node = target.closest<HTMLElement>('.board-card');
  const card = node?.dataset.card;
  if (!node || !card || card === boardHooks.editing?.()) return;
  const spot = spotOf(card);
  if (!spot) return;
  const body = view.built!.body;
  if (target.closest('.board-resize')) {
    event.preventDefault();
    const move = (e: PointerEvent) => highlight(pointerCell(e.clientX, e.clientY));
    const up = (e: PointerEvent) => {
      body.removeEventListener('pointermove', move);
      highlight(null);
      const cell = pointerCell(e.clientX, e.clientY);
      if (!cell) return;
      const cols = Math.max(1, Math.min(COLUMNS - spot.col, cell.col - spot.col + 1));
      const rows = Math.max(1, cell.row - spot.row + 1);
      void serial(() => resize(card, cols, rows)).catch(reportError);
    };
    body.addEventListener('pointermove', move);
    body.addEventListener('pointerup', up, { once: true });
    return;
  }
  const hadFocus = document.activeElement === node;
  const start = { x: event.clientX, y: event.clientY };
  let picked = false;
  let abandoned = false;
  const timer = setTimeout(() => {
    if (abandoned) return;
    picked = true;
    focusCard(card);
    body.classList.add('arranging');
    node.classList.add('held');
    announce(`Picked up ${label(card)}. Drag to move.`);
  }, PICK_UP_MS);
  const moveListener = (e: PointerEvent) => {
    if (picked) {
      e.preventDefault();
      highlight(pointerCell(e.clientX, e.clientY));
      return;
    }
    if (Math.hypot(e.clientX - start.x, e.clientY - start.y) > DRIFT_PX) {
      abandoned = true;
      clearTimeout(timer);
    }
  };
  const end = (e: PointerEvent) => {
    clearTimeout(timer);
    document.removeEventListener('pointermove', moveListener);
    document.removeEventListener('pointerup', end);
    document.removeEventListener('pointercancel', end);
    body.classList.remove('arranging');
    node.classList.remove('held');
    highlight(null);
    if (e.type === 'pointercancel' || abandoned) return;
    if (picked) {
      const cell = pointerCell(e.clientX, e.clientY);
      if (cell && (cell.col !== spot.col || cell.row !== spot.row)) {
        const col = Math.max(0, Math.min(COLUMNS - span(spot.cols), cell.col));
        void serial(() => move(card, col, cell.row, 'down')).catch(reportError);
      } else {
        announce(positionOf(card));
      }
      return;
    }
    if (hadFocus) boardHooks.edit?.(card, document.elementFromPoint(e.clientX, e.clientY));
    else focusCard(card);
  };
  document.addEventListener('pointermove', moveListener);
  document.addEventListener('pointerup', end);
  document.addEventListener('pointercancel', end);
  // The card's own focus waits for the release: a drifting press must not take it.
  event.preventDefault();
}

function onDrop(event: DragEvent): void {
  const body = view.built!.body;
  body.classList.remove('dropping');
  highlight(null);
  const files = [...(event.dataTransfer?.files ?? [])].filter((f) => f.type.startsWith('image/'));
  if (!files.length) return;
  event.preventDefault();
  const target = event.target as Element;
  const node = target.closest<HTMLElement>('.board-card');
  const gallery = target.closest<HTMLElement>('[data-block]');
  const cell = pointerCell(event.clientX, event.clientY);
  const covering = cell ? cardAt(spotsOf(), cell.col, cell.row) : undefined;
  const card = node?.dataset.card ?? covering?.card;
  boardHooks.dropFiles?.(files, {
    card,
    cell: card ? null : cell,
    gallery: gallery?.dataset.kind === 'gallery' ? Number(gallery.dataset.block) : null,
  });
}

// ---- menus ---------------------------------------------------------------------------------------

async function openCardMenu(card: string, x: number, y: number): Promise<void> {
  const sheet = view.sheet!;
  const board = currentBoard()!;
  const others = sheet.boards.filter((b) => b.id !== board.id);
  const onBoards = sheet.boards.filter((b) => b.spots.some((s) => s.card === card));
  showMenu(x, y, [
    { label: 'Edit text', action: () => boardHooks.edit?.(card) },
    'separator',
    { label: 'Add text', action: () => boardHooks.addBlock?.(card, 'text') },
    { label: 'Add list', action: () => boardHooks.addBlock?.(card, 'list') },
    { label: 'Add numbered list', action: () => boardHooks.addBlock?.(card, 'numbered') },
    ...(others.length
      ? [
          'separator' as const,
          ...others.map((b) => ({
            label: `Also show on “${b.name}”`,
            disabled: b.spots.some((s) => s.card === card) ? 'Already on that board' : undefined,
            action: async () => {
              takeSheet((await coreApi.placeCard(project(), b.id, card, COLUMNS)) as Sheet);
              focusCard(card);
              announce(`${label(card)} is now on ${b.name} as well. Still one card.`);
            },
          })),
        ]
      : []),
    'separator',
    {
      label: 'Take off this board',
      action: async () => {
        const name = label(card);
        takeSheet((await coreApi.unplaceCard(project(), board.id, card)) as Sheet);
        focusCard(view.focused);
        announce(`${name} taken off this board. Still in the pile.`);
      },
    },
    {
      label: 'Delete card…',
      action: async () => {
        const name = label(card);
        const k = onBoards.length;
        const go = await askDanger(
          `Delete “${name}”?`,
          k > 1
            ? `It is on ${k} boards. Deleting takes it off all of them and out of the pile. To take it off just this board, use “Take off this board” instead. It waits in the Trash for 60 days, and can be put back until then.`
            : 'This takes it out of the pile as well as off this board. It waits in the Trash for 60 days, and can be put back until then.',
          'Move to Trash',
        );
        if (!go) return;
        takeSheet((await coreApi.deleteCard(project(), card)) as Sheet);
        focusCard(view.focused);
        announce(`${name} moved to the Trash, from ${k} ${k === 1 ? 'board' : 'boards'} and the pile. Kept 60 days.`);
      },
    },
  ]);
}

function onContextMenu(event: MouseEvent): void {
  const target = event.target as Element;
  if (!view.built?.body.contains(target) || target.closest('input, textarea, [contenteditable="true"]')) return;
  event.preventDefault();
  event.stopPropagation();
  const node = target.closest<HTMLElement>('.board-card');
  if (node?.dataset.card) {
    focusCard(node.dataset.card);
    void openCardMenu(node.dataset.card, event.clientX, event.clientY).catch(reportError);
    return;
  }
  const cell = pointerCell(event.clientX, event.clientY);
  const free = cell && !cardAt(spotsOf(), cell.col, cell.row) ? cell : null;
  showMenu(event.clientX, event.clientY, [
      ...TEMPLATES.map((t) => ({
        label: `New ${t.name.toLowerCase()} card`,
        action: () => void addCard(t.name, free).catch(reportError),
      })),
      'separator',
      view.mode === 'canvas'
        ? { label: 'Show as a list', action: () => setMode('list') }
        : { label: 'Show as a canvas', action: () => setMode('canvas') },
      'separator',
      { label: 'Close this board', action: () => closeBoard() },
    ]);
}

function openTrash(): void {
  const trash = Object.entries(view.sheet?.trash ?? {}).sort((a, b) => b[1].trashed_ms - a[1].trashed_ms);
  const dialog = openDialog<null>({
    title: 'Trash',
    detail: 'Deleted cards are kept 60 days, with the boards they were on, then removed for good.',
    cancelled: null,
    classes: ['board-trash'],
  });
  const now = Date.now();
  const list = trash.length
    ? el(
        'ul',
        { class: 'trash-list' },
        ...trash.map(([id, t]) => {
          const { days, left } = trashAge(t.trashed_ms, now);
          const when = days === 0 ? 'deleted today' : `deleted ${days} ${days === 1 ? 'day' : 'days'} ago`;
          return el(
            'li',
            {},
            el('span', { class: 'trash-label' }, cardLabel(t.card)),
            el('span', { class: 'trash-age' }, `${when} · ${left} ${left === 1 ? 'day' : 'days'} left`),
            el(
              'button',
              {
                type: 'button',
                onclick: () => {
                  dialog.settle(null);
                  void restore(id, t).catch(reportError);
                },
              },
              'Restore',
            ),
          );
        }),
      )
    : el('p', {}, 'Nothing in the Trash.');
  const close = el('button', { type: 'button', class: 'primary', onclick: () => dialog.settle(null) }, 'Close');
  dialog.box.append(list, el('div', { class: 'ask-go' }, close));
  close.focus();
}

async function restore(id: string, trashed: Trashed): Promise<void> {
  const name = cardLabel(trashed.card);
  takeSheet((await coreApi.restoreCard(project(), id, COLUMNS)) as Sheet);
  if (spotOf(id)) focusCard(id);
  const k = trashed.spots.length;
  announce(k ? `${name} restored, to the pile and ${k} ${k === 1 ? 'board' : 'boards'}.` : `${name} restored, to the pile.`);
}

// ---- opening and closing -------------------------------------------------------------------------

/** Opens the view on a board (the shown one, else the first), focusing a card when given. */
export async function openBoard(board?: string | null, card?: string | null): Promise<void> {
  const wasOpen = isBoardOpen();
  if (!wasOpen) view.back = document.activeElement as HTMLElement | null;
  view.built ??= build();
  document.body.classList.add('board-open');
  root().hidden = false;
  // Keys pressed while the boards load must not reach the text behind the view.
  if (!wasOpen) view.built.close.focus();
  view.fitted.clear();
  const sheet = (await coreApi.boards(project())) as Sheet;
  if (board) view.board = board;
  view.held = null;
  if (card) view.focused = card;
  view.sheet = sheet;
  for (const c of Object.values(sheet.cards)) for (const b of c.blocks) {
    if (b.kind === 'image') void pictureUrl(project(), b.hash);
    if (b.kind === 'gallery') for (const s of b.shots) void pictureUrl(project(), s.hash);
  }
  draw();
  if (view.focused && spotOf(view.focused)) focusCard(view.focused);
  else view.built.newCard.focus();
}

export function closeBoard(): boolean {
  if (!isBoardOpen()) return false;
  root().hidden = true;
  document.body.classList.remove('board-open');
  view.held = null;
  boardListeners.forEach((listener) => listener());
  const back = view.back;
  view.back = null;
  if (back?.isConnected) back.focus({ preventScroll: true });
  else document.getElementById('navToggle')?.focus();
  return true;
}

const boardListeners: (() => void)[] = [];
/** Hears the view close (the navigation list fetches the boards again). */
export function onBoardClosed(listener: () => void): void {
  boardListeners.push(listener);
}

export function toggleBoard(): void {
  if (isBoardOpen()) closeBoard();
  else void openBoard().catch(reportError);
}

/** Asks for a board's name, makes it and shows it. */
export async function newBoardFromNav(): Promise<void> {
  const name = await askText('Name this board', '', '', 'Create');
  if (name == null) return;
  const sheet = (await coreApi.newBoard(project(), name.trim())) as Sheet;
  await openBoard(sheet.boards.at(-1)?.id ?? null);
  announce(`New board, ${sheet.boards.at(-1)?.name || 'Board'}. Empty.`);
}

export function setUpBoard(): void {
  document.fonts?.ready.then(() => isBoardOpen() && refit()).catch(() => {});
  let resized: ReturnType<typeof setTimeout> | undefined;
  window.addEventListener('resize', () => {
    clearTimeout(resized);
    resized = setTimeout(() => isBoardOpen() && refit(), 250);
  });
}
