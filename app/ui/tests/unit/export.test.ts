// @vitest-environment happy-dom
import { beforeEach, describe, expect, it } from 'vitest';
import { defaultExportDir, exportDir, rememberExportDir } from '../../src/exportFolder';
import { chapterParagraphs, defaultName, pageCount, withFormat, type Chapter, type NameBasis } from '../../src/exportNames';
import { formOf, recordOf, typesetId, type Typeset } from '../../src/typesets';

describe('typesetId', () => {
  it.each([
    ['Mon Livre', [], 'mon-livre'],
    ['Mon Livre', ['mon-livre'], 'mon-livre-2'],
    ['Mon Livre', ['mon-livre', 'mon-livre-2'], 'mon-livre-3'],
    ['!!!', [], 'typeset'],
    ['', ['typeset'], 'typeset-2'],
    ['Manuscript', [], 'manuscript-2'],
    ['As written', [], 'as-written-2'],
    ['  Trade -- 6×9 ', [], 'trade-6-9'],
  ])('%j with %j taken gives %s', (name, taken, id) => {
    expect(typesetId(name, taken)).toBe(id);
  });
});

describe('file names', () => {
  const chapter = (from: number, text: string): Chapter => ({ from, to: from + 1, text, words: 1 });
  const basis = (change: Partial<NameBasis>): NameBasis => ({
    what: 'whole',
    chosen: [],
    pages: 10,
    tab: 'Moor',
    format: 'docx',
    ...change,
  });

  it.each([
    ['the whole tab', basis({}), 'Moor.docx'],
    ['chapters mode with none chosen', basis({ what: 'chapters' }), 'Moor.docx'],
    ['one chapter', basis({ what: 'chapters', chosen: [chapter(4, 'Two')] }), 'Two.docx'],
    [
      'the first and last chapter in paragraph order',
      basis({ what: 'chapters', chosen: [chapter(9, 'Three'), chapter(0, 'One'), chapter(4, 'Two')] }),
      'One–Three.docx',
    ],
    ['chosen chapters outside chapters mode', basis({ chosen: [chapter(0, 'One')], format: 'pdf' }), 'Moor.pdf'],
    ['the first pages', basis({ what: 'pages', pages: 3, format: 'tex' }), 'Moor — first 3 pages.tex'],
    ['a "/" in a heading', basis({ what: 'chapters', chosen: [chapter(0, 'Either/Or')] }), 'Either-Or.docx'],
    ['a long tab name, cut before the ending', basis({ tab: 'x'.repeat(80), format: 'epub' }), `${'x'.repeat(60)}.epub`],
    ['a cut that does not split a character', basis({ tab: `${'a'.repeat(59)}𝔅𝔅` }), `${'a'.repeat(59)}𝔅.docx`],
  ])('%s', (_what, given, name) => {
    expect(defaultName(given)).toBe(name);
  });

  it.each([
    ['Query letter.pdf', 'docx', 'Query letter.docx'],
    ['Query letter', 'docx', 'Query letter.docx'],
    ['Draft.DOCX', 'pdf', 'Draft.pdf'],
    ['Draft.Tex', 'html', 'Draft.html'],
    ['notes.txt', 'epub', 'notes.txt.epub'],
    ['v1.2.pdf', 'pdf', 'v1.2.pdf'],
  ] as const)('%s as %s is %s', (name, format, out) => {
    expect(withFormat(name, format)).toBe(out);
  });

  it.each([
    ['0', 1],
    ['abc', 1],
    ['', 1],
    ['-4', 1],
    ['12', 12],
    [' 7 ', 7],
    ['2.7', 2],
  ])('a page count typed as %j is %i', (typed, count) => {
    expect(pageCount(typed)).toBe(count);
  });
});

describe('chapter paragraphs', () => {
  const paras = ['# One', 'a', '## One.1', 'b', '# Two', 'c'].map((text) => ({ level: 0, item: null, text }));
  const one: Chapter = { from: 0, to: 4, text: 'One', words: 3 };
  const inner: Chapter = { from: 2, to: 4, text: 'One.1', words: 2 };
  const two: Chapter = { from: 4, to: 6, text: 'Two', words: 2 };
  const texts = (chosen: Chapter[]) => chapterParagraphs(paras, chosen).map((p) => p.text);

  it('takes the chosen chapters in paragraph order', () => {
    expect(texts([two, inner])).toEqual(['## One.1', 'b', '# Two', 'c']);
  });

  it('gives a section inside a chosen chapter once', () => {
    expect(texts([inner, one, two])).toEqual(['# One', 'a', '## One.1', 'b', '# Two', 'c']);
  });
});

