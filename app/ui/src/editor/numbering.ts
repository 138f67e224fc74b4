// List numbering display: each numbered item shows its number as `data-n`. After a change the
// numbers are redrawn from the first changed block on; the blocks before it keep theirs.
import type { Node } from 'prosemirror-model';
import { Plugin, PluginKey } from 'prosemirror-state';
import { Decoration, DecorationSet } from 'prosemirror-view';
import type { Item } from './schema';

interface Level {
  ordered: boolean;
  count: number;
}

/** Advances the counter stack by one block; the number an ordered item shows, else null. */
function step(stack: Level[], block: Node): number | null {
  const item = block.type.name === 'paragraph' ? (block.attrs.item as Item | null) : null;
  if (!item) {
    stack.length = 0;
    return null;
  }
  const depth = item.depth;
  stack.length = Math.min(stack.length, depth + 1);
  while (stack.length <= depth) stack.push({ ordered: item.ordered, count: 0 });
  const level = stack[depth]!;
  if (level.ordered !== item.ordered) {
    level.ordered = item.ordered;
    level.count = 0;
  }
  level.count++;
  return item.ordered ? level.count : null;
}

/** Decorations for the blocks from `fromPos` to the end, with the stack built from the blocks before. */
function numbersFrom(doc: Node, fromPos: number): Decoration[] {
  const stack: Level[] = [];
  const out: Decoration[] = [];
  doc.forEach((block, pos) => {
    const n = step(stack, block);
    if (n != null && pos + block.nodeSize > fromPos) {
      out.push(Decoration.node(pos, pos + block.nodeSize, { 'data-n': String(n) }));
    }
  });
  return out;
}

const key = new PluginKey<DecorationSet>('numbering');

export function listNumbering(): Plugin<DecorationSet> {
  return new Plugin<DecorationSet>({
    key,
    state: {
      init: (_, state) => DecorationSet.create(state.doc, numbersFrom(state.doc, 0)),
      apply(tr, set, before, after) {
        if (!tr.docChanged) return set;
        const start = before.doc.content.findDiffStart(after.doc.content);
        if (start == null) return set.map(tr.mapping, tr.doc);
        // Redraw from the block before the first difference: an edit at a block's edge (a split)
        // stretches that block's mapped decoration out of shape.
        const $start = after.doc.resolve(Math.min(start, after.doc.content.size));
        const index = Math.max(0, Math.min($start.index(0), after.doc.childCount - 1) - 1);
        const blockStart = $start.posAtIndex(index, 0);
        const kept = set.map(tr.mapping, tr.doc);
        const stale = kept.find(blockStart, after.doc.content.size).filter((d) => d.to > blockStart);
        return kept.remove(stale).add(after.doc, numbersFrom(after.doc, blockStart));
      },
    },
    props: {
      decorations: (state) => key.getState(state),
    },
  });
}
