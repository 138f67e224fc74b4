// The editor factory: one editor per open tab, built from paragraph records, reporting its
// records 150 ms after the last change of the document.
import { dropCursor } from 'prosemirror-dropcursor';
import { history } from 'prosemirror-history';
import type { Node } from 'prosemirror-model';
import { EditorState, TextSelection, type Transaction } from 'prosemirror-state';
import { EditorView } from 'prosemirror-view';
import { citations } from './citations';
import { figures, type AskFor } from './figures';
import { dashRule, defaultKeys, editorKeys } from './keys';
import { selectedBlocks } from './lists';
import { footnotes } from './notes';
import { listNumbering } from './numbering';
import { docToRecords, recordsToDoc, textToRecords, type ParaInput } from './records';
import type { Item } from './schema';
import { selectionToolbar } from './toolbar';
import { findKeys, findLayer } from '../find';
import { spellLayer } from '../spelling';
import { commentLayer } from '../comments';
import { habitLayer } from '../habits';
import { looksLayer } from '../looks';

export const CHANGE_DELAY_MS = 150;

export interface EditorOptions {
  mount: HTMLElement;
  records: readonly ParaInput[];
  /** Called with the records 150 ms after the last change of the document. */
  onChange: (records: ParaInput[]) => void;
  project: () => string;
  /** Asks for a picture's description (title, detail, value, button); the page's text dialog when unset. */
  askDescription?: AskFor;
  /** Asks for a picture's caption, in the same form. */
  askCaption?: AskFor;
  /** A state kept from an earlier visit to the same saved text: undo history and selection survive. */
  state?: EditorState;
}

export interface HeadingEntry {
  level: number;
  text: string;
  pos: number;
}

export interface Section {
  level: number;
  text: string;
  /** Index of the heading's block. */
  from: number;
  /** Index of the next heading of the same or a higher level, or the number of blocks. */
  to: number;
  words: number;
}

export interface EditorHandle {
  readonly view: EditorView;
  readonly state: EditorState;
  readonly paragraphs: ParaInput[];
  readonly headings: HeadingEntry[];
  readonly sections: Section[];
  scrollTo(pos: number): void;
  scrollToBlock(index: number): void;
  setText(text: string): void;
  /** Sends a change still waiting for its 150 ms at once; true when there was one. */
  flush(): boolean;
  destroy(): void;
}

/** Words separated by white space, counted without splitting the text (a tab can hold a novel). */
export const wordCount = (text: string): number => {
  let n = 0;
  let inWord = false;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    // The white space of the text's own lines and paragraphs, and the wider Unicode blanks.
    const blank = c === 32 || (c >= 9 && c <= 13) || c === 0xa0 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a) ||
      c === 0x2028 || c === 0x2029 || c === 0x202f || c === 0x205f || c === 0x3000 || c === 0xfeff;
    if (blank) inWord = false;
    else if (!inWord) {
      inWord = true;
      n++;
    }
  }
  return n;
};

/** What the editor's plugins need of the page: the project, and the picture dialogs. */
export type StateOptions = Pick<EditorOptions, 'project' | 'askDescription' | 'askCaption'>;

export function createState(records: readonly ParaInput[], options: StateOptions = { project: () => '' }): EditorState {
  return EditorState.create({
    doc: recordsToDoc(records),
    plugins: [
      findKeys(),
      citations(options.project),
      editorKeys(),
      dashRule(),
      defaultKeys(),
      history({ depth: 100, newGroupDelay: 500 }),
      dropCursor(),
      listNumbering(),
      footnotes(),
      figures(options),
      selectionToolbar(),
      spellLayer(),
      findLayer(),
      commentLayer(),
      habitLayer(),
      looksLayer(),
    ],
  });
}

