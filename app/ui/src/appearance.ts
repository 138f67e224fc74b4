// How the page meets the reader's eyes: theme, contrast, surface brightness and four switches,
// kept in the page's storage under "dovrin.a11y" and applied as the root element's theme
// attribute, ink and paper, and classes. Nothing of it reaches the core or the document.
import './appearance.css';
import { el } from './dom';
import { errorText } from './errors';
import { readStoredJson, storeOrThrow } from './storage';

export type Theme = 'system' | 'light' | 'dark';

export interface Appearance {
  /** −2 to 2. */
  contrast: number;
  /** Surface brightness, 0 (full) to 3 (dimmest). */
  dim: number;
  theme: Theme;
  /** Reduce the paper texture. */
  grain: boolean;
  /** Heavier text. */
  bold: boolean;
  /** Reduce motion. */
  motion: boolean;
  /** Larger targets. */
  targets: boolean;
  /** Members a later version stored stay in the object. */
  [other: string]: unknown;
}

const KEY = 'dovrin.a11y';

export const DEFAULT_APPEARANCE: Readonly<Appearance> = {
  contrast: 0,
  dim: 0,
  theme: 'system',
  grain: false,
  bold: false,
  motion: false,
  targets: false,
};

export const BRIGHTNESS_WORDS = ['full', 'soft', 'dim', 'dimmest'] as const;
/** From −2 to 2. */
export const CONTRAST_WORDS = ['softest', 'softer', 'default', 'higher', 'maximum'] as const;

// The palette's ends; the style sheet holds the other tokens of both themes.
const LIGHT = { paper: '#f6f2e9', ink: '#1e1913', far: '#000000' };
const DARK = { paper: '#16130f', ink: '#ece5d8' };
const DIM_GREY = '#6b6558';
const LIGHT_PAPER_MIX = [100, 88, 74, 58];
const LIGHT_INK_MIX: Record<number, [toward: 'paper' | 'far', percent: number]> = {
  [-2]: ['paper', 74],
  [-1]: ['paper', 86],
  0: ['far', 100],
  1: ['far', 92],
  2: ['far', 78],
};
/** Rows: contrast −2 to 2; columns: brightness 0 to 3. The percentage of ink in the ink-and-paper mix. */
const DARK_INK_MIX = [
  [70, 64, 58, 53],
  [79, 72, 64, 58],
  [88, 79, 71, 63],
  [95, 85, 76, 68],
  [100, 90, 81, 72],
];

const clampInt = (value: unknown, low: number, high: number, fallback: number) =>
  typeof value === 'number' && Number.isFinite(value) ? Math.min(high, Math.max(low, Math.round(value))) : fallback;

/** The stored appearance over the defaults; an unreadable value gives the defaults. */
export function readAppearance(): Appearance {
  const stored = readStoredJson(KEY);
  if (stored == null || typeof stored !== 'object' || Array.isArray(stored)) return { ...DEFAULT_APPEARANCE };
  const s = stored as Record<string, unknown>;
  const flag = (name: string) => (typeof s[name] === 'boolean' ? (s[name] as boolean) : false);
  return {
    ...s,
    contrast: clampInt(s.contrast, -2, 2, 0),
    dim: clampInt(s.dim, 0, 3, 0),
    theme: s.theme === 'light' || s.theme === 'dark' ? s.theme : 'system',
    grain: flag('grain'),
    bold: flag('bold'),
    motion: flag('motion'),
    targets: flag('targets'),
  };
}

type Rgb = readonly [number, number, number];

