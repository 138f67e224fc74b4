import { describe, expect, it } from 'vitest';
import { TextMirror, textEdit } from '../../src/mirror';

const apply = (before: string, edit: { at: number; remove: number; insert: string }) =>
  before.slice(0, edit.at) + edit.insert + before.slice(edit.at + edit.remove);

describe('textEdit', () => {
  it.each([
    ['typing in the middle', 'The moor', 'The wide moor', { at: 4, remove: 0, insert: 'wide ' }],
    ['deleting', 'The wide moor', 'The moor', { at: 4, remove: 5, insert: '' }],
    ['replacing', 'cat', 'cut', { at: 1, remove: 1, insert: 'u' }],
    ['a repeated letter', 'aaa', 'aaaa', { at: 3, remove: 0, insert: 'a' }],
    ['from empty', '', 'new', { at: 0, remove: 0, insert: 'new' }],
    // Both share a high surrogate; the edit must take the whole pair.
    ['a changed emoji', 'a😀b', 'a😁b', { at: 1, remove: 2, insert: '😁' }],
    // Both share a low surrogate; the edit must not start at it.
    ['a changed astral letter', 'x𝐀', 'x🐀', { at: 1, remove: 2, insert: '🐀' }],
  ])('%s', (_, before, after, edit) => {
    const found = textEdit(before, after);
    expect(found).toEqual(edit);
    expect(apply(before, found)).toBe(after);
  });
});

describe('TextMirror', () => {
  it('follows the text and its line count through edits', async () => {
    const mirror = await TextMirror.create('# One\nfirst line');
    expect(mirror.lines).toBe(2);
    mirror.update('# One\nfirst line\nsecond 😀\nthird');
    expect(mirror.lines).toBe(4);
    mirror.update('# One\nthird');
    expect(mirror.text).toBe('# One\nthird');
    expect(mirror.lines).toBe(2);
    expect(mirror.snapshotBytes()).toBeGreaterThan(0);
  });
});
