// Spelling in the writing screen: the paragraphs near the view are sent to the core shortly after
// edits, scrolls and tab openings; what comes back is underlined, offered suggestions for and
// learnt into this book's dictionary. Passes are numbered and tied to the document they were
// asked for, and every edit empties the layer at once, so a mark is never drawn over changed text.
import type { Node } from 'prosemirror-model';
import { Plugin, PluginKey, TextSelection, type EditorState } from 'prosemirror-state';
import { Decoration, DecorationSet, type EditorView } from 'prosemirror-view';
import { coreApi } from './core';
import { el } from './dom';
import { tellMessage } from './dialogs';
import { serializeInline } from './editor/inline';
import { showNote } from './frame';
import { flatten, positionAt, unitOffset } from './offsets';
import { checkingWindow, pane } from './paneWindow';
import { openPopup } from './popup';
import { on, screen } from './screen';
import { showOverlay } from './verify';

export const AFTER_CHANGE_MS = 600;
export const AFTER_SCROLL_MS = 400;
export const AFTER_OPEN_MS = 200;

export interface SpellMark {
  from: number;
  to: number;
  word: string;
}

interface Misspelling {
  para: number;
  from: number;
  to: number;
  word: string;
}

interface SpellReply {
  available?: boolean;
  misspellings?: Misspelling[];
}

const key = new PluginKey<SpellMark[]>('spelling');

/** The spelling layer of an editor: set by a pass, emptied by any change of the document. */
export function spellLayer(): Plugin<SpellMark[]> {
  return new Plugin<SpellMark[]>({
    key,
    state: {
      init: () => [],
      apply(tr, marks) {
        const set = tr.getMeta(key) as SpellMark[] | undefined;
        if (set) return set;
        return tr.docChanged && marks.length ? [] : marks;
      },
    },
    props: {
      decorations(state) {
        const marks = key.getState(state);
        if (!marks?.length) return null;
        const { empty, head } = state.selection;
        const drawn = marks
          .filter((m) => !(empty && head >= m.from && head <= m.to))
          .map((m) => Decoration.inline(m.from, m.to, { class: 'misspelled', 'data-word': m.word }, m));
        return DecorationSet.create(state.doc, drawn);
      },
    },
  });
}

export function spellMarks(state: EditorState): SpellMark[] {
  return key.getState(state) ?? [];
}

/** The record text of a block as the core reads it (nothing to check in a page break). */
function blockText(block: Node): string {
  return block.isTextblock ? serializeInline(block) : '';
}

/** The misspellings of a reply as document ranges, `para` counted from the block `first`. */
export function marksOf(doc: Node, first: number, found: readonly Misspelling[]): SpellMark[] {
  const starts: number[] = [];
  doc.forEach((_block, offset) => starts.push(offset + 1));
  const out: SpellMark[] = [];
  for (const m of found) {
    const index = first + m.para;
    if (index < 0 || index >= doc.childCount) continue;
    const block = doc.child(index);
    if (!block.isTextblock) continue;
    const flat = flatten(block, starts[index]!);
    const from = positionAt(flat, unitOffset(flat.text, m.from));
    const to = positionAt(flat, unitOffset(flat.text, m.to));
    if (to > from) out.push({ from, to, word: m.word });
  }
  return out;
}

let timer: ReturnType<typeof setTimeout> | undefined;
let generation = 0;
let unavailableShown = false;

/** Restarts the one timer of the spelling passes. */
export function scheduleSpelling(ms: number): void {
  clearTimeout(timer);
  timer = setTimeout(() => void spellPass(), ms);
}

export async function spellPass(): Promise<void> {
  clearTimeout(timer);
  const s = screen();
  const editor = s?.editor();
  if (!s || !editor) return;
  const pass = ++generation;
  const view = editor.view;
  const doc = view.state.doc;
  const window_ = checkingWindow(view);
  if (!window_) return;
  const texts: string[] = [];
  for (let i = window_.first; i < window_.first + window_.count; i++) texts.push(blockText(doc.child(i)));
  try {
    const reply = (await coreApi.spelling(s.project, texts)) as SpellReply;
    if (pass !== generation || s.editor() !== editor || view.state.doc !== doc) return;
    const marks = marksOf(doc, window_.first, reply.misspellings ?? []);
    view.dispatch(view.state.tr.setMeta(key, marks).setMeta('addToHistory', false));
  } catch (e) {
    if (!unavailableShown) {
      unavailableShown = true;
      showNote(`Spell check unavailable: ${e instanceof Error ? e.message : String(e)}`);
    }
    if (pass === generation && s.editor() === editor && !view.isDestroyed) {
      view.dispatch(view.state.tr.setMeta(key, []).setMeta('addToHistory', false));
    }
  }
}

