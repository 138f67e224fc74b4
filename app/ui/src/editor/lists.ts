// List commands. A list item is a paragraph with an `item` attribute (ordered, depth); there are
// no list nodes, so every command here rewrites attributes of top-level paragraphs.
import type { Node } from 'prosemirror-model';
import type { Command, EditorState, Transaction } from 'prosemirror-state';
import type { Item } from './schema';

interface Block {
  node: Node;
  pos: number;
  index: number;
}

/** The top-level blocks the selection touches. */
export function selectedBlocks(state: EditorState): Block[] {
  const { from, to } = state.selection;
  const doc = state.doc;
  const $from = doc.resolve(from);
  const $to = doc.resolve(to);
  // A position between blocks (a selected page break) belongs to the block after it at the start
  // and to the block before it at the end; a selection ending at a block's start does not touch it.
  const first = Math.min($from.index(0), doc.childCount - 1);
  let last = $to.depth === 0 ? $to.index(0) - 1 : $to.index(0);
  if (to > from && $to.depth >= 1 && $to.parentOffset === 0) last--;
  last = Math.max(first, Math.min(last, doc.childCount - 1));
  const out: Block[] = [];
  doc.forEach((node, pos, index) => {
    if (index >= first && index <= last) out.push({ node, pos, index });
  });
  return out;
}

const itemOf = (node: Node): Item | null => (node.type.name === 'paragraph' ? (node.attrs.item as Item | null) : null);

function setItem(tr: Transaction, block: Block, item: Item | null): void {
  tr.setNodeMarkup(block.pos, undefined, { ...block.node.attrs, item });
}

/** Bullet or numbered list toggle on the selected body paragraphs. */
export function toggleList(ordered: boolean): Command {
  return (state, dispatch) => {
    const paragraphs = selectedBlocks(state).filter((b) => b.node.type.name === 'paragraph');
    if (!paragraphs.length) return false;
    if (dispatch) {
      const allThisKind = paragraphs.every((b) => itemOf(b.node)?.ordered === ordered);
      const tr = state.tr;
      for (const block of paragraphs) {
        const item = itemOf(block.node);
        setItem(tr, block, allThisKind ? null : { ordered, depth: item?.depth ?? 0 });
      }
      dispatch(tr.scrollIntoView());
    }
    return true;
  };
}

/** The selected items, plus the deeper items that directly follow the last one. */
function itemGroup(state: EditorState): Block[] {
  const selected = selectedBlocks(state).filter((b) => itemOf(b.node));
  if (!selected.length) return [];
  const last = selected[selected.length - 1]!;
  const lastDepth = itemOf(last.node)!.depth;
  const group = [...selected];
  let pos = last.pos + last.node.nodeSize;
  for (let index = last.index + 1; index < state.doc.childCount; index++) {
    const node = state.doc.child(index);
    const item = itemOf(node);
    if (!item || item.depth <= lastDepth) break;
    group.push({ node, pos, index });
    pos += node.nodeSize;
  }
  return group;
}

/** Tab: the group goes one level deeper when the item above allows it; consumed whenever an item is selected. */
export const indentItems: Command = (state, dispatch) => {
  const group = itemGroup(state);
  if (!group.length) return false;
  const first = group[0]!;
  const above = first.index > 0 ? itemOf(state.doc.child(first.index - 1)) : null;
  const limit = above ? above.depth + 1 : 0;
  if (itemOf(first.node)!.depth + 1 > limit) return true;
  if (dispatch) {
    const tr = state.tr;
    for (const block of group) {
      const item = itemOf(block.node)!;
      setItem(tr, block, { ordered: item.ordered, depth: item.depth + 1 });
    }
    dispatch(tr);
  }
  return true;
};

/** Shift-Tab: the group goes one level shallower; an item at depth 0 becomes a body paragraph. */
export const outdentItems: Command = (state, dispatch) => {
  const group = itemGroup(state);
  if (!group.length) return false;
  if (dispatch) {
    const tr = state.tr;
    for (const block of group) {
      const item = itemOf(block.node)!;
      setItem(tr, block, item.depth === 0 ? null : { ordered: item.ordered, depth: item.depth - 1 });
    }
    dispatch(tr);
  }
  return true;
};

/** Enter in a list item: an empty item steps out one level; otherwise the item splits into two items. */
export const listEnter: Command = (state, dispatch) => {
  const { $from, $to } = state.selection;
  if ($from.depth !== 1 || $from.parent !== $to.parent) return false;
  const item = itemOf($from.parent);
  if (!item) return false;
  if (dispatch) {
    const tr = state.tr;
    if ($from.parent.content.size === 0) {
      tr.setNodeMarkup($from.before(1), undefined, {
        ...$from.parent.attrs,
        item: item.depth === 0 ? null : { ordered: item.ordered, depth: item.depth - 1 },
      });
    } else {
      tr.deleteSelection();
      tr.split(tr.mapping.map($from.pos), 1, [{ type: $from.parent.type, attrs: { item: { ...item } } }]);
    }
    dispatch(tr.scrollIntoView());
  }
  return true;
};
