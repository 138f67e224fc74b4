import { describe, expect, it } from 'vitest';
import { findInDoc, findInText, foldCase, prefill } from '../../src/find';
import { recordsToDoc } from '../../src/editor/records';
import { EditorState, TextSelection } from 'prosemirror-state';

const plain = { caseSensitive: false, wholeWord: false };

describe('finding in a text', () => {
  it.each([
    ['STRASSE', 'ss', plain, [[4, 6]]],
    ['Straße', 'ss', plain, []],
    ['İstanbul istanbul', 'i', plain, [[9, 10]]],
    ['aaaa', 'aa', plain, [[0, 2], [2, 4]]],
    ['Cat cat', 'cat', { caseSensitive: true, wholeWord: false }, [[4, 7]]],
    ['cat_food concat cat', 'cat', { caseSensitive: false, wholeWord: true }, [[16, 19]]],
    ['(cat) 2cat', 'cat', { caseSensitive: false, wholeWord: true }, [[1, 4]]],
    ['𝒜cat', 'cat', { caseSensitive: false, wholeWord: true }, []],
    ['anything', '', plain, []],
  ] as const)('%s / %s', (text, query, options, expected) => {
    expect(findInText(text, query, options)).toEqual(expected);
  });

  it('keeps a code point whose lower case is longer, so offsets stay aligned', () => {
    expect(foldCase('İA')).toBe('İa');
    expect(foldCase('İA').length).toBe('İA'.length);
  });
});

describe('finding in a document', () => {
  it('maps matches inside notes and around line breaks and figures to document ranges', () => {
    const doc = recordsToDoc([
      { level: 0, item: null, text: 'One cat^[a cat note]\u2028cat' },
      { level: 0, item: null, text: `c![x](sha256:${'a'.repeat(64)})at` },
    ]);
    const found = findInDoc(doc, 'cat', plain).map((r) => doc.textBetween(r.from, r.to));
    // The figure splits "c" from "at": no match runs across it.
    expect(found).toEqual(['cat', 'cat', 'cat']);
  });

  it('takes a short one-line selection as the query, and nothing longer', () => {
    const doc = recordsToDoc([{ level: 0, item: null, text: 'x'.repeat(130) }]);
    const select = (to: number) => EditorState.create({ doc, selection: TextSelection.create(doc, 1, to) });
    expect(prefill(select(121))).toBe('x'.repeat(120));
    expect(prefill(select(122))).toBeNull();
    expect(prefill(select(1))).toBeNull();
  });
});
