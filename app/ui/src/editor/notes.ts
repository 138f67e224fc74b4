// Footnotes: the command that makes one, Backspace at a note's start, the numbers, and the note
// texts laid out in the margin beside their reference or, without room, stacked below their
// paragraph. Layout is measured and written in one animation frame.
import { Fragment, type Node } from 'prosemirror-model';
import { Plugin, PluginKey, TextSelection, type Command, type EditorState } from 'prosemirror-state';
import { Decoration, DecorationSet, type EditorView, type NodeView, type ViewMutationRecord } from 'prosemirror-view';
import { schema } from './schema';

/** Whether a position lies inside a note. */
function inNote(state: EditorState, pos: number): boolean {
  const $pos = state.doc.resolve(pos);
  for (let d = $pos.depth; d > 0; d--) if ($pos.node(d).type === schema.nodes.footnote) return true;
  return false;
}

/** Wraps the selected inline content (possibly nothing) into a new note; the caret goes to its end. */
export const insertFootnote: Command = (state, dispatch) => {
  const { $from, $to } = state.selection;
  if (!$from.parent.isTextblock || !$from.sameParent($to) || inNote(state, $from.pos)) return false;
  const content = state.doc.slice($from.pos, $to.pos).content;
  let nested = false;
  content.descendants((node) => {
    if (node.type === schema.nodes.footnote) nested = true;
    return !nested;
  });
  if (nested) return false;
  let note: Node;
  try {
    note = schema.nodes.footnote!.createChecked(null, content);
  } catch {
    return false;
  }
  if (!$from.parent.canReplace($from.index(), $to.index(), Fragment.from(note))) return false;
  if (dispatch) {
    const tr = state.tr.replaceWith($from.pos, $to.pos, note);
    tr.setSelection(TextSelection.create(tr.doc, $from.pos + 1 + note.content.size));
    dispatch(tr.scrollIntoView());
  }
  return true;
};

/** Backspace at the very start of a note, with nothing selected, deletes the whole note. */
export const deleteNoteAtStart: Command = (state, dispatch) => {
  const { $from, empty } = state.selection;
  if (!empty || $from.parent.type !== schema.nodes.footnote || $from.parentOffset !== 0) return false;
  dispatch?.(state.tr.delete($from.before(), $from.after()).scrollIntoView());
  return true;
};

// ---- numbers ---------------------------------------------------------------------------------

/** Offsets of the notes inside each top-level block, kept by node so that a change re-reads only its blocks. */
const notesOf = new WeakMap<Node, number[]>();

function blockNotes(block: Node): number[] {
  let found = notesOf.get(block);
  if (!found) {
    const offsets: number[] = [];
    block.descendants((node, pos) => {
      if (node.type === schema.nodes.footnote) offsets.push(pos);
      return node.type !== schema.nodes.footnote && !node.isLeaf;
    });
    found = offsets;
    notesOf.set(block, found);
  }
  return found;
}

/** The note numbers as decorations: `data-n` and `--n` with the number in quotes. */
export function noteNumbers(doc: Node): DecorationSet {
  const decorations: Decoration[] = [];
  let n = 0;
  doc.forEach((block, blockPos) => {
    for (const offset of blockNotes(block)) {
      const pos = blockPos + 1 + offset;
      const size = doc.nodeAt(pos)!.nodeSize;
      n++;
      decorations.push(Decoration.node(pos, pos + size, { 'data-n': String(n), style: `--n: "${n}"` }));
    }
  });
  return DecorationSet.create(doc, decorations);
}

// ---- layout ----------------------------------------------------------------------------------

/** Bottom paddings of the blocks whose notes stand below them, by block position. */
type Paddings = ReadonlyMap<number, number>;

interface NotesState {
  numbers: DecorationSet;
  paddings: Paddings;
  padding: DecorationSet;
}

const notesKey = new PluginKey<NotesState>('notes');