describe('the export folder', () => {
  beforeEach(() => localStorage.clear());

  it.each([
    ['/home/ann/Books/Moor', '/home/ann/Documents'],
    ['/Users/ann/Moor', '/Users/ann/Documents'],
    ['/srv/books/Moor', '/srv/books/Moor/exports'],
    ['/home/ann', '/home/ann/exports'],
  ])('for a project at %s is %s by default', (project, folder) => {
    expect(exportDir(project)).toBe(folder);
    expect(defaultExportDir(project)).toBe(folder);
  });

  it('is the remembered one once chosen', () => {
    rememberExportDir('/tmp/out');
    expect(exportDir('/home/ann/Moor')).toBe('/tmp/out');
  });
});

describe('the typeset editor record', () => {
  const base: Typeset = {
    id: 'trade',
    name: 'Trade',
    paper: { width_pt: 595.280029296875, height_pt: 841.8900146484375 },
    margin_in: 0.75,
    size_pt: 11,
    justify: true,
    indent_after_heading: false,
    scene_break: ' * ',
    citation_style: 'apa',
    running: { header: { right: '{surname} / {page}' }, omit_on_first: true },
    hands: { b: '2', a: '1' },
  };
  const taken = { ids: ['as-written', 'manuscript', 'trade', 'other'], names: ['As written', 'Manuscript', 'Trade', 'Other'] };
  const save = (form: ReturnType<typeof formOf>, isNew = false, typeset = base) =>
    recordOf(form, typeset, isNew, taken.ids, taken.names);

  it('gives back an unchanged typeset as it was', () => {
    const form = formOf(base, false);
    expect(form.paper).toBe('a4');
    expect(form.justify).toBe('on');
    expect(form.indent_after_heading).toBe('off');
    expect(form.one_space).toBe('');
    expect(save(form)).toEqual({ ...base, paper: { width_pt: 595.28, height_pt: 841.89 } });
  });

  it('starts a new typeset as a copy under a new id', () => {
    const form = formOf(base, true);
    expect(form.name).toBe('Trade (copy)');
    expect(save(form, true)).toMatchObject({ id: 'trade-copy', name: 'Trade (copy)', hands: { a: '1', b: '2' } });
  });

  it.each([
    [{ width_pt: 611.2, height_pt: 792.9 }, 'letter'],
    [{ width_pt: 432, height_pt: 650 }, 'own'],
  ])('presets the paper %j to %s, keeping a size of its own', (paper, preset) => {
    const form = formOf({ id: 'p', name: 'P', paper }, false);
    expect(form.paper).toBe(preset);
    const record = save(form, false, { id: 'p', name: 'P', paper }) as Typeset;
    expect(record.paper).toEqual(preset === 'own' ? paper : { width_pt: 612, height_pt: 792 });
  });

  it('leaves out what is blank or as the document says, and keeps the mark untrimmed', () => {
    const form = formOf(base, false);
    Object.assign(form, { paper: '', margin_in: '', size_pt: ' ', justify: '', indent_after_heading: 'on', font: '  ' });
    form.citation_style = '';
    form.head = [' ', '', ''];
    const record = save(form) as Typeset;
    expect(record).toEqual({ id: 'trade', name: 'Trade', indent_after_heading: true, scene_break: ' * ', hands: base.hands });
  });

  it('builds the running head from the filled slots only, trimmed', () => {
    const form = formOf({ id: 'r', name: 'R' }, false);
    form.foot = ['', ' {page} ', ''];
    expect((save(form, false, { id: 'r', name: 'R' }) as Typeset).running).toEqual({
      footer: { center: '{page}' },
      omit_on_first: false,
    });
  });

  it.each([
    ['   ', false, 'A typeset needs a name.'],
    [' Other ', false, 'There is already a typeset called “Other”.'],
    ['Trade', true, 'There is already a typeset called “Trade”.'],
  ])('refuses the name %j (new: %s)', (name, isNew, error) => {
    const form = formOf(base, isNew);
    form.name = name;
    expect(save(form, isNew)).toBe(error);
  });

  it('lets an edited typeset keep its own name', () => {
    expect(save(formOf(base, false))).toMatchObject({ id: 'trade', name: 'Trade' });
  });
});
