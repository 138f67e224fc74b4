// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import {
  applyPageSetup,
  applyReading,
  DEFAULT_FONT,
  familyLabel,
  familyList,
  readingPrefs,
  shownFamilies,
  type FontFamily,
} from '../../src/reading';

afterEach(() => {
  localStorage.clear();
  applyPageSetup(null);
});

const store = (prefs: object) => localStorage.setItem('dovrin.type', JSON.stringify(prefs));

describe('readingPrefs', () => {
  it.each([
    ['a size of 28 was pixels', { size: 28 }, { size: 21 }],
    ['a size of 22 stays', { size: 22 }, { size: 22 }],
    ['Solitreo is never the reading font', { font: '"Solitreo", Georgia, serif' }, { font: DEFAULT_FONT }],
    ['an unquoted script-only family too', { font: 'Solitreo, serif' }, { font: DEFAULT_FONT }],
    ['another family is kept', { font: '"Literata", Georgia, serif' }, { font: '"Literata", Georgia, serif' }],
    ['members of the wrong type read as defaults', { size: '13', para: 'justified' }, { size: 13, para: 'indent' }],
  ])('%s', (_, stored, expected) => {
    store(stored);
    expect(readingPrefs()).toMatchObject(expected);
  });

  it('takes leading and paragraph style from the document when the reader stored none', () => {
    applyPageSetup({ line_spacing: 2, first_line_indent_pt: 0 });
    expect(readingPrefs()).toMatchObject({ lead: 20, para: 'space', size: 13 });
    applyPageSetup({ line_spacing: 1.15, first_line_indent_pt: 18 });
    expect(readingPrefs()).toMatchObject({ lead: 12, para: 'indent' });
    store({ lead: 15, para: 'space', later: 1 });
    expect(readingPrefs()).toMatchObject({ lead: 15, para: 'space', later: 1 });
    localStorage.setItem('dovrin.type', '[unreadable');
    expect(readingPrefs()).toMatchObject({ lead: 12, para: 'indent', width: 66 });
  });

  it('applies sizes in pixels, tenths as a factor and the set-up\'s own indent', () => {
    applyPageSetup({ first_line_indent_pt: 18, space_after_pt: 6, heading_before_pt: 24 });
    applyReading({ ...readingPrefs(), size: 12, lead: 15, tracking: 3 });
    const style = document.documentElement.style;
    expect(style.getPropertyValue('--editor-size')).toBe('16px');
    expect(style.getPropertyValue('--editor-leading')).toBe('1.5');
    expect(style.getPropertyValue('--editor-tracking')).toBe('0.03em');
    expect(style.getPropertyValue('--para-indent')).toBe('18pt');
    expect(style.getPropertyValue('--para-gap')).toBe('6pt');
    expect(style.getPropertyValue('--heading-before')).toBe('24pt');
    applyPageSetup(null);
    applyReading({ ...readingPrefs(), para: 'space' });
    expect(style.getPropertyValue('--para-indent')).toBe('0');
    expect(style.getPropertyValue('--para-gap')).toBe('1.1em');
    expect(style.getPropertyValue('--heading-before')).toBe('');
  });
});

describe('the typeface list', () => {
  const family = (name: string, source = 'system', embeddable = 'installable', faces = 4): FontFamily => ({ name, source, faces, embeddable });
  const reported = [
    family('DejaVu Sans'),
    family('Georgia'),
    family('newsreader'),
    family('Zilla Slab', 'user'),
    family('Arial', 'system', 'restricted'),
    family('Times New Roman'),
  ];

  it('offers shipped families, then known ones in their order, then the user\'s, then the rest by name', () => {
    const all = familyList(reported);
    expect(all).toHaveLength(12);
    const { families, divider } = shownFamilies(all, '');
    expect(families.map((f) => f.name)).toEqual([
      'Newsreader',
      'Literata',
      'EB Garamond',
      'Atkinson Hyperlegible Next',
      'Fraunces',
      'IBM Plex Mono',
      'Solitreo',
      'Georgia',
      'Times New Roman',
      'Zilla Slab',
      'Arial',
      'DejaVu Sans',
    ]);
    expect(divider).toEqual({ after: 8, rest: 3 });
  });

  it('counts the divider from the whole list when filtering, and has none without known families or others', () => {
    const all = familyList(reported);
    // "a": Newsreader, Literata, EB Garamond, Atkinson…, Fraunces, Georgia, Times New Roman, Zilla Slab, Arial, DejaVu Sans
    const some = shownFamilies(all, 'A');
    expect(some.divider).toEqual({ after: 6, rest: 12 - 7 });
    expect(shownFamilies(all, 'slab').divider).toBeNull();
    expect(shownFamilies(all, 'garamond').divider).toBeNull();
  });

  it('cuts the list to 60', () => {
    const many = Array.from({ length: 80 }, (_, i) => family(`Face ${String(i).padStart(2, '0')}`));
    const { families, divider } = shownFamilies(familyList(many), '');
    expect(families).toHaveLength(60);
    expect(families.at(-1)!.name).toBe('Face 52');
    expect(divider).toEqual({ after: 6, rest: 80 });
  });

  it.each([
    ['a script-only family is disabled', family('Solitreo', 'user'), { role: 'Script', warning: 'Hebrew only', disabled: true }],
    ['a restricted family cannot embed', family('Arial', 'system', 'restricted'), { role: 'system', warning: "can't embed", tooltip: 'Its licence forbids embedding, so it cannot travel with a document.' }],
    ['a known family shows its note', family('Georgia'), { role: 'Reading', warning: null, tooltip: 'Designed for screens, sturdy at small sizes' }],
    ['an installed family counts its faces', family('Zilla Slab', 'user', 'editable', 1), { role: 'installed', warning: null, tooltip: '1 face' }],
  ])('%s', (_, f, expected) => {
    expect(familyLabel(f)).toMatchObject(expected);
  });
});
