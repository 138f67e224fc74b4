import { describe, expect, it } from 'vitest';
import { hue, initials, ordered, plainText, type Comment } from '../../src/comments';
import { recordsToDoc } from '../../src/editor/records';

const comment = (id: string, para: number | null): Comment => ({
  id,
  author: 'A',
  text: id,
  para,
  span: null,
  quote: null,
  replies: [],
  resolved: false,
  moved: false,
});

describe('comments', () => {
  it.each([
    ['Ada Lovelace', 'AL'],
    ['  mary ann evans  ', 'MA'],
    ['Grace Brewster Hopper', 'GB'],
    ['élodie', 'É'],
    ['𝒜lpha beta', '𝒜B'],
    ['', '?'],
  ])('initials of %j', (name, expected) => {
    expect(initials(name)).toBe(expected);
  });

  it('derives the hue from the code points, kept below 360', () => {
    expect(hue('')).toBe(0);
    expect(hue('A')).toBe(65);
    expect(hue('AB')).toBe((65 * 31 + 66) % 360);
    expect(hue('Ada Lovelace'.repeat(20))).toBeLessThan(360);
  });

  it('orders by paragraph, the adrift last, ties as given', () => {
    const list = [comment('a', 3), comment('b', null), comment('c', 1), comment('d', 3), comment('e', null)];
    expect(ordered(list).map((c) => c.id)).toEqual(['c', 'a', 'd', 'b', 'e']);
  });

  it('reads a paragraph as plain text with its notes, without markup', () => {
    const doc = recordsToDoc([{ level: 0, item: null, text: 'A *bold* claim^[see *this*]\u2028next' }]);
    expect(plainText(doc.child(0))).toBe('A bold claimsee this\u2028next');
  });
});
