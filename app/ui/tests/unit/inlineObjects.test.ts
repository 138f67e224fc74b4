import { describe, expect, it } from 'vitest';
import { EditorState, TextSelection, type Command } from 'prosemirror-state';
import { keyLine, sourceLabel } from '../../src/editor/citations';
import { countEmbedded } from '../../src/editor/figures';
import { docToRecords, recordsToDoc } from '../../src/editor/records';
import { deleteNoteAtStart, insertFootnote, noteColumn, noteNumbers } from '../../src/editor/notes';
import { placeToolbar } from '../../src/editor/toolbar';
import type { Source } from '../../src/sources';

const state = (texts: string[], from: number, to = from) => {
  const doc = recordsToDoc(texts.map((text) => ({ level: 0, item: null, text })));
  return EditorState.create({ doc, selection: TextSelection.create(doc, from, to) });
};

/** The records' texts after the command, or null when it does not apply; and where the caret went. */
function run(command: Command, texts: string[], from: number, to = from): { texts: string[]; caret: number } | null {
  let after: EditorState | undefined;
  const start = state(texts, from, to);
  if (!command(start, (tr) => (after = start.apply(tr)))) return null;
  return { texts: docToRecords(after!.doc).map((r) => r.text), caret: after!.selection.head };
}

describe('making and deleting notes', () => {
  it('wraps the selection, marks and all, into a note with the caret at its end', () => {
    // "one *two* three": "*two*" is positions 5..8.
    expect(run(insertFootnote, ['one *two* three'], 5, 8)).toEqual({ texts: ['one ^[*two*] three'], caret: 9 });
    expect(run(insertFootnote, ['ab'], 2)).toEqual({ texts: ['a^[]b'], caret: 3 });
  });

  it.each([
    ['across two paragraphs', ['one', 'two'], 2, 7],
    ['inside a note', ['a^[note]'], 4, 4],
    ['from inside a note to outside it', ['a^[note]b'], 4, 9],
    ['around a note already there', ['a^[n]b'], 1, 6],
  ])('does not apply %s', (_, texts, from, to) => {
    expect(run(insertFootnote, texts, from, to)).toBeNull();
  });

  it('Backspace deletes the whole note only at the very start of its text', () => {
    expect(run(deleteNoteAtStart, ['a^[note]b'], 3)).toEqual({ texts: ['ab'], caret: 2 });
    expect(run(deleteNoteAtStart, ['a^[note]b'], 4)).toBeNull();
    expect(run(deleteNoteAtStart, ['a^[note]b'], 3, 5)).toBeNull();
    expect(run(deleteNoteAtStart, ['a^[note]b'], 2)).toBeNull();
  });
});

describe('note numbers', () => {
  it('numbers the notes of the whole document in order, with the number in quotes for the style', () => {
    const doc = recordsToDoc(['a^[x]b^[y]', 'none', '^[z]'].map((text) => ({ level: 0, item: null, text })));
    const numbers = noteNumbers(doc)
      .find()
      .map((d) => (d as unknown as { type: { attrs: Record<string, string> } }).type.attrs);
    expect(numbers).toEqual([
      { 'data-n': '1', style: '--n: "1"' },
      { 'data-n': '2', style: '--n: "2"' },
      { 'data-n': '3', style: '--n: "3"' },
    ]);
  });
});

describe('where notes go', () => {
  const s = 16;
  it.each([
    // room = gap 1.2 s + edge 0.5 s + column
    [(1.7 + 7) * s + 0.01, { margin: true, width: 7 * s + 0.01 }],
    [(1.7 + 10) * s, { margin: true, width: 10 * s }],
    [(1.7 + 40) * s, { margin: true, width: 15 * s }],
    [(1.7 + 6.9) * s, { margin: false }],
    [0, { margin: false }],
  ])('with %f px beside the text: %o', (room, expected) => {
    const column = noteColumn(room, s);
    expect(column.margin).toBe(expected.margin);
    if (column.margin && 'width' in expected) expect(column.width).toBeCloseTo(expected.width, 6);
  });
});

describe('placing the selection toolbar', () => {
  const room = { width: 1000, height: 800 };
  const size = { width: 200, height: 30 };
  it.each([
    ['centred 6 px above', { top: 300, bottom: 320, left: 400, right: 500 }, { left: 350, top: 264, below: false }],
    ['below when there is no room above', { top: 20, bottom: 40, left: 400, right: 500 }, { left: 350, top: 46, below: true }],
    ['kept 8 px from the left edge', { top: 300, bottom: 320, left: 0, right: 20 }, { left: 8, top: 264, below: false }],
    ['kept 8 px from the right edge', { top: 300, bottom: 320, left: 980, right: 1000 }, { left: 792, top: 264, below: false }],
  ])('%s', (_, selection, place) => {
    expect(placeToolbar(selection, size, room)).toEqual(place);
  });
});

describe('the citation dialog', () => {
  const smith: Source = { key: 'smith2020', authors: 'Smith, J.', title: 'Moors', year: 2020, reference: 'Smith, J. (2020). Moors.' };
  const anon: Source = { key: 'anon', authors: '', title: 'Fens', year: null, reference: 'Fens.' };

  it('labels a suggestion with authors, year and title', () => {
    expect(sourceLabel(smith)).toBe('Smith, J. 2020 — Moors');
    expect(sourceLabel(anon)).toBe(' — Fens');
  });

  it.each([
    ['', [], 'This project has no sources yet — import them from the Sources panel'],
    ['  ', [smith, anon], '2 sources in this project'],
    [' smith2020 ', [smith], 'Smith, J. (2020). Moors.'],
    ['jones', [smith], "Not in this project's sources: an export will show it as its key."],
  ])('reads key %j as its line', (key, sources, line) => {
    expect(keyLine(key, sources)).toBe(line);
  });
});

describe('pictures written into the text', () => {
  const doc = (texts: string[]) => recordsToDoc(texts.map((text) => ({ level: 0, item: null, text })));
  it('counts each embedded picture, with or without a caption, in notes too', () => {
    expect(
      countEmbedded(
        doc([
          '![a](data:image/png;base64,iVBORw0K) and ![b](data:image/jpeg;base64,/9j/4A== "A caption")',
          'a note^[![c](data:image/gif;base64,R0lG)]',
          `a stored one ![d](sha256:${'e'.repeat(64)})`,
          'not one: ![e](data:text/plain,hello) ![f](https://example.invalid/x.png)',
        ]),
      ),
    ).toBe(3);
  });
});