function paddingSet(doc: Node, paddings: Paddings): DecorationSet {
  const decorations: Decoration[] = [];
  for (const [pos, px] of paddings) {
    const block = doc.nodeAt(pos);
    if (block) decorations.push(Decoration.node(pos, pos + block.nodeSize, { style: `padding-bottom: ${px}px`, class: 'notes-below' }));
  }
  return DecorationSet.create(doc, decorations);
}

const samePaddings = (a: Paddings, b: Paddings) =>
  a.size === b.size && [...a].every(([pos, px]) => Math.abs((b.get(pos) ?? -1) - px) < 0.5);

/** The geometry of note placement, in multiples of the root font size. */
export const NOTE_GAP = 1.2;
export const NOTE_EDGE = 0.5;
export const NOTE_MIN = 7;
export const NOTE_MAX = 15;
export const NOTE_SPACE = 0.35;

/** Where the notes go: the margin with the column's width, or below the paragraphs. */
export function noteColumn(room: number, rootSize: number): { margin: true; width: number } | { margin: false } {
  const free = room - (NOTE_GAP + NOTE_EDGE) * rootSize;
  return free >= NOTE_MIN * rootSize ? { margin: true, width: Math.min(free, NOTE_MAX * rootSize) } : { margin: false };
}

function layout(view: EditorView): void {
  const editor = view.dom as HTMLElement;
  const texts = [...editor.querySelectorAll<HTMLElement>('.footnote > .fn-text')];
  const pane = editor.parentElement;
  if (!pane) return;
  const s = parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;
  const rtl = getComputedStyle(editor).direction === 'rtl';
  const box = editor.getBoundingClientRect();
  const paneBox = pane.getBoundingClientRect();
  const room = rtl ? box.left - paneBox.left : paneBox.left + pane.clientWidth - box.right;
  const column = noteColumn(room, s);
  const gap = NOTE_GAP * s;
  const space = NOTE_SPACE * s;
  const current = notesKey.getState(view.state)!.paddings;

  // Widths first, then every height in one read, then the places.
  const width = column.margin ? column.width : editor.clientWidth;
  for (const text of texts) {
    setStyle(text, 'width', `${width}px`);
  }
  const heights = texts.map((text) => text.getBoundingClientRect().height);
  const places: { top: number; left: number }[] = [];
  const paddings = new Map<number, number>();
  if (column.margin) {
    let bottom = -Infinity;
    texts.forEach((text, i) => {
      const line = text.parentElement!.getClientRects()[0] ?? text.parentElement!.getBoundingClientRect();
      const top = Math.max(line.top - box.top, bottom + space);
      places.push({ top, left: rtl ? -gap - width : box.width + gap });
      bottom = top + heights[i]!;
    });
  } else {
    let block: Element | null = null;
    let blockPos = -1;
    let below = 0;
    texts.forEach((text, i) => {
      const owner = topBlock(editor, text);
      if (owner !== block) {
        block = owner;
        blockPos = owner ? view.posAtDOM(owner, 0) - 1 : -1;
        const rect = owner?.getBoundingClientRect();
        // The block's own bottom: its box without the padding this layout gave it before.
        below = rect ? rect.bottom - box.top - (current.get(blockPos) ?? 0) + space : 0;
      }
      places.push({ top: below, left: 0 });
      below += heights[i]! + space;
      paddings.set(blockPos, (paddings.get(blockPos) ?? space) + heights[i]! + space);
    });
  }
  texts.forEach((text, i) => {
    setStyle(text, 'top', `${places[i]!.top}px`);
    setStyle(text, 'left', `${places[i]!.left}px`);
  });
  if (!samePaddings(current, paddings)) view.dispatch(view.state.tr.setMeta(notesKey, paddings));
}

/** Writes a style only when it changes: a write, even of the same value, costs the page a new layout. */
function setStyle(element: HTMLElement, name: 'top' | 'left' | 'width', value: string): void {
  if (element.style[name] !== value) element.style[name] = value;
}

function topBlock(editor: HTMLElement, inner: Element): Element | null {
  let at: Element | null = inner;
  while (at && at.parentElement !== editor) at = at.parentElement;
  return at;
}

