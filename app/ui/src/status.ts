// The status bar of the writing screen: words, paragraphs, the size of the in-memory mirror's
// op log and whether the page matches its last save, or the counts of the selection.
import { wordCount as whiteWords } from './editor/editor';
import { TextMirror } from './mirror';
import type { EditorView } from 'prosemirror-view';

export const OP_LOG_DELAY_MS = 2_000;

let segmenter: Intl.Segmenter | undefined;

/** Characters as a reader counts them: grapheme clusters. */
export function graphemes(text: string): number {
  segmenter ??= new Intl.Segmenter(undefined, { granularity: 'grapheme' });
  let n = 0;
  for (const _ of segmenter.segment(text)) n++;
  return n;
}

const grouped = (n: number) => n.toLocaleString();

export interface StatusFacts {
  words: number;
  paragraphs: number;
  /** KiB of the op log, or null before it was measured. */
  opLogKb: number | null;
  dirty: boolean;
  selection?: { words: number; characters: number };
  /** The word-goal text, when the open manuscript has one. */
  goal?: string;
}

/** The status line: "{n} words · {p} paragraphs · op log {kb} KB · matches checkpoint". */
export function statusText(facts: StatusFacts): string {
  const parts: string[] = [];
  if (facts.selection) {
    parts.push(`${grouped(facts.selection.words)} of ${grouped(facts.words)} words`);
    parts.push(`${grouped(facts.selection.characters)} characters with spaces`);
  } else {
    parts.push(`${grouped(facts.words)} words`);
  }
  parts.push(`${grouped(facts.paragraphs)} paragraphs`);
  if (facts.opLogKb != null) {
    parts.push(`op log ${facts.opLogKb.toLocaleString(undefined, { minimumFractionDigits: 1, maximumFractionDigits: 1 })} KB`);
  }
  parts.push(facts.dirty ? 'uncommitted changes' : 'matches checkpoint');
  if (facts.goal) parts.push(facts.goal);
  return parts.join(' · ');
}

export class StatusBar {
  private mirror: TextMirror | undefined;
  private words = 0;
  private wordsOf = '';
  private opLogKb: number | null = null;
  private opLogTimer: ReturnType<typeof setTimeout> | undefined;
  private frame = 0;
  /** The goal text of the open manuscript, set by the word progress. */
  goal = '';

  constructor(
    private readonly node: HTMLElement,
    private readonly dirty: () => boolean,
    private readonly view: () => EditorView | undefined,
  ) {
    document.addEventListener('selectionchange', () => this.soon());
  }

  /** A new mirror from the tab's saved text (on every tab switch). */
  async mirrorTab(saved: string, current: string): Promise<void> {
    const mirror = await TextMirror.create(saved);
    mirror.update(current);
    this.mirror = mirror;
    this.opLogKb = null;
    this.draw();
  }

  /** The open tab's text after a change. */
  update(text: string): void {
    this.mirror?.update(text);
    this.draw();
  }

  /** Redraws in the next animation frame (selection changes). */
  soon(): void {
    if (this.frame) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.draw();
    });
  }

  private selection(): StatusFacts['selection'] {
    const view = this.view();
    if (!view || !view.hasFocus()) return undefined;
    const { from, to, empty } = view.state.selection;
    if (empty) return undefined;
    const text = view.state.doc.textBetween(from, to, '\n', ' ');
    if (!text) return undefined;
    return { words: whiteWords(text), characters: graphemes(text) };
  }

  draw(remeasure = true): void {
    const mirror = this.mirror;
    if (!mirror) {
      this.node.textContent = this.dirty() ? 'uncommitted changes' : 'matches checkpoint';
      return;
    }
    if (mirror.text !== this.wordsOf) {
      this.wordsOf = mirror.text;
      this.words = whiteWords(mirror.text);
    }
    const text = statusText({
      words: this.words,
      paragraphs: mirror.lines,
      opLogKb: this.opLogKb,
      dirty: this.dirty(),
      selection: this.selection(),
      goal: this.goal || undefined,
    });
    this.node.replaceChildren(
      ...text.split(' · ').flatMap((part, k) => {
        const span = document.createElement('span');
        span.textContent = part;
        if (part.startsWith('op log ')) span.title = 'The op log is a disposable cache of this session’s edits, not the record.';
        return k ? [' · ', span] : [span];
      }),
    );
    if (!remeasure) return;
    clearTimeout(this.opLogTimer);
    this.opLogTimer = setTimeout(() => {
      if (this.mirror !== mirror) return;
      this.opLogKb = mirror.snapshotBytes() / 1024;
      this.draw(false);
    }, OP_LOG_DELAY_MS);
  }
}
