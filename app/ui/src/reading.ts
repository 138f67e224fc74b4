// The page the author reads: typeface, size, line spacing, width, letter spacing, paragraph
// style and heading size, kept in the page's storage under "dovrin.type" and applied as style
// variables on the root element. It is never part of the document; the document's own page
// set-up only supplies defaults and the spacing around headings.
import './reading.css';
import { coreApi } from './core';
import { el } from './dom';
import { reportError } from './errors';
import { showNote } from './frame';
import { screen } from './screen';
import { readStoredJson, storeOrThrow } from './storage';

export type ParaStyle = 'indent' | 'space';

export interface ReadingPrefs {
  /** A CSS font list. */
  font: string;
  /** Points. */
  size: number;
  /** Tenths of the line height: 17 reads 1.7. */
  lead: number;
  /** Characters. */
  width: number;
  /** Hundredths of an em. */
  tracking: number;
  para: ParaStyle;
  headScale: number;
  /** Members a later version stored stay in the object. */
  [other: string]: unknown;
}

/** The document's page set-up as a saved state carries it; the members this page reads. */
export interface PageSetup {
  line_spacing?: number;
  first_line_indent_pt?: number;
  space_after_pt?: number;
  indent_after_heading?: boolean;
  heading_before_pt?: number | null;
  heading_after_pt?: number | null;
}

const KEY = 'dovrin.type';
export const DEFAULT_FONT = '"Newsreader", Georgia, serif';

export const DEFAULT_READING: Readonly<ReadingPrefs> = {
  font: DEFAULT_FONT,
  size: 13,
  lead: 17,
  width: 66,
  tracking: 0,
  para: 'indent',
  headScale: 1,
};

// ---- the families -------------------------------------------------------------------------------

/** One family of the "fonts" reply. */
export interface FontFamily {
  name: string;
  /** "user" for a family the user installed (and the page's own); anything else is a system family. */
  source: string;
  faces: number;
  embeddable: string;
}

interface Known {
  name: string;
  role: string;
  note: string;
}

/** The families the page ships, in the order they are offered. */
export const SHIPPED: readonly (Known & { faces: number })[] = [
  { name: 'Newsreader', role: 'Reading', note: 'Made for long-form screen reading', faces: 2 },
  { name: 'Literata', role: 'Reading', note: "Google Books' reading face", faces: 2 },
  { name: 'EB Garamond', role: 'Reading', note: 'Classical, warm, low stroke contrast', faces: 2 },
  { name: 'Atkinson Hyperlegible Next', role: 'Legibility', note: 'Braille Institute — designed for low vision', faces: 16 },
  { name: 'Fraunces', role: 'Display', note: 'High stroke contrast — headings, not body', faces: 2 },
  { name: 'IBM Plex Mono', role: 'Monospace', note: 'Fixed width', faces: 2 },
  { name: 'Solitreo', role: 'Script', note: 'Sephardic Hebrew cursive — passages only', faces: 1 },
];

/** System families worth naming, offered after the shipped ones when the platform has them. */
export const KNOWN_SYSTEM: readonly Known[] = [
  { name: 'Iowan Old Style', role: 'Reading', note: 'Apple\'s book face — warm, generous' },
  { name: 'Georgia', role: 'Reading', note: 'Designed for screens, sturdy at small sizes' },
  { name: 'Palatino', role: 'Reading', note: 'Calligraphic, open counters' },
  { name: 'Charter', role: 'Reading', note: 'Low contrast, holds up when dimmed' },
  { name: 'Times New Roman', role: 'Manuscript', note: 'What most submission guidelines ask for' },
  { name: 'New York', role: 'Reading', note: "Apple's modern serif" },
  { name: 'Menlo', role: 'Monospace', note: 'Fixed width' },
];

/** Families that set one script only, and can never be the reading font. */
export const SCRIPT_ONLY: Readonly<Record<string, string>> = {
  Solitreo: 'Hebrew script only — for Ladino and Hebrew passages, not for setting a whole document.',
};