/** The node view of a note: the reference (numbered by its decoration) holding the note's text. */
class NoteView implements NodeView {
  dom: HTMLElement;
  contentDOM: HTMLElement;
  constructor() {
    this.dom = document.createElement('span');
    this.dom.className = 'footnote';
    this.contentDOM = document.createElement('span');
    this.contentDOM.className = 'fn-text';
    this.dom.append(this.contentDOM);
  }
  // Placement writes styles on both elements; only the text's own changes are the author's.
  ignoreMutation(mutation: ViewMutationRecord): boolean {
    return mutation.type === 'attributes';
  }
}

/** When the caret sits in an empty note, the browser's caret goes into the note's text so typing lands there. */
function caretIntoEmptyNote(view: EditorView): void {
  const { selection } = view.state;
  const $head = selection.$head;
  if (!selection.empty || $head.parent.type !== schema.nodes.footnote || $head.parent.content.size > 0) return;
  if (!view.hasFocus()) return;
  const dom = view.nodeDOM($head.before());
  const text = dom instanceof HTMLElement ? dom.querySelector('.fn-text') : null;
  const domSelection = document.getSelection();
  if (!text || !domSelection || (domSelection.anchorNode === text && domSelection.anchorOffset === 0)) return;
  domSelection.collapse(text, 0);
}

/** Notes: numbers, node views and layout. */
export function footnotes(): Plugin<NotesState> {
  return new Plugin<NotesState>({
    key: notesKey,
    state: {
      init: (_, state) => ({ numbers: noteNumbers(state.doc), paddings: new Map(), padding: DecorationSet.empty }),
      apply(tr, value, _before, after) {
        const paddings = tr.getMeta(notesKey) as Paddings | undefined;
        if (!tr.docChanged && !paddings) return value;
        const next = paddings ?? mapPaddings(value.paddings, tr.mapping.map.bind(tr.mapping));
        return {
          numbers: tr.docChanged ? noteNumbers(after.doc) : value.numbers,
          paddings: next,
          padding: paddingSet(after.doc, next),
        };
      },
    },
    props: {
      decorations(state) {
        const value = notesKey.getState(state)!;
        return value.paddings.size ? value.numbers.add(state.doc, value.padding.find()) : value.numbers;
      },
      nodeViews: { footnote: () => new NoteView() },
      handleDOMEvents: {
        // Where the browser cannot hold a caret in an empty note, what is typed still goes into it.
        beforeinput(view, event) {
          const input = event as InputEvent;
          const { selection } = view.state;
          if (input.inputType !== 'insertText' || !input.data || !selection.empty) return false;
          if (selection.$head.parent.type !== schema.nodes.footnote || selection.$head.parent.content.size) return false;
          input.preventDefault();
          view.dispatch(view.state.tr.insertText(input.data));
          return true;
        },
      },
    },
    view(view) {
      let frame = 0;
      const schedule = () => {
        if (frame) return;
        frame = requestAnimationFrame(() => {
          frame = 0;
          if (!view.isDestroyed) layout(view);
        });
      };
      const resized = new ResizeObserver(schedule);
      resized.observe(view.dom);
      if (view.dom.parentElement) resized.observe(view.dom.parentElement);
      window.addEventListener('resize', schedule);
      const fonts = document.fonts;
      fonts?.addEventListener('loadingdone', schedule);
      void fonts?.ready.then(schedule);
      schedule();
      return {
        update(view, before) {
          const padded = notesKey.getState(view.state)!.paddings !== notesKey.getState(before)!.paddings;
          if (view.state.doc !== before.doc || padded) schedule();
          caretIntoEmptyNote(view);
        },
        destroy() {
          cancelAnimationFrame(frame);
          resized.disconnect();
          window.removeEventListener('resize', schedule);
          fonts?.removeEventListener('loadingdone', schedule);
        },
      };
    },
  });
}

function mapPaddings(paddings: Paddings, map: (pos: number) => number): Paddings {
  if (!paddings.size) return paddings;
  const out = new Map<number, number>();
  for (const [pos, px] of paddings) out.set(map(pos), px);
  return out;
}
