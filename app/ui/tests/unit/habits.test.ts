// @vitest-environment happy-dom
import { EditorState } from 'prosemirror-state';
import { describe, expect, it } from 'vitest';
import { recordsToDoc } from '../../src/editor/records';
import { habitHits, habitLayer, hitsOf, listWords, stepFrom, typicalText, type Habit } from '../../src/habits';

const para = (text: string) => ({ level: 0, item: null, text });

describe('the panel texts', () => {
  it.each([
    [3.25, '3.3'],
    [0.0006, '0.0'],
    [9.96, '10.0'],
    [12.6, '13'],
  ])('fiction ~%s reads %s', (typical, shown) => {
    expect(typicalText(typical)).toBe(shown);
  });

  it('splits a list at commas, trims and drops empties', () => {
    expect(listWords(' just, really ,, sort of ,')).toEqual(['just', 'really', 'sort of']);
    expect(listWords(' , ')).toEqual([]);
  });

  it.each([
    [-1, 3, true, 0],
    [-1, 3, false, 2],
    [2, 3, true, 0],
    [0, 3, false, 2],
    [1, 3, true, 2],
    [-1, 0, true, -1],
  ])('from %i of %i, forward %s, goes to %i', (current, count, forward, next) => {
    expect(stepFrom(current, count, forward)).toBe(next);
  });
});

describe('the hits layer', () => {
  const habit: Habit = {
    key: 'suddenly',
    label: 'suddenly',
    kind: 'word',
    uses: 3,
    typical: 1.2,
    forms: ['suddenly'],
    at: [
      { para: 0, from: 0, to: 8 },
      { para: 1, from: 4, to: 12 },
      { para: 1, from: 13, to: 21 },
      { para: 5, from: 0, to: 3 },
    ],
  };
  const start = () => {
    let state = EditorState.create({
      doc: recordsToDoc([para('Suddenly.'), para('And suddenly suddenly.')]),
      plugins: [habitLayer()],
    });
    const key = state.plugins[0]!.spec.key!;
    state = state.apply(state.tr.setMeta(key, { set: hitsOf(state.doc, [habit]) }));
    return state.apply(state.tr.setMeta(key, { show: 'suddenly' }));
  };

  it('places occurrences by paragraph offsets and skips those past the blocks', () => {
    const state = start();
    const hits = habitHits(state);
    expect(hits.shown.map((h) => h.text)).toEqual(['Suddenly', 'suddenly', 'suddenly']);
    expect(hits.current).toBe(-1);
  });

  it('drops an occurrence once its words change, keeps the others mapped, and the step stays put', () => {
    let state = start();
    const key = state.plugins[0]!.spec.key!;
    state = state.apply(state.tr.setMeta(key, { current: 1 }));
    const second = habitHits(state).shown[1]!;
    // Retype a letter inside the second occurrence, and add words before everything.
    state = state.apply(state.tr.insertText('X', second.from + 2, second.from + 3));
    state = state.apply(state.tr.insertText('Then ', 1));
    const hits = habitHits(state);
    expect(hits.shown.map((h) => h.text)).toEqual(['Suddenly', 'suddenly']);
    expect(state.doc.textBetween(hits.shown[1]!.from, hits.shown[1]!.to)).toBe('suddenly');
    expect(stepFrom(hits.current, hits.shown.length, true)).toBe(1);
    expect(hits.current).toBe(0);
  });
});
