// @vitest-environment happy-dom
import { history, undo } from 'prosemirror-history';
import { EditorState, TextSelection, type Transaction } from 'prosemirror-state';
import { splitBlock } from 'prosemirror-commands';
import { describe, expect, it } from 'vitest';
import { recordsToDoc } from '../../src/editor/records';
import { alignAt, isFront, looksLayer, statedLooks, verdict } from '../../src/looks';

type Rec = { level: number; item: { ordered: boolean; depth: number } | null; text: string };
const body = (text: string): Rec => ({ level: 0, item: null, text });
const head = (text: string): Rec => ({ level: 1, item: null, text });
const item = (text: string): Rec => ({ level: 0, item: { ordered: false, depth: 0 }, text });

function stateWith(records: Rec[], align: [number, string][] = [], front: number[] = []): EditorState {
  const state = EditorState.create({ doc: recordsToDoc(records), plugins: [history(), looksLayer()] });
  const key = state.plugins[1]!.spec.key!;
  return state.apply(state.tr.setMeta(key, { set: { align: new Map(align), front: new Set(front) } }).setMeta('addToHistory', false));
}

/** Runs a command with the caret at `offset` in block `index`. */
function at(state: EditorState, index: number, offset: number): EditorState {
  let pos = 1;
  for (let i = 0; i < index; i++) pos += state.doc.child(i).nodeSize;
  return state.apply(state.tr.setSelection(TextSelection.create(state.doc, pos + offset)));
}

function run(state: EditorState, command: (s: EditorState, d: (tr: Transaction) => void) => boolean): EditorState {
  let next = state;
  command(state, (tr) => (next = state.apply(tr)));
  return next;
}

const aligns = (state: EditorState) => Array.from({ length: state.doc.childCount }, (_, i) => alignAt(state, i));

describe('the looks a save states', () => {
  it('counts the empty body paragraphs after a heading with words, and any other block ends the run', () => {
    const state = stateWith(
      [head('One'), body(''), body(''), body(''), body('Text.'), head('Two'), body(''), item(''), body(''), head(''), body('')],
      [[4, 'center']],
      [4],
    );
    expect(statedLooks(state)).toEqual([
      { para: 0, space_after: 3 },
      { para: 4, align: 'center', front: true },
      { para: 5, space_after: 1 },
    ]);
  });

  it('never states more than 255 blank paragraphs', () => {
    const state = stateWith([head('Gap'), ...Array.from({ length: 300 }, () => body(''))]);
    expect(statedLooks(state)).toEqual([{ para: 0, space_after: 255 }]);
  });
});

describe('the layers following the edits', () => {
  it('a split paragraph passes its look to both halves; typing inside keeps it', () => {
    let state = stateWith([body('Before.'), body('Centred words here.')], [[1, 'center']], [1]);
    state = run(at(state, 1, 8), splitBlock);
    expect(aligns(state)).toEqual([null, 'center', 'center']);
    expect([isFront(state, 1), isFront(state, 2)]).toEqual([true, true]);
    state = state.apply(state.tr.insertText('x', state.selection.from));
    expect(aligns(state)).toEqual([null, 'center', 'center']);
  });

  it('a body paragraph split off a centred heading is not centred', () => {
    let state = stateWith([head('Part One'), body('Text.')], [[0, 'center']]);
    state = run(at(state, 0, 'Part One'.length), splitBlock);
    expect(state.doc.child(1).type.name).toBe('paragraph');
    expect(aligns(state)).toEqual(['center', null, null]);
  });

  it('joining a paragraph into the one before drops its own look', () => {
    let state = stateWith([body('First.'), body('Second.')], [[1, 'right']]);
    const boundary = state.doc.child(0).nodeSize;
    state = state.apply(state.tr.delete(boundary - 1, boundary + 1));
    expect(state.doc.childCount).toBe(1);
    expect(aligns(state)).toEqual([null]);
  });

  it('undo puts a look back where it was before the change', () => {
    let state = stateWith([body('Alpha.'), body('Beta.')], [[1, 'justify']]);
    const boundary = state.doc.child(0).nodeSize;
    state = state.apply(state.tr.delete(boundary - 1, boundary + 1));
    expect(aligns(state)).toEqual([null]);
    state = run(state, undo);
    expect(state.doc.childCount).toBe(2);
    expect(aligns(state)).toEqual([null, 'justify']);
  });
});

describe('how this paragraph is set', () => {
  it.each([
    ['center', 'center', false, 'These agree. If the page still looks wrong'],
    [null, 'left', true, 'These agree. The document has unsaved edits'],
    ['right', null, false, 'RECORDED BUT NOT DRAWN.'],
    [null, 'center', false, 'DRAWN BUT NOT RECORDED.'],
    ['right', 'center', false, 'The sidecar and the editor disagree'],
  ] as const)('on disk %s, drawn %s, unsaved %s', (recorded, drawn, dirty, start) => {
    expect(verdict(recorded, drawn, dirty).startsWith(start)).toBe(true);
  });
});