function rgbOf(hex: string): Rgb {
  const n = parseInt(hex.slice(1), 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

const mix = (a: Rgb, b: Rgb, percent: number): Rgb =>
  a.map((c, i) => Math.round((c * percent + b[i]! * (100 - percent)) / 100)) as unknown as Rgb;

const css = (c: Rgb) => `rgb(${c.join(', ')})`;

/** `a` mixed `percent`% with `b` in sRGB, as "rgb(r, g, b)". */
export function mixSrgb(a: string, b: string, percent: number): string {
  return css(mix(rgbOf(a), rgbOf(b), percent));
}

/** The ink and paper of a page: light or dark, at a contrast and a surface brightness. */
export function inkAndPaper(contrast: number, dim: number, dark: boolean): { ink: string; paper: string } {
  if (dark) {
    const paper = rgbOf(DARK.paper);
    return { ink: css(mix(rgbOf(DARK.ink), paper, DARK_INK_MIX[contrast + 2]![dim]!)), paper: css(paper) };
  }
  const paper = mix(rgbOf(LIGHT.paper), rgbOf(DIM_GREY), LIGHT_PAPER_MIX[dim]!);
  const [toward, percent] = LIGHT_INK_MIX[contrast]!;
  return { ink: css(mix(rgbOf(LIGHT.ink), toward === 'far' ? rgbOf(LIGHT.far) : paper, percent)), paper: css(paper) };
}

const prefersDark = () => typeof window !== 'undefined' && window.matchMedia?.('(prefers-color-scheme: dark)').matches;

/** Whether the page reads dark: a dark theme, or the platform's dark preference under "system". */
export function isDark(theme: Theme, platformDark: boolean = prefersDark()): boolean {
  return theme === 'dark' || (theme === 'system' && platformDark);
}

let inForce: Appearance = { ...DEFAULT_APPEARANCE };

/** Sets theme, ink and paper, and the switches' classes on the root element. */
export function applyAppearance(prefs: Appearance): void {
  inForce = { ...prefs };
  const root = document.documentElement;
  if (prefs.theme === 'system') root.removeAttribute('data-theme');
  else root.setAttribute('data-theme', prefs.theme);
  const dark = isDark(prefs.theme);
  root.classList.toggle('palette-dark', dark);
  const { ink, paper } = inkAndPaper(prefs.contrast, prefs.dim, dark);
  root.style.setProperty('--ink', ink);
  root.style.setProperty('--paper', paper);
  root.classList.toggle('no-grain', prefs.grain);
  root.classList.toggle('heavier', prefs.bold);
  root.classList.toggle('no-motion', prefs.motion);
  root.classList.toggle('big-targets', prefs.targets);
}

let following = false;

/** Applies the stored appearance (at boot, before the page draws), and follows the platform's colour scheme from then on. */
export function applyStoredAppearance(): void {
  applyAppearance(readAppearance());
  if (following || typeof window === 'undefined' || !window.matchMedia) return;
  following = true;
  // A platform that turns dark while the page reads "system" must not leave light ink behind.
  window.matchMedia('(prefers-color-scheme: dark)').addEventListener('change', () => {
    applyAppearance(inForce);
    drawPane?.();
  });
}

// ---- the Accessibility panel --------------------------------------------------------------------

let drawPane: (() => void) | undefined;

const SWITCHES = ['grain', 'bold', 'motion', 'targets'] as const;
type Switch = (typeof SWITCHES)[number];

function switchRow(name: Switch, label: string, note: string | null): HTMLElement {
  return el(
    'label',
    { class: 'check' },
    el('input', { type: 'checkbox', 'data-switch': name }),
    ` ${label}`,
    note ? el('span', { class: 'hint' }, ` (${note})`) : null,
  );
}

function group(title: string, ...children: (HTMLElement | null)[]): HTMLElement {
  return el('section', { class: 'pane-group' }, el('h3', {}, title), ...children);
}

/** Wires the "access" panel the first time it opens. */
export function setUpAccessPane(): void {
  const host = document.getElementById('panel-access');
  if (!host || drawPane) return;
  const warning = el('p', { class: 'pane-warning', role: 'alert', hidden: true });
  const theme = el(
    'select',
    { id: 'a11yTheme' },
    el('option', { value: 'system' }, 'Match system'),
    el('option', { value: 'light' }, 'Light'),
    el('option', { value: 'dark' }, 'Dark'),
  ) as HTMLSelectElement;
  const dimWord = el('span', { class: 'pane-word' });
  const dimButtons = BRIGHTNESS_WORDS.map(
    (word, dim) => el('button', { type: 'button', role: 'radio', onclick: () => change({ dim }) }, word) as HTMLButtonElement,
  );
  const contrastWord = el('span', { class: 'pane-word' });
  const contrastButtons = CONTRAST_WORDS.map(
    (word, i) =>
      el(
        'button',
        { type: 'button', role: 'radio', class: 'contrast-sample', title: word, 'aria-label': word, onclick: () => change({ contrast: i - 2 }) },
        'Aa',
      ) as HTMLButtonElement,
  );
  host.replaceChildren(
    el('h2', {}, 'Accessibility'),
    warning,
    group(
      'Appearance',
      el('label', { class: 'pane-field' }, 'Theme ', theme),
      el(
        'p',
        { class: 'hint' },
        'Dark mode is a requirement for some people and a problem for others — light sensitivity needs it, astigmatism suffers in it. So it is a choice, not an assumption, and neither is the “real” one.',
      ),
    ),
    group(
      'Contrast',
      el('p', { class: 'pane-field' }, 'Surface brightness ', dimWord),
      el('div', { class: 'pane-choices', role: 'radiogroup', 'aria-label': 'Surface brightness' }, ...dimButtons),
      el(
        'p',
        { class: 'hint' },
        'Dims the interface, not the display — the paper in light mode, the text in dark. On OLED Apple hardware, lowering hardware brightness below roughly a quarter switches the panel to low-frequency PWM dimming, a strobe that causes strain and for some people makes the screen unreadable. This keeps the backlight above that threshold.',
      ),
    ),
    group(
      'Vision',
      el('p', { class: 'pane-field' }, 'Contrast ', contrastWord),
      el('div', { class: 'pane-choices', role: 'radiogroup', 'aria-label': 'Contrast' }, ...contrastButtons),
      el(
        'p',
        { class: 'hint' },
        'Runs both ways on purpose. Maximum contrast is not maximum legibility — light on dark blooms, and a bright field behind dark text glares. The softest setting still clears WCAG AA.',
      ),
      switchRow('grain', 'Reduce texture', 'paper grain lowers effective contrast'),
      switchRow('bold', 'Heavier text', null),
    ),
    group('Motion', switchRow('motion', 'Reduce motion', 'independent of the system setting')),
    group('Pointer', switchRow('targets', 'Larger targets', null)),
    group(
      'Not settings',
      el(
        'p',
        { class: 'hint' },
        'Screen readers, keyboard operation and dictation are built in rather than switched on: every control has a name, every action a key, and the text is plain text your system can read aloud.',
      ),
    ),
  );
  const boxes = new Map(SWITCHES.map((name) => [name, host.querySelector<HTMLInputElement>(`input[data-switch=${name}]`)!]));

  const draw = () => {
    const prefs = inForce;
    theme.value = prefs.theme;
    dimWord.textContent = BRIGHTNESS_WORDS[prefs.dim]!;
    contrastWord.textContent = CONTRAST_WORDS[prefs.contrast + 2]!;
    dimButtons.forEach((b, i) => b.setAttribute('aria-checked', String(i === prefs.dim)));
    // Each sample is drawn in the ink its contrast would give at this brightness and theme.
    const dark = isDark(prefs.theme);
    contrastButtons.forEach((b, i) => {
      b.setAttribute('aria-checked', String(i - 2 === prefs.contrast));
      const { ink, paper } = inkAndPaper(i - 2, prefs.dim, dark);
      b.style.color = ink;
      b.style.background = paper;
    });
    for (const [name, box] of boxes) box.checked = prefs[name];
  };

  // The panel as a whole becomes the stored object. A storage that refuses leaves the setting
  // in force until the page reloads, and says so.
  const change = (next: Partial<Appearance> = {}) => {
    const prefs: Appearance = { ...inForce, theme: theme.value as Theme, ...next };
    for (const [name, box] of boxes) prefs[name] = box.checked;
    applyAppearance(prefs);
    try {
      storeOrThrow(KEY, JSON.stringify(prefs));
      warning.hidden = true;
    } catch (e) {
      warning.textContent = `This setting is active now, but could not be saved — it will be forgotten when the app closes. ${errorText(e)}`;
      warning.hidden = false;
    }
    draw();
  };
  theme.addEventListener('change', () => change());
  for (const box of boxes.values()) box.addEventListener('change', () => change());
  drawPane = draw;
  draw();
}
