import { describe, expect, it } from 'vitest';
import { sameRecords } from '../../src/recordsEqual';
import { saveNote } from '../../src/saving';

describe('the note of a project save', () => {
  it.each([
    [[], true, 'working save · Chapter'],
    [['A'], true, 'working save · A'],
    [['A', 'B', 'C'], false, 'edit A, B, C'],
    [['A', 'B', 'C', 'D'], false, 'edit A, B and 2 more'],
  ])('%j (automatic %s) reads "%s"', (edited, automatic, note) => {
    expect(saveNote(edited, 'Chapter', automatic)).toBe(note);
  });
});

describe('record lists compared', () => {
  const r = (text: string, item?: { ordered: boolean; depth: number } | null, level = 0) =>
    ({ level, text, ...(item === undefined ? {} : { item }) }) as never;
  it.each([
    ['a missing item equals null', [r('a')], [r('a', null)], true],
    ['the same item', [r('a', { ordered: true, depth: 1 })], [r('a', { ordered: true, depth: 1 })], true],
    ['another depth', [r('a', { ordered: true, depth: 1 })], [r('a', { ordered: true, depth: 0 })], false],
    ['an item against none', [r('a', { ordered: false, depth: 0 })], [r('a')], false],
    ['another level', [r('a', null, 1)], [r('a', null, 2)], false],
    ['another text', [r('a')], [r('b')], false],
    ['another length', [r('a')], [r('a'), r('')], false],
  ])('%s', (_, a, b, same) => {
    expect(sameRecords(a, b)).toBe(same);
  });
});
