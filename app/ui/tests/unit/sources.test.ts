import { describe, expect, it } from 'vitest';
import { importStatus, matchesFilter, type Source } from '../../src/sources';

describe('the sources panel', () => {
  it('says what an import did, leaving out what is zero', () => {
    const cases: [added: number, updated: number, problems: number, text: string][] = [
      [2, 0, 0, 'refs.bib: 2 added'],
      [0, 3, 0, 'refs.bib: 3 updated'],
      [1, 1, 0, 'refs.bib: 1 added, 1 updated'],
      [0, 0, 0, 'refs.bib: nothing new'],
      [0, 0, 2, 'refs.bib: nothing new · 2 could not be read'],
      [1, 0, 1, 'refs.bib: 1 added · 1 could not be read'],
    ];
    const keys = (n: number) => Array.from({ length: n }, (_, i) => `k${i}`);
    for (const [added, updated, problems, text] of cases) {
      expect(importStatus('refs.bib', { added: keys(added), updated: keys(updated), problems: keys(problems) })).toBe(text);
    }
  });

  it('filters on key, authors, title and year without regard to case', () => {
    const source: Source = { key: 'doe2019', authors: 'Doe, Roe', title: 'A Book', year: 2019, reference: 'unused' };
    for (const filter of ['', 'DOE2019', 'roe', 'a book', '2019', 'doe, roe a']) expect(matchesFilter(source, filter)).toBe(true);
    for (const filter of ['unused', '2020', 'penguin']) expect(matchesFilter(source, filter)).toBe(false);
    expect(matchesFilter({ ...source, year: null }, 'null')).toBe(false);
  });
});