const EMBEDDING_NOTES: Readonly<Record<string, string>> = {
  'preview-print': 'Can be embedded for export, but not for a copy someone will keep editing.',
  restricted: 'Its licence forbids embedding, so it cannot travel with a document.',
  unknown: 'No embedding permission declared — treated as forbidden, because guessing wrong is a licensing problem.',
};

const LIST_LIMIT = 60;
const lower = (name: string) => name.toLowerCase();
const shippedAt = new Map(SHIPPED.map((f, i) => [lower(f.name), i]));
const knownAt = new Map(KNOWN_SYSTEM.map((f, i) => [lower(f.name), i]));

/** The shipped families followed by every reported one whose name is not a shipped family's. */
export function familyList(reported: readonly FontFamily[]): FontFamily[] {
  const shipped = SHIPPED.map((f) => ({ name: f.name, source: 'user', faces: f.faces, embeddable: 'installable' }));
  return [...shipped, ...reported.filter((f) => !shippedAt.has(lower(f.name)))];
}

const isKnown = (f: FontFamily) => shippedAt.has(lower(f.name)) || knownAt.has(lower(f.name));

/** Where a family stands in the list: shipped, then known system families, then the rest, the user's first. */
function rank(f: FontFamily): number {
  const shipped = shippedAt.get(lower(f.name));
  if (shipped != null) return shipped;
  const known = knownAt.get(lower(f.name));
  if (known != null) return SHIPPED.length + known;
  return SHIPPED.length + KNOWN_SYSTEM.length + (f.source === 'user' ? 0 : 1);
}

export interface ShownFamilies {
  families: FontFamily[];
  /** After which shown family the divider stands, and the count it names; null for none. */
  divider: { after: number; rest: number } | null;
}

/** The families whose names hold the search text, in offering order, cut to 60, with the divider. */
export function shownFamilies(all: readonly FontFamily[], search: string): ShownFamilies {
  const wanted = lower(search.trim());
  const families = all
    .filter((f) => lower(f.name).includes(wanted))
    .sort((a, b) => rank(a) - rank(b) || (rank(a) >= SHIPPED.length + KNOWN_SYSTEM.length ? a.name.localeCompare(b.name) : 0))
    .slice(0, LIST_LIMIT);
  let last = -1;
  families.forEach((f, i) => {
    if (isKnown(f)) last = i;
  });
  const divider = last >= 0 && last < families.length - 1 ? { after: last, rest: all.length - (last + 1) } : null;
  return { families, divider };
}

/** What the list says of a family: its role, its warning when limited, and its tooltip. */
export function familyLabel(f: FontFamily): { role: string; warning: string | null; tooltip: string; disabled: boolean } {
  const known = SHIPPED.find((k) => lower(k.name) === lower(f.name)) ?? KNOWN_SYSTEM.find((k) => lower(k.name) === lower(f.name));
  const role = known?.role ?? (f.source === 'user' ? 'installed' : 'system');
  const script = SCRIPT_ONLY[f.name];
  if (script) return { role, warning: 'Hebrew only', tooltip: script, disabled: true };
  const embedding = EMBEDDING_NOTES[f.embeddable];
  if (embedding) return { role, warning: "can't embed", tooltip: embedding, disabled: false };
  return { role, warning: null, tooltip: known?.note ?? `${f.faces} ${f.faces === 1 ? 'face' : 'faces'}`, disabled: false };
}

/** The first family of a CSS font list, without its quotes. */
export function firstFamily(font: string): string {
  return font.split(',')[0]!.trim().replace(/^"/, '').replace(/"$/, '');
}

// ---- the preferences ----------------------------------------------------------------------------

let pageSetup: PageSetup | null = null;

const isNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

