import { describe, expect, it } from 'vitest';
import { stateChoices, summaryLines, whenText } from '../../src/compare';
import { chainLayout, currentDrafts, entryState, rowsConcerning, type ChainEntry, type LogRow } from '../../src/history';

const row = (id: string, tabs: [string, string][], extra: Partial<LogRow> = {}): LogRow => ({
  id,
  tabs: tabs.map(([name, chunk]) => ({ name, kind: 'prose', chunk })),
  note: 'save',
  ...extra,
});
const entry = (id: string, cut = false, extra: Partial<ChainEntry> = {}): ChainEntry => ({ id, cut, text_hash: `h${id}`, ...extra });

describe('a chain box', () => {
  const eight = Array.from({ length: 8 }, (_, k) => entry(String(k), k === 1));
  it.each([
    ['oldest', ['1', '2', '3', '4', '5', '6', '7'], true],
    ['newest', ['7', '6', '5', '4', '3', '2', '1'], false],
  ] as const)('in %s-first order folds the older plain saves and keeps the older cut', (order, ids, foldFirst) => {
    const layout = chainLayout(eight, order);
    expect(layout.folded.map((e) => e.id)).toEqual(['0']);
    expect(layout.shown.map((e) => e.id)).toEqual(ids);
    expect(layout.foldFirst).toBe(foldFirst);
  });

  it('shows a short chain whole', () => {
    expect(chainLayout([entry('a'), entry('b')], 'oldest')).toEqual({ folded: [], shown: [entry('a'), entry('b')], foldFirst: true });
  });
});

describe('the current drafts', () => {
  const log = [row('s1', [['Chapter', 'x']]), row('s2', [['Chapter', 'hc']]), row('s3', [['Chapter', 'y']]), row('s4', [['Chapter', 'z']])];
  it.each([
    ['counts the states after the newest one holding the draft', new Map([['Chapter', [entry('c', true, { name: 'Second' })]]]), 'Chapter: Second + 2 changes'],
    ['says nothing more when no state holds it', new Map([['Chapter', [entry('q', true)]]]), 'Chapter: Unnamed draft'],
    ['reads so when no manuscript has a cut', new Map([['Chapter', [entry('c')]]]), 'no draft cut yet'],
  ])('%s', (_what, chains, text) => {
    expect(currentDrafts(chains, log)).toBe(text);
  });

  it('joins several manuscripts and counts one change in the singular', () => {
    const chains = new Map([
      ['A', [entry('1', true, { name: 'One', text_hash: 'a1' })]],
      ['B', [entry('2', true, { name: 'Two', text_hash: 'b1' })]],
    ]);
    expect(currentDrafts(chains, [row('r1', [['A', 'a1'], ['B', 'b0']]), row('r2', [['A', 'a2'], ['B', 'b1']])])).toBe('A: One + 1 change · B: Two');
  });
});

describe('the saved state of a chain entry and the rows that concern a manuscript', () => {
  const log = [
    row('r1', [['Chapter', 'a'], ['Notes', 'n1']]),
    row('r2', [['Chapter', 'a'], ['Notes', 'n2']], { parent: 'r1' }),
    row('r3', [['Chapter', 'b'], ['Notes', 'n2']], { parent: 'r2' }),
    row('r4', [['Chapter', 'b'], ['Notes', 'n2']], { parent: 'r3', cut: { name: 'D', manuscript: 'Chapter' } }),
  ];
  it('is its own id when imported, else the newest row holding its text', () => {
    expect(entryState(entry('x', true, { imported: true }), 'Chapter', log)).toBe('x');
    expect(entryState(entry('x', false, { text_hash: 'a' }), 'Chapter', log)).toBe('r2');
    expect(entryState(entry('x', false, { text_hash: 'zz' }), 'Chapter', log)).toBeUndefined();
  });

  it('keeps its cuts and the rows where its text changed, not those where only another tab did', () => {
    expect(rowsConcerning(log, 'Chapter').map((r) => r.id)).toEqual(['r1', 'r3', 'r4']);
    expect(rowsConcerning(log, 'Notes').map((r) => r.id)).toEqual(['r1', 'r2']);
  });
});

describe('the compare view', () => {
  const now = Date.UTC(2026, 0, 31);
  it('labels states by their draft names, else by their ids, and offers the screen last', () => {
    const log = [
      row('a'.repeat(64), [['Chapter', 'h1']], { note: '', local_time_ms: now - 3 * 3_600_000 }),
      row('b'.repeat(64), [['Chapter', 'h2']], { note: 'edit Chapter', local_time_ms: now - 60_000 }),
      row('c'.repeat(64), [['Chapter', 'h2']], { cut: { name: 'Cut', manuscript: 'Chapter' } }),
    ];
    const chains = new Map([['Chapter', [entry('e', true, { name: 'First draft', text_hash: 'h1' })]]]);
    expect(stateChoices(log, chains, now)).toEqual([
      { id: 'a'.repeat(64), label: 'First draft', sub: 'draft of Chapter · 3 hours ago' },
      { id: 'b'.repeat(64), label: 'bbbbbbbbbbbb', sub: 'edit Chapter · just now' },
      { id: 'c'.repeat(64), label: 'Cut', sub: 'draft of Chapter · ' },
      { id: null, label: 'What is on screen now', sub: 'not saved' },
    ]);
    expect(whenText(undefined)).toBe('');
  });

  it('sums up a comparison in words and paragraphs', () => {
    const base = {
      identical: false,
      words_added: 1200,
      words_removed: 0,
      paragraphs_added: 2,
      paragraphs_removed: 0,
      paragraphs_changed: 1,
      paragraphs_moved: 3,
      paragraphs_unchanged: 40,
      moved_and_edited: 1,
    };
    expect(summaryLines(base)).toEqual([
      '+1,200 words',
      'Paragraphs: 2 added, 1 rewritten, 3 moved. 40 untouched.',
      '1 of the moved paragraphs were also edited.',
    ]);
    expect(summaryLines({ ...base, words_added: 0, words_removed: 5, moved_and_edited: 0 })[0]).toBe('\u22125 words');
    expect(summaryLines({ ...base, identical: true })).toEqual(['These two states are identical.']);
  });
});
