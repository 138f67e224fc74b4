// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { goalText, monthBounds, targetOf, type Progress } from '../../src/goals';
import { recordsToDoc } from '../../src/editor/records';
import { marksOf } from '../../src/spelling';
import { cardTexts, passageLines } from '../../src/consult';
import { lineText, renderLine } from '../../src/snippet';

const progress = (over: Partial<Progress>): Progress => ({
  words: 0,
  today: 0,
  goal: { tab: 'Book', target: 40000, from_ms: 0, to_ms: 1 },
  toward: 0,
  per_day: null,
  ...over,
});

describe('the goal in the status bar', () => {
  it.each([
    [progress({ goal: null, toward: null }), 'Set a goal…'],
    [progress({ toward: null }), 'Set a goal…'],
    [progress({ today: 1200, toward: 5000 }), '1,200 today · 5,000 of 40,000'],
    [progress({ today: -35, toward: -200 }), '\u221235 today · 0 of 40,000'],
    [progress({ today: 10, toward: 100, per_day: 1500 }), '10 today · 100 of 40,000 · 1,500 a day to finish'],
    [progress({ today: 10, toward: 40001, per_day: 1500 }), '10 today · 40,001 of 40,000'],
  ])('%#', (value, text) => {
    expect(goalText(value)).toBe(text);
  });

  it.each([
    ['40,000 words', 40000],
    ['  50 000 ', 50000],
    ['', null],
    ['none', null],
    ['0', null],
  ])('reads the answer %j as %j', (answer, target) => {
    expect(targetOf(answer)).toBe(target);
  });

  it('bounds the month in local time, December running into January', () => {
    const { from_ms, to_ms } = monthBounds(new Date(2026, 11, 13, 22, 5));
    expect(new Date(from_ms)).toEqual(new Date(2026, 11, 1));
    expect(new Date(to_ms)).toEqual(new Date(2027, 0, 1));
  });
});

describe('spelling marks', () => {
  it('places a misspelling after an emoji and a note exactly over its word', () => {
    const doc = recordsToDoc([
      { level: 0, item: null, text: 'first' },
      { level: 0, item: null, text: '🙂 ok^[note] teh end' },
    ]);
    // The core counts code points of the plain text, the note's text included.
    const plainText = '🙂 oknote teh end';
    const from = [...plainText.slice(0, plainText.indexOf('teh'))].length;
    const [mark] = marksOf(doc, 1, [{ para: 0, from, to: from + 3, word: 'teh' }]);
    expect(doc.textBetween(mark!.from, mark!.to)).toBe('teh');
  });
});

describe('search results', () => {
  it('reads a card as the index does and drops blank lines of a passage', () => {
    const texts = cardTexts({
      id: 'c1',
      title: 'T',
      blocks: [
        { kind: 'text', text: ' Opening ' },
        { kind: 'list', label: 'Props', ordered: false, items: [{ text: 'lamp' }] },
        { kind: 'gallery', label: null, shots: [{ hash: 'h', caption: 'Quay', alt: '' }] },
        { kind: 'image', hash: 'h', alt: '  ' },
      ],
    });
    expect(texts).toEqual(['Opening', 'Props', 'lamp', 'Quay']);
    expect(passageLines(['a', '', 'b', 'c'], 0, 0)).toEqual(['a']);
    expect(passageLines(['a', '', 'b', 'c'], 0, 3)).toEqual(['a', 'b']);
  });

  it.each([
    ['## Heading *it*', 'Heading it', '<em>it</em>'],
    ['a \\*b\\* c', 'a *b* c', null],
    ['x ***both*** y', 'x both y', '<strong><em>both</em></strong>'],
    ['~~gone~~ __under__', 'gone under', null],
    [`see ![alt](sha256:${'b'.repeat(64)} "the *quay*") now`, 'see the quay now', '<em>quay</em>'],
    ['open *never closed', 'open never closed', null],
    ['<img src=x onerror=alert(1)>', '<img src=x onerror=alert(1)>', null],
  ])('renders %j', (line, text, html) => {
    expect(lineText(line)).toBe(text);
    const box = document.createElement('div');
    box.append(renderLine(line));
    expect(box.textContent).toBe(text);
    expect(box.querySelector('img')).toBeNull();
    if (html) expect(box.innerHTML).toContain(html);
    else expect(box.querySelector('em, strong')).toBeNull();
  });
});
