// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { fitAxis } from '../../src/contextmenu';
import { isMac, platformKeys, translateTitles } from '../../src/keys';
import { plainRecord, sectionsForClipboard } from '../../src/nav';
import { graphemes, statusText } from '../../src/status';

describe('shortcut glyphs off a Mac', () => {
  it.each([
    ['⌘⌥N', 'Ctrl+Alt+N'],
    ['⌘⇧8', 'Ctrl+Shift+8'],
    ['⌘⏎', 'Ctrl+Enter'],
    ['⌘⌃K', 'Ctrl+K'],
    ['⇧⌥⌘f', 'Ctrl+Alt+Shift+F'],
    ['Switch document (⌘P)', 'Switch document (Ctrl+P)'],
    ['Bold  ⌘B, then ⌥1', 'Bold  Ctrl+B, then Alt+1'],
    ['a lone ⌘ before a blank', 'a lone ⌘ before a blank'],
  ])('%s reads %s', (text, written) => {
    expect(platformKeys(text, false)).toBe(written);
    expect(platformKeys(text, true)).toBe(text);
  });

  it('tells a Mac by the platform name, its older field, then the agent text', () => {
    expect(isMac({ userAgentData: { platform: 'macOS' }, platform: 'Win32' })).toBe(true);
    expect(isMac({ userAgentData: { platform: '' }, platform: 'iPad' })).toBe(true);
    expect(isMac({ userAgent: 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0)' })).toBe(true);
    expect(isMac({ platform: 'Linux x86_64', userAgent: 'Macintosh' })).toBe(false);
  });

  it('rewrites only the tooltips that name a glyph, and none on a Mac', () => {
    document.body.innerHTML = '<button title="Hide navigation (⌥1)"></button><button title="All projects"></button>';
    translateTitles(document, true);
    expect(document.body.querySelector('button')!.title).toBe('Hide navigation (⌥1)');
    translateTitles(document, false);
    expect([...document.body.querySelectorAll('button')].map((b) => b.title)).toEqual(['Hide navigation (Alt+1)', 'All projects']);
  });
});

describe('a context menu fitted on one axis of a 1000 px window', () => {
  it.each([
    ['fits after the point', 100, 200, 100],
    ['flips before the point near the far edge', 990, 200, 790],
    ['goes as far as it fits when neither side has room', 150, 900, 92],
    ['never closer than 8 px to the start', 300, 990, 8],
  ])('%s', (_what, at, size, start) => {
    expect(fitAxis(at, size, 1000)).toBe(start);
  });
});

describe('the status line', () => {
  it('reads the counts, the op log and the save state, or the selection first', () => {
    expect(statusText({ words: 12345, paragraphs: 2, opLogKb: 3.04, dirty: false })).toBe(
      '12,345 words · 2 paragraphs · op log 3.0 KB · matches checkpoint',
    );
    expect(statusText({ words: 7, paragraphs: 1, opLogKb: null, dirty: true, selection: { words: 2, characters: 7 } })).toBe(
      '2 of 7 words · 7 characters with spaces · 1 paragraphs · uncommitted changes',
    );
  });

  it('counts characters as graphemes', () => {
    expect(graphemes('wide 🌍')).toBe(6);
    expect(graphemes('👩‍👩‍👧 e\u0301')).toBe(3);
  });
});

describe('sections copied from the outline', () => {
  it('takes escapes and emphasis out of the plain text', () => {
    expect(plainRecord('a \\*star\\* and ***all*** **bold** *it*')).toBe('a *star* and all bold it');
  });

  it('writes headings, items, paragraphs and blank lines as HTML, closing open emphasis', () => {
    const { plain, html } = sectionsForClipboard([
      { level: 2, item: null, text: 'One & *two*' },
      { level: 0, item: { ordered: false, depth: 0 }, text: '**b** <x>' },
      { level: 0, item: null, text: '' },
      { level: 0, item: null, text: '***both*** and *open' },
    ]);
    expect(plain).toBe('One & two\n\nb <x>\n\n\n\nboth and open');
    expect(html).toBe(
      '<div>\n<h2>One &amp; two</h2>\n<li><b>b</b> &lt;x&gt;</li>\n<p>\u00a0</p>\n<p><b><i>both</i></b> and <i>open</i></p>\n</div>',
    );
  });
});