async function learn(word: string): Promise<void> {
  const s = screen();
  if (!s) return;
  const reply = (await coreApi.learnWord(s.project, word)) as { added?: boolean };
  showNote(
    reply.added
      ? `“${word}” added to this book’s dictionary · carried beside the text, not in it`
      : `“${word}” was already in this book’s dictionary`,
  );
  await spellPass();
}

function replaceWord(view: EditorView, mark: SpellMark, by: string): void {
  const tr = view.state.tr.insertText(by, mark.from, mark.to);
  tr.setSelection(TextSelection.create(tr.doc, mark.from + by.length)).scrollIntoView();
  view.dispatch(tr);
  view.focus();
}

/** The editor's context menu over a marked word: suggestions, then learning the word. */
async function offerSuggestions(view: EditorView, mark: SpellMark, x: number, y: number): Promise<void> {
  let suggestions: string[] = [];
  try {
    suggestions = ((await coreApi.suggestions(mark.word, 3)) as { suggestions?: string[] }).suggestions ?? [];
  } catch {
    // No suggestions is what a failure amounts to here.
  }
  const items = suggestions.length
    ? suggestions.map((word) => ({ label: word, action: () => replaceWord(view, mark, word) }))
    : [{ label: 'No suggestions', disabled: true, reason: 'Nothing close enough to offer — which often means you meant it' }];
  openPopup(
    x,
    y,
    [
      ...items,
      null,
      { label: `Add “${mark.word}” to this book’s dictionary`, action: () => void learn(mark.word).catch(showFailure) },
    ],
    'Spelling',
  );
}

const showFailure = (e: unknown) => showNote(String(e instanceof Error ? e.message : e));

function onContextMenu(event: MouseEvent): void {
  const view = screen()?.editor()?.view;
  if (!view) return;
  const at = view.posAtCoords({ left: event.clientX, top: event.clientY });
  if (!at) return;
  const mark = spellMarks(view.state).find((m) => at.pos >= m.from && at.pos <= m.to);
  if (!mark) return;
  event.preventDefault();
  // The editor's general menu is not for a marked word.
  event.stopPropagation();
  void offerSuggestions(view, mark, event.clientX, event.clientY);
}

/** The diagnostic report: the caret's paragraph checked alone, and what the page drew. */
export async function spellReport(): Promise<void> {
  const s = screen();
  const view = s?.editor()?.view;
  if (!s || !view) {
    await tellMessage('Nothing open', 'Open a document first.');
    return;
  }
  const doc = view.state.doc;
  const index = Math.min(doc.resolve(view.state.selection.from).index(0), doc.childCount - 1);
  const block = doc.child(Math.max(0, index));
  const plain = flatten(block, 0).text;
  let reply: SpellReply | null = null;
  let failure: string | null = null;
  try {
    reply = (await coreApi.spelling(s.project, [blockText(block)])) as SpellReply;
  } catch (e) {
    failure = e instanceof Error ? e.message : String(e);
  }
  const words = reply?.misspellings?.map((m) => m.word) ?? [];
  const checker =
    reply == null
      ? '✗ the request did not complete'
      : reply.available
        ? '✓ a checker exists on this build'
        : '✗ NO CHECKER on this build — macOS only so far';
  const box = pane();
  const window_ = checkingWindow(view);
  const verdict =
    words.length > 0
      ? 'The checker is working. If nothing is underlined, the fault is in the drawing.'
      : reply
        ? 'The checker ran and found nothing wrong with this paragraph. Put a typo in it and ask again.'
        : 'The checker did not answer. That is the fault, not the drawing.';
  showOverlay(
    el('h2', {}, 'What the spell checker said'),
    el('blockquote', {}, plain.slice(0, 70) || '(empty paragraph)'),
    el(
      'ul',
      {},
      el('li', {}, checker),
      el('li', {}, `paragraph ${index + 1} of ${doc.childCount}`),
      el('li', {}, `it found: ${failure != null ? `the request failed: ${failure}` : words.join(', ') || '(nothing)'}`),
      el('li', {}, `drawn on screen right now: ${view.dom.querySelectorAll('.misspelled').length}`),
      el(
        'li',
        {},
        `the window it checks while you type: ${window_?.count ?? 0} blocks, pane ${box?.clientHeight ?? 0}px tall, scrolled ${Math.round(box?.scrollTop ?? 0)}px`,
      ),
    ),
    el('p', {}, verdict),
  );
}

/** Wires the passes to the writing screen's moments and the editor box's scrolling. */
export function setUpSpelling(): void {
  on('change', () => scheduleSpelling(AFTER_CHANGE_MS));
  on('tab', () => scheduleSpelling(AFTER_OPEN_MS));
  pane()?.addEventListener('scroll', () => scheduleSpelling(AFTER_SCROLL_MS), { passive: true });
  document.getElementById('editor')?.addEventListener('contextmenu', onContextMenu);
}