export function createEditor(options: EditorOptions): EditorHandle {
  const cache = new WeakMap<Node, ParaInput[]>();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const records = () => docToRecords(view.state.doc, cache);
  const report = () => {
    timer = undefined;
    options.onChange(records());
  };
  const view: EditorView = new EditorView(
    { mount: options.mount },
    {
      state: options.state ?? createState(options.records, options),
      attributes: { spellcheck: 'false' },
      dispatchTransaction(tr: Transaction) {
        view.updateState(view.state.apply(tr));
        if (!tr.docChanged) return;
        clearTimeout(timer);
        timer = setTimeout(report, CHANGE_DELAY_MS);
      },
    },
  );

  const blockStart = (index: number) => {
    const doc = view.state.doc;
    const at = Math.max(0, Math.min(index, doc.childCount - 1));
    return doc.resolve(0).posAtIndex(at, 0);
  };
  const scrollTo = (pos: number) => {
    const dom = view.nodeDOM(pos);
    if (dom instanceof HTMLElement) dom.scrollIntoView({ behavior: 'smooth', block: 'start' });
  };

  return {
    view,
    get state() {
      return view.state;
    },
    get paragraphs() {
      return records();
    },
    get headings() {
      const out: HeadingEntry[] = [];
      view.state.doc.forEach((block, pos) => {
        if (block.type.name === 'heading' && block.textContent.trim()) {
          out.push({ level: block.attrs.level as number, text: block.textContent, pos });
        }
      });
      return out;
    },
    get sections() {
      const doc = view.state.doc;
      const words: number[] = [];
      const heads: { level: number; text: string; index: number }[] = [];
      doc.forEach((block, _pos, index) => {
        words.push(wordCount(block.textContent));
        if (block.type.name === 'heading' && block.textContent.trim()) {
          heads.push({ level: block.attrs.level as number, text: block.textContent, index });
        }
      });
      return heads.map((head, k) => {
        const next = heads.slice(k + 1).find((h) => h.level <= head.level);
        const to = next ? next.index : doc.childCount;
        let sum = 0;
        for (let i = head.index; i < to; i++) sum += words[i]!;
        return { level: head.level, text: head.text, from: head.index, to, words: sum };
      });
    },
    scrollTo,
    scrollToBlock: (index) => scrollTo(blockStart(index)),
    setText(text) {
      const doc = recordsToDoc(textToRecords(text));
      view.dispatch(view.state.tr.replaceWith(0, view.state.doc.content.size, doc.content));
    },
    flush() {
      if (timer === undefined) return false;
      clearTimeout(timer);
      report();
      return true;
    },
    destroy() {
      clearTimeout(timer);
      view.destroy();
    },
  };
}

// ---- caret queries ---------------------------------------------------------------------------

/** The block of the caret: where the selection starts (a block's own start counts for that block). */
export function caretParagraph(state: EditorState): number {
  const $from = state.doc.resolve(state.selection.from);
  return Math.min($from.index(0), state.doc.childCount - 1);
}

/** Indices of every block the selection touches, at least the caret's. */
export function selectedParagraphs(state: EditorState): number[] {
  return selectedBlocks(state).map((b) => b.index);
}

/** The heading level at the caret, 0 outside headings. */
export function headingLevelAt(state: EditorState): number {
  const block = state.doc.child(caretParagraph(state));
  return block.type.name === 'heading' ? (block.attrs.level as number) : 0;
}

/** The list item of the first selected block, or null. */
export function listItemAt(state: EditorState): Item | null {
  const first = selectedBlocks(state)[0]?.node;
  return first?.type.name === 'paragraph' ? ((first.attrs.item as Item | null) ?? null) : null;
}

/** Citation keys used in the document, sorted. */
export function citationKeys(state: EditorState): string[] {
  const keys = new Set<string>();
  state.doc.descendants((node) => {
    if (node.type.name === 'citation') keys.add(node.attrs.key as string);
  });
  return [...keys].sort();
}

/** Puts the caret at the end of the document and focuses the editor. */
export function focusAtEnd(view: EditorView): void {
  const end = TextSelection.atEnd(view.state.doc);
  view.dispatch(view.state.tr.setSelection(end));
  view.focus();
}
