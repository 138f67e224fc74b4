// Places inside a paragraph by offsets into its flattened text, and the flattened text the find
// bar searches. Both descend into notes and read a line break as one unit "\n"; for offsets,
// citations and figures count for nothing, for finding they read as U+FFFC so that a match never
// runs across them.
import type { Node } from 'prosemirror-model';

export const OBJECT = '\uFFFC';

export interface FlatText {
  /** The flattened text, in UTF-16 code units. */
  text: string;
  /** Runs of units at consecutive document positions: the run's first offset and its position. */
  runs: { at: number; pos: number }[];
  /** The position just after the last unit (the block's content start when there is none). */
  end: number;
}

/** The flattened text of a text block whose content starts at `start`. */
export function flatten(block: Node, start: number, leaves: 'skip' | 'object' = 'skip'): FlatText {
  let text = '';
  const runs: { at: number; pos: number }[] = [];
  let end = start;
  const add = (unit: string, here: number, size: number) => {
    // A unit that follows on from the run before it needs no run of its own.
    if (runs.length === 0 || end !== here) runs.push({ at: text.length, pos: here });
    text += unit;
    end = here + size;
  };
  block.descendants((node, at) => {
    const here = start + at;
    if (node.isText) {
      add(node.text!, here, node.text!.length);
      return false;
    }
    if (node.type.name === 'hard_break') {
      add('\n', here, 1);
      return false;
    }
    if (node.isLeaf) {
      if (leaves === 'object') {
        // An object is one unit but may span more positions: the next unit starts a new run.
        runs.push({ at: text.length, pos: here });
        text += OBJECT;
        end = here + node.nodeSize;
        runs.push({ at: text.length, pos: end });
      }
      return false;
    }
    return true;
  });
  return { text, runs, end };
}

/** The document position of offset k (clamped into 0..length). */
export function positionAt(flat: FlatText, k: number): number {
  const at = Math.max(0, Math.min(Math.floor(k), flat.text.length));
  if (at === flat.text.length) return flat.end;
  let lo = 0;
  let hi = flat.runs.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (flat.runs[mid]!.at <= at) lo = mid;
    else hi = mid - 1;
  }
  const run = flat.runs[lo]!;
  return run.pos + (at - run.at);
}

/** The UTF-16 offset of the `n`-th code point of the text (its length when there are fewer). */
export function unitOffset(text: string, n: number): number {
  let unit = 0;
  for (let count = 0; count < n && unit < text.length; count++) {
    const c = text.charCodeAt(unit);
    unit += c >= 0xd800 && c <= 0xdbff && unit + 1 < text.length ? 2 : 1;
  }
  return unit;
}

/** The start position of the content of the document's block `index`, and the block. */
export function blockAt(doc: Node, index: number): { node: Node; start: number } | null {
  if (index < 0 || index >= doc.childCount) return null;
  let pos = 0;
  for (let i = 0; i < index; i++) pos += doc.child(i).nodeSize;
  return { node: doc.child(index), start: pos + 1 };
}

/**
 * The document range of a span of a block given in code points of its flattened text (as the
 * core counts), or null when the range is empty or the block is not there.
 */
export function spanRange(doc: Node, index: number, from: number, to: number): { from: number; to: number } | null {
  const block = blockAt(doc, index);
  if (!block || !block.node.isTextblock) return null;
  const flat = flatten(block.node, block.start);
  const a = positionAt(flat, unitOffset(flat.text, from));
  const b = positionAt(flat, unitOffset(flat.text, to));
  return b > a ? { from: a, to: b } : null;
}
