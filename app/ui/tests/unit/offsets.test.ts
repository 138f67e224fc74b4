import { describe, expect, it } from 'vitest';
import { flatten, positionAt } from '../../src/offsets';
import { parseInline } from '../../src/editor/inline';
import { schema } from '../../src/editor/schema';

const HASH = 'c'.repeat(64);

/** A one-paragraph document; the paragraph's content starts at position 1. */
const block = (text: string) => schema.nodes.paragraph!.create(null, parseInline(text));

describe('flattened paragraph text', () => {
  // "a", a thumbs-up (two units), "e" and a combining acute, a note "no", "b", a line break,
  // "c", a citation, "d", a figure, "e". Positions: the note spans 6..10, its text 7..9.
  const flat = flatten(block(`a👍e\u0301^[no]b\u2028c@[key|p. 1]d![alt](sha256:${HASH})e`), 1);

  it('counts UTF-16 units, note text in place, one unit per line break, nothing for citations and figures', () => {
    expect(flat.text).toBe('a👍e\u0301nob\ncde');
    expect(flat.text.length).toBe(12);
  });

  it.each([
    [0, 1, 'the first unit'],
    [1, 2, 'the high surrogate'],
    [2, 3, 'the low surrogate'],
    [4, 5, 'the combining mark, a unit of its own'],
    [5, 7, 'the first unit of the note, inside it'],
    [6, 8, 'the note\'s last unit'],
    [7, 10, 'the text after the note'],
    [8, 11, 'the line break'],
    [9, 12, 'the text after the line break'],
    [10, 14, 'past the citation'],
    [11, 16, 'past the figure'],
    [12, 17, 'the length: just after the last unit'],
    [-3, 1, 'below the range, clamped to 0'],
    [99, 17, 'beyond the range, clamped to the length'],
  ])('offset %i maps to position %i (%s)', (offset, position) => {
    expect(positionAt(flat, offset)).toBe(position);
  });

  it('ends after the last counted unit, not after a trailing citation or figure', () => {
    const trailing = flatten(block(`x@[k]![](sha256:${HASH})`), 1);
    expect(trailing.text).toBe('x');
    expect(positionAt(trailing, 1)).toBe(2);
  });

  it('maps every offset of an empty paragraph or one of atoms only to its start', () => {
    for (const text of ['', `@[k]![](sha256:${HASH})`]) {
      const empty = flatten(block(text), 1);
      expect(empty.text).toBe('');
      expect([0, 1, -1].map((k) => positionAt(empty, k))).toEqual([1, 1, 1]);
    }
  });
});
