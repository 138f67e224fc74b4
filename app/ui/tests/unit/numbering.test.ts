import { describe, expect, it } from 'vitest';
import { EditorState } from 'prosemirror-state';
import type { DecorationSet } from 'prosemirror-view';
import { listNumbering } from '../../src/editor/numbering';
import { recordsToDoc, type ParaInput } from '../../src/editor/records';

const item = (ordered: boolean, depth: number, text = 'x'): ParaInput => ({ level: 0, item: { ordered, depth }, text });
const body = (text = 'x'): ParaInput => ({ level: 0, item: null, text });

function numbers(state: EditorState): (string | null)[] {
  const plugin = state.plugins[0]!;
  const set = plugin.getState(state) as DecorationSet;
  const out: (string | null)[] = [];
  state.doc.forEach((block, pos) => {
    const found = set.find(pos, pos + block.nodeSize).filter((d) => d.from === pos);
    out.push(found.length ? ((found[0] as any).type.attrs['data-n'] as string) : null);
  });
  return out;
}

const stateOf = (records: ParaInput[]) => EditorState.create({ doc: recordsToDoc(records), plugins: [listNumbering()] });

describe('list numbering', () => {
  it.each([
    ['counts numbered items and restarts after body text', [item(true, 0), item(true, 0), body(), item(true, 0)], ['1', '2', null, '1']],
    ['bullets advance their counter but show no number', [item(false, 0), item(true, 0), item(true, 0)], [null, '1', '2']],
    ['a deeper list counts on its own and the outer one resumes', [item(true, 0), item(true, 1), item(true, 1), item(true, 0)], ['1', '1', '2', '2']],
    ['a skipped level is filled with the item\'s kind', [item(true, 2), item(true, 0)], ['1', '1']],
    ['a change of kind at a depth restarts it', [item(true, 0), item(false, 0), item(true, 0)], ['1', null, '1']],
  ])('%s', (_, records, expected) => {
    expect(numbers(stateOf(records))).toEqual(expected);
  });

  it('redraws from the changed block after an edit, keeping the numbers before it', () => {
    let state = stateOf([item(true, 0), item(true, 0), body(), item(true, 0), item(true, 0)]);
    // The body paragraph becomes an item: the list runs on through it.
    let pos = 0;
    for (let i = 0; i < 2; i++) pos += state.doc.child(i).nodeSize;
    state = state.apply(state.tr.setNodeMarkup(pos, undefined, { item: { ordered: true, depth: 0 } }));
    expect(numbers(state)).toEqual(['1', '2', '3', '4', '5']);
    state = state.apply(state.tr.insertText('more', 1));
    expect(numbers(state)).toEqual(['1', '2', '3', '4', '5']);
    state = state.apply(state.tr.delete(0, state.doc.child(0).nodeSize));
    expect(numbers(state)).toEqual(['1', '2', '3', '4']);
    // Enter at the end of the first item: a split at the block's edge.
    state = state.apply(state.tr.split(state.doc.child(0).nodeSize - 1, 1, [{ type: state.schema.nodes.paragraph!, attrs: { item: { ordered: true, depth: 0 } } }]));
    expect(numbers(state)).toEqual(['1', '2', '3', '4', '5']);
  });
});