/** The reading preferences in force: defaults, then the document's page set-up, then what the reader stored. */
export function readingPrefs(): ReadingPrefs {
  const base: ReadingPrefs = { ...DEFAULT_READING };
  // A set-up without a line spacing (0) has nothing to say about the leading.
  if (pageSetup?.line_spacing) base.lead = Math.round(pageSetup.line_spacing * 10);
  if (pageSetup) base.para = (pageSetup.first_line_indent_pt ?? 0) > 0 ? 'indent' : 'space';
  const read = readStoredJson(KEY);
  const s = read != null && typeof read === 'object' && !Array.isArray(read) ? (read as Record<string, unknown>) : {};
  const prefs: ReadingPrefs = {
    ...s,
    font: typeof s.font === 'string' && s.font.trim() ? s.font : base.font,
    size: isNumber(s.size) ? s.size : base.size,
    lead: isNumber(s.lead) ? s.lead : base.lead,
    width: isNumber(s.width) ? s.width : base.width,
    tracking: isNumber(s.tracking) ? s.tracking : base.tracking,
    para: s.para === 'indent' || s.para === 'space' ? s.para : base.para,
    headScale: isNumber(s.headScale) ? s.headScale : base.headScale,
  };
  if (SCRIPT_ONLY[firstFamily(prefs.font)] != null) prefs.font = DEFAULT_FONT;
  // An older version stored pixels.
  if (prefs.size > 24) prefs.size = Math.round((prefs.size * 3) / 4);
  return prefs;
}

export function widthWord(width: number): string {
  if (width < 50) return 'narrow';
  if (width < 62) return 'snug';
  if (width <= 72) return 'comfortable';
  if (width <= 85) return 'wide';
  return 'very wide';
}

export function trackingWord(tracking: number): string {
  if (tracking <= 0) return 'normal';
  if (tracking <= 3) return 'slight';
  if (tracking <= 7) return 'open';
  return 'wide';
}

/** Sets the reading style variables on the root element. */
export function applyReading(prefs: ReadingPrefs): void {
  const style = document.documentElement.style;
  style.setProperty('--editor-font', prefs.font);
  style.setProperty('--editor-size', `${(prefs.size * 4) / 3}px`);
  style.setProperty('--editor-leading', String(prefs.lead / 10));
  style.setProperty('--editor-width', `${prefs.width}ch`);
  style.setProperty('--editor-tracking', `${prefs.tracking / 100}em`);
  style.setProperty('--h-scale', String(prefs.headScale));
  const indent = pageSetup?.first_line_indent_pt ?? 0;
  let [paraIndent, paraGap] = prefs.para === 'indent' ? ['1.6em', '0.35em'] : ['0', '1.1em'];
  // A book indented by its own set-up reads with its own measures.
  if (prefs.para === 'indent' && indent > 0) [paraIndent, paraGap] = [`${indent}pt`, `${pageSetup?.space_after_pt ?? 0}pt`];
  style.setProperty('--para-indent', paraIndent);
  style.setProperty('--para-gap', paraGap);
}

/** Remembers the document's page set-up and sets the spacing around headings from it. */
export function applyPageSetup(setup: PageSetup | null | undefined): void {
  pageSetup = setup && typeof setup === 'object' ? setup : null;
  const root = document.documentElement;
  root.classList.toggle('indent-after-heading', pageSetup?.indent_after_heading === true);
  for (const [name, value] of [
    ['--heading-before', pageSetup?.heading_before_pt],
    ['--heading-after', pageSetup?.heading_after_pt],
  ] as const) {
    if (typeof value === 'number') root.style.setProperty(name, `${value}pt`);
    else root.style.removeProperty(name);
  }
}

// ---- the Typography panel -----------------------------------------------------------------------

let built = false;

function radios(name: string, choices: readonly [value: string, label: string][]): HTMLElement {
  return el(
    'div',
    { class: 'pane-choices', role: 'radiogroup' },
    ...choices.map(([value, label]) =>
      el('label', { class: 'check' }, el('input', { type: 'radio', name, value }), ` ${label}`),
    ),
  );
}

