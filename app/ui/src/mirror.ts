// The in-memory mirror of the open tab's text, kept in a CRDT document for the status bar.
// It is never saved, sent or hashed.
import * as crdt from 'loro-crdt/web';
import { LoroDoc, type LoroText } from 'loro-crdt/web';

// The package's type declarations leave out the loader that its web build exports.
const initCrdt = (crdt as unknown as { default: () => Promise<unknown> }).default;

let loading: Promise<void> | undefined;

/** Loads the CRDT library's WebAssembly module once; a failed load may be tried again. */
export function loadCrdt(): Promise<void> {
  loading ??= initCrdt().then(
    () => undefined,
    (e: unknown) => {
      loading = undefined;
      throw e;
    },
  );
  return loading;
}

export interface TextEdit {
  /** UTF-16 offset where old and new text first differ. */
  at: number;
  /** UTF-16 units of the old text to delete there. */
  remove: number;
  insert: string;
}

const isHigh = (unit: number) => unit >= 0xd800 && unit <= 0xdbff;
const isLow = (unit: number) => unit >= 0xdc00 && unit <= 0xdfff;

/** The single replacement that turns `before` into `after`, never splitting a surrogate pair. */
export function textEdit(before: string, after: string): TextEdit {
  const limit = Math.min(before.length, after.length);
  let prefix = 0;
  while (prefix < limit && before.charCodeAt(prefix) === after.charCodeAt(prefix)) prefix++;
  if (prefix > 0 && isHigh(before.charCodeAt(prefix - 1))) prefix--;
  let suffix = 0;
  while (
    suffix < limit - prefix &&
    before.charCodeAt(before.length - 1 - suffix) === after.charCodeAt(after.length - 1 - suffix)
  ) {
    suffix++;
  }
  if (suffix > 0 && isLow(before.charCodeAt(before.length - suffix))) suffix--;
  return {
    at: prefix,
    remove: before.length - prefix - suffix,
    insert: after.slice(prefix, after.length - suffix),
  };
}

const lineFeeds = (text: string) => text.split('\n').length - 1;

export class TextMirror {
  private readonly doc: LoroDoc;
  private readonly body: LoroText;
  private current: string;
  /** Lines of the mirrored text, kept up to date without rescanning it. */
  lines: number;

  private constructor(text: string) {
    this.doc = new LoroDoc();
    this.body = this.doc.getText('body');
    this.body.insert(0, text);
    this.doc.commit();
    this.current = text;
    this.lines = lineFeeds(text) + 1;
  }

  /** A mirror holding the tab's saved text. */
  static async create(text: string): Promise<TextMirror> {
    await loadCrdt();
    return new TextMirror(text);
  }

  get text(): string {
    return this.current;
  }

  /** Brings the mirror to the new text in one commit. */
  update(next: string): void {
    if (next === this.current) return;
    const edit = textEdit(this.current, next);
    if (edit.remove > 0) this.body.delete(edit.at, edit.remove);
    if (edit.insert) this.body.insert(edit.at, edit.insert);
    this.doc.commit();
    const removed = this.current.slice(edit.at, edit.at + edit.remove);
    this.lines += lineFeeds(edit.insert) - lineFeeds(removed);
    this.current = next;
  }

  /** Size in bytes of the mirror's exported snapshot. */
  snapshotBytes(): number {
    return this.doc.export({ mode: 'snapshot' }).byteLength;
  }
}
