import { describe, expect, it } from 'vitest';
import {
  appendRow,
  firstPlan,
  isReady,
  isDocxName,
  likenessToPlan,
  moved,
  planRows,
  similarityNote,
  targetManuscript,
  titleFromFileName,
  type SurveyFile,
  type SurveyReply,
} from '../../src/importPlan';

const file = (name: string, words = 100): SurveyFile => ({
  file: name,
  words,
  manuscript: '(main)',
  manuscript_is_prose: true,
  tabs: [
    { name: '(main)', words, kind: 'prose', carried: false },
    { name: 'Blank', words: 0, kind: 'empty', carried: false },
  ],
  images: 0,
  comments: 0,
});

describe('titles from file names', () => {
  it.each([
    ['Book_final_v2.docx', 'Book'],
    ['Novel (rev 3).docx', 'Novel'],
    ['Draft.docx', 'Draft'],
    ['The Road rev 3 FINAL.DOCX', 'The Road'],
    ['Salt [copy].docx', 'Salt'],
    ['Plain.docx', 'Plain'],
  ])('%s gives %s', (name, title) => {
    expect(titleFromFileName(name)).toBe(title);
  });

  it.each([
    ['a.docx', true],
    ['B.DOCX', true],
    ['~$lock.docx', false],
    ['notes.txt', false],
  ])('%s is a document to read: %s', (name, yes) => {
    expect(isDocxName(name)).toBe(yes);
  });
});

describe('rows of a plan', () => {
  const names = (n: number) => planRows([...Array(n).keys()].map((i) => file(`f${i}.docx`)), '/staged').map((r) => r.name);
  it.each([
    [1, ['Imported draft']],
    [2, ['First draft', 'Latest draft']],
    [3, ['First draft', 'Draft 2', 'Latest draft']],
    [4, ['First draft', 'Draft 2', 'Draft 3', 'Latest draft']],
  ])('%i file(s) are named by position', (n, expected) => {
    expect(names(n)).toEqual(expected);
  });

  it('takes the path, the survey manuscript and the tabs that have words', () => {
    const [row] = planRows([file('a.docx')], '/staged');
    expect(row!.path).toBe('/staged/a.docx');
    expect(row!.manuscript).toBe('(main)');
    expect([...row!.tabs]).toEqual(['(main)']);
    expect(row!.include).toBe(true);
  });

  it('names an added row as the last of a longer plan, keeps the others, and adds a file once', () => {
    const rows = planRows([file('a.docx'), file('b.docx')], '/s');
    const more = appendRow(rows, file('c.docx'), '/s');
    expect(more.map((r) => r.name)).toEqual(['First draft', 'Latest draft', 'Latest draft']);
    expect(appendRow(more, file('a.docx'), '/s')).toBe(more);
    expect(appendRow([], file('a.docx'), '/s')[0]!.name).toBe('Imported draft');
  });

  it('gives a new order as old indices', () => {
    expect(moved(4, 3, 1)).toEqual([0, 3, 1, 2]);
    expect(moved(3, 0, 2)).toEqual([1, 2, 0]);
  });
});

describe('the target manuscript', () => {
  it.each([
    [['Book', 'Notes'], 'My Book Final', [], 'Book'],
    [['Notes', 'Book'], 'My Book Final', [], 'Book'],
    [['Book', 'Notes'], 'Something else', ['notes-2.docx'], 'Notes'],
    [['Book'], 'Other', ['x.docx'], null],
    [['—'], 'Anything', [], null],
  ])('%j with the title %s and files %j targets %s', (manuscripts, title, files, target) => {
    expect(targetManuscript(manuscripts, title, files)).toBe(target);
  });
});

describe('similarity notes', () => {
  it.each([
    [undefined, 'no shared text with the one above', true],
    [{ containment: 0.81, jaccard: 0.49 }, '81% of the shorter one is inside the other', false],
    [{ containment: 0.8, jaccard: 0.49 }, '49% shared with the one above', false],
    [{ containment: 0.9, jaccard: 0.5 }, '50% shared with the one above', false],
    [{ containment: 0.44, jaccard: 0.09 }, '9% shared with the one above', true],
    [{ containment: 0.45, jaccard: 0.09 }, '9% shared with the one above', false],
    [{ containment: 0.2, jaccard: 0.1 }, '10% shared with the one above', false],
  ])('%j reads "%s"', (measures, text, warn) => {
    const pair = measures && { a: 'a', b: 'b', ...measures };
    expect(similarityNote(pair)).toEqual({ text, warn });
  });

  it('names the likeness of an outside file to the plan when it is worth saying', () => {
    const pairs = [
      { a: 'x', b: 'p1', containment: 0.1, jaccard: 0.01 },
      { a: 'p2', b: 'x', containment: 0.3, jaccard: 0.05 },
    ];
    expect(likenessToPlan(pairs, 'x', ['p1', 'p2'])).toBe(' · 30% shared with this plan');
    expect(likenessToPlan(pairs, 'x', ['p1'])).toBe('');
    expect(likenessToPlan(pairs, 'y', ['p1'])).toBe('');
  });
});

describe('the first plan and readiness', () => {
  const reply = (works: SurveyReply['works'], singles: SurveyFile[]): SurveyReply => ({
    dir: '/s',
    works,
    singles,
    pairs: [],
    scanned: 0,
    failed: [],
  });

  it('plans the first work, else the first of several unrelated files alone', () => {
    expect(firstPlan(reply([{ title: 'W', files: [file('a.docx')] }], [file('b.docx')]))).toMatchObject({
      title: 'W',
      unrelated: false,
    });
    const unrelated = firstPlan(reply([], [file('Salt_v2.docx'), file('b.docx'), file('c.docx')]));
    expect(unrelated.title).toBe('Salt');
    expect(unrelated.files.map((f) => f.file)).toEqual(['Salt_v2.docx']);
    expect(unrelated.unrelated).toBe(true);
    expect(firstPlan(reply([], []))).toEqual({ title: '', files: [], unrelated: false });
  });

  it('needs a row, and in drafts mode a target or a title', () => {
    const rows = planRows([file('a.docx')], '/s');
    const base = { busy: false, rows, mode: 'draft' as const, target: null, title: '  ' };
    expect(isReady(base)).toBe(false);
    expect(isReady({ ...base, title: 'T' })).toBe(true);
    expect(isReady({ ...base, target: 'Book' })).toBe(true);
    expect(isReady({ ...base, mode: 'tabs' })).toBe(true);
    expect(isReady({ ...base, title: 'T', busy: true })).toBe(false);
    expect(isReady({ ...base, title: 'T', rows: rows.map((r) => ({ ...r, include: false })) })).toBe(false);
  });
});
