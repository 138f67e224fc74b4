// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import { applyAppearance, inkAndPaper, readAppearance } from '../../src/appearance';

afterEach(() => localStorage.clear());

describe('ink and paper', () => {
  it.each([
    // dark: the ink base #ece5d8 over the paper #16130f at the table's percentage
    ['dark, maximum contrast, dimmest', 2, 3, true, 'rgb(176, 170, 160)', 'rgb(22, 19, 15)'],
    ['dark, default', 0, 0, true, 'rgb(210, 204, 192)', 'rgb(22, 19, 15)'],
    ['dark, full contrast and brightness is the ink base', 2, 0, true, 'rgb(236, 229, 216)', 'rgb(22, 19, 15)'],
    // light: contrast moves the ink toward the paper or toward black; brightness greys the paper
    ['light, default', 0, 0, false, 'rgb(30, 25, 19)', 'rgb(246, 242, 233)'],
    ['light, maximum contrast', 2, 0, false, 'rgb(23, 20, 15)', 'rgb(246, 242, 233)'],
    ['light, softest on the dimmest paper', -2, 3, false, 'rgb(71, 66, 59)', 'rgb(188, 183, 172)'],
  ])('%s', (_, contrast, dim, dark, ink, paper) => {
    expect(inkAndPaper(contrast, dim, dark)).toEqual({ ink, paper });
  });
});

describe('the stored appearance', () => {
  it('reads defaults from nothing or from an unreadable value, keeps unknown members and clamps the scales', () => {
    expect(readAppearance()).toMatchObject({ contrast: 0, dim: 0, theme: 'system', grain: false });
    localStorage.setItem('dovrin.a11y', '{not json');
    expect(readAppearance().theme).toBe('system');
    localStorage.setItem('dovrin.a11y', JSON.stringify({ contrast: 9, dim: -1, theme: 'sepia', bold: true, later: 'kept' }));
    expect(readAppearance()).toMatchObject({ contrast: 2, dim: 0, theme: 'system', bold: true, later: 'kept' });
  });

  it('sets the theme attribute, the ink and paper and the switch classes on the root', () => {
    applyAppearance({ ...readAppearance(), theme: 'dark', contrast: 2, dim: 3, grain: true, motion: true });
    const root = document.documentElement;
    expect(root.getAttribute('data-theme')).toBe('dark');
    expect(root.style.getPropertyValue('--ink')).toBe('rgb(176, 170, 160)');
    expect([...root.classList].sort()).toEqual(['no-grain', 'no-motion', 'palette-dark']);
    applyAppearance(readAppearance());
    expect(root.hasAttribute('data-theme')).toBe(false);
    expect(root.classList.length).toBe(0);
  });
});
