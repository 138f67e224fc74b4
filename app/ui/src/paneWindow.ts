// The part of the open editor near the view: the blocks from one pane height above the editor
// box's scroll position to two pane heights below it. Spelling checks only these, and the find
// bar draws its highlights only here, so neither grows with the length of the tab.
import type { EditorView } from 'prosemirror-view';

export const pane = () => document.getElementById('page');

/** The blocks of the checking window: from one pane height above the view to two below it. */
export function checkingWindow(view: EditorView): { first: number; count: number } | null {
  const box = pane();
  const blocks = view.dom.children;
  if (!box || blocks.length === 0) return null;
  const height = box.clientHeight;
  const top = box.getBoundingClientRect().top;
  const start = top - height;
  const end = top + 2 * height;
  // Blocks stand in document order from top to bottom: find the first by halving.
  let lo = 0;
  let hi = blocks.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (blocks[mid]!.getBoundingClientRect().bottom >= start) hi = mid;
    else lo = mid + 1;
  }
  if (lo >= blocks.length || blocks[lo]!.getBoundingClientRect().top > end) return null;
  let last = lo;
  while (last + 1 < blocks.length && blocks[last + 1]!.getBoundingClientRect().top <= end) last++;
  // The DOM holds one element per top-level block.
  const count = Math.min(last, view.state.doc.childCount - 1) - lo + 1;
  return count > 0 ? { first: lo, count } : null;
}

/** The document range of the checking window (the whole document when there is no pane). */
export function windowRange(view: EditorView): { from: number; to: number } {
  const doc = view.state.doc;
  const blocks = checkingWindow(view);
  if (!blocks) return { from: 0, to: doc.content.size };
  let from = 0;
  for (let i = 0; i < blocks.first; i++) from += doc.child(i).nodeSize;
  let to = from;
  for (let i = blocks.first; i < blocks.first + blocks.count; i++) to += doc.child(i).nodeSize;
  return { from, to };
}