function suggestions(id: string, values: readonly [value: string, label?: string][]): HTMLElement {
  return el('datalist', { id }, ...values.map(([value, label]) => el('option', { value, label: label ?? null })));
}

const field = (label: string, ...rest: (HTMLElement | string)[]) => el('label', { class: 'pane-field' }, label, ...rest);

/** Builds the "type" panel the first time it opens, and wires it. */
export function setUpReadingPane(): void {
  const host = document.getElementById('panel-type');
  if (!host || built) return;
  built = true;
  const search = el('input', {
    type: 'search',
    id: 'fontSearch',
    role: 'combobox',
    'aria-controls': 'fontList',
    'aria-autocomplete': 'list',
    'aria-expanded': 'false',
    'aria-label': 'Reading font',
    placeholder: 'Search 400+ installed fonts…',
    spellcheck: 'false',
    autocomplete: 'off',
  }) as HTMLInputElement;
  const list = el('div', { id: 'fontList', role: 'listbox', 'aria-label': 'Installed fonts', 'aria-busy': 'true' });
  const size = el('input', { type: 'number', id: 'typeSize', min: 8, max: 24, step: 0.5, list: 'typeSizes' }) as HTMLInputElement;
  const lead = el('input', { type: 'number', id: 'typeLead', min: 1, max: 2.6, step: 0.05, list: 'typeLeads' }) as HTMLInputElement;
  const width = el('input', { type: 'range', id: 'typeWidth', min: 40, max: 100, step: 1 }) as HTMLInputElement;
  const tracking = el('input', { type: 'range', id: 'typeTracking', min: 0, max: 12, step: 1 }) as HTMLInputElement;
  const widthShown = el('span', { class: 'pane-word' });
  const trackingShown = el('span', { class: 'pane-word' });
  host.replaceChildren(
    el('h2', {}, 'Typography'),
    el(
      'section',
      { class: 'pane-group' },
      el('h3', {}, 'Reading font ', el('span', { class: 'hint' }, 'whole document')),
      search,
      list,
    ),
    el(
      'section',
      { class: 'pane-group' },
      field('Size ', size, ' pt'),
      suggestions('typeSizes', [['10'], ['11'], ['12', 'manuscript'], ['13'], ['14'], ['16'], ['18']]),
      field('Line spacing ', lead),
      suggestions('typeLeads', [['1.15', 'single'], ['1.5', '1½'], ['1.7', 'comfortable'], ['2.0', 'double']]),
      field('Page width ', width, widthShown),
      field('Letter spacing ', tracking, trackingShown),
      el(
        'p',
        { class: 'hint' },
        el('em', {}, 'This is the page you read, not the page you print.'),
        ' Margins, trim size and spacing in the exported document come from the export template.',
      ),
    ),
    el(
      'section',
      { class: 'pane-group' },
      el('h3', {}, 'Paragraphs'),
      radios('typePara', [
        ['indent', 'Indented (book)'],
        ['space', 'Spaced (manuscript)'],
      ]),
      el('h3', {}, 'Heading size'),
      radios('typeHeads', [
        ['0.75', 'Restrained'],
        ['1', 'Standard'],
        ['1.3', 'Prominent'],
        ['1.6', 'Display'],
      ]),
      el('p', { class: 'hint' }, 'Chapter titles in print usually sit between Restrained and Standard; Display suits a title page.'),
      el('p', { class: 'hint' }, 'Everything here changes how the text looks on this screen only.'),
      el('p', { class: 'hint' }, 'Nothing here is saved with the document, hashed, or sent to an export.'),
    ),
  );

  let font = readingPrefs().font;
  let families: FontFamily[] | null = null;

  const checked = (name: string) => host.querySelector<HTMLInputElement>(`input[name=${name}]:checked`)?.value;
  const fill = () => {
    const prefs = readingPrefs();
    font = prefs.font;
    size.value = String(prefs.size);
    lead.value = (prefs.lead / 10).toFixed(2);
    width.value = String(prefs.width);
    tracking.value = String(prefs.tracking);
    widthShown.textContent = widthWord(prefs.width);
    trackingShown.textContent = trackingWord(prefs.tracking);
    for (const box of host.querySelectorAll<HTMLInputElement>('input[name=typePara]')) box.checked = box.value === prefs.para;
    for (const box of host.querySelectorAll<HTMLInputElement>('input[name=typeHeads]')) {
      box.checked = Number(box.value) === prefs.headScale;
    }
    search.value = firstFamily(prefs.font);
  };

  // The fields become the stored preferences; members the fields do not show stay as stored.
  const store = () => {
    const was = readingPrefs();
    const within = (value: number, low: number, high: number, fallback: number) =>
      Number.isFinite(value) ? Math.min(high, Math.max(low, value)) : fallback;
    const prefs: ReadingPrefs = {
      ...was,
      font,
      size: within(size.valueAsNumber, 8, 24, was.size),
      lead: Math.round(within(lead.valueAsNumber, 1, 2.6, was.lead / 10) * 10),
      width: within(width.valueAsNumber, 40, 100, was.width),
      tracking: Math.round(within(tracking.valueAsNumber, 0, 12, was.tracking)),
      para: checked('typePara') === 'space' ? 'space' : 'indent',
      headScale: Number(checked('typeHeads') ?? was.headScale),
    };
    widthShown.textContent = widthWord(prefs.width);
    trackingShown.textContent = trackingWord(prefs.tracking);
    applyReading(prefs);
    try {
      storeOrThrow(KEY, JSON.stringify(prefs));
    } catch (e) {
      reportError(e);
    }
  };

  const drawList = (filter: string) => {
    if (!families) return;
    const { families: shown, divider } = shownFamilies(families, filter);
    const current = lower(firstFamily(font));
    const rows: HTMLElement[] = [];
    shown.forEach((f, i) => {
      const label = familyLabel(f);
      const row = el(
        'button',
        {
          type: 'button',
          role: 'option',
          class: label.warning ? 'font-option limited' : 'font-option',
          'aria-selected': String(lower(f.name) === current),
          title: label.tooltip,
          disabled: label.disabled,
        },
        el('span', { class: 'font-name', style: `font-family: "${f.name.replaceAll('"', '')}", var(--editor-font)` }, f.name),
        el('span', { class: 'font-role' }, label.role),
        label.warning ? el('span', { class: 'font-warning' }, label.warning) : null,
      );
      row.addEventListener('click', () => choose(f.name));
      rows.push(row);
      if (divider?.after === i) rows.push(el('div', { class: 'font-divider', role: 'separator' }, `— everything else (${divider.rest}) —`));
    });
    if (!shown.length) rows.push(el('p', { class: 'font-none' }, `No family matching “${filter}”.`));
    list.replaceChildren(...rows);
    search.setAttribute('aria-expanded', String(shown.length > 0));
  };

  const choose = (name: string) => {
    const view = screen()?.editor()?.view;
    if (view && !view.state.selection.empty) {
      showNote(
        'Typeface here sets the reading font for the whole document. Applying a face to selected text is coming with inline formatting — until then it could not survive a checkpoint.',
      );
    }
    font = `"${name}", Georgia, serif`;
    search.value = name;
    store();
    drawList(name);
  };

  fill();
  search.addEventListener('focus', () => {
    search.select();
    drawList('');
  });
  search.addEventListener('input', () => drawList(search.value));
  for (const input of [size, lead, width, tracking]) input.addEventListener('input', store);
  for (const box of host.querySelectorAll<HTMLInputElement>('input[type=radio]')) box.addEventListener('change', store);

  coreApi.fonts().then(
    (reply: FontFamily[]) => {
      families = familyList(Array.isArray(reply) ? reply : []);
      list.removeAttribute('aria-busy');
      drawList('');
    },
    () => {
      list.removeAttribute('aria-busy');
      list.replaceChildren(el('p', { class: 'font-none' }, 'Could not read installed fonts.'));
    },
  );
}
