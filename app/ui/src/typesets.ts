// Typesets as the export screen edits them: the ids of new ones, the paper sizes offered, and the
// typeset editor, a dialog that works on a copy and answers with the record to save, "delete", or
// null. Every choice may be left blank, and a blank choice keeps what the manuscript says; the
// core checks the values (ranges, styles, names it already has) when the record is saved.
import type { Paper, Running, RunningLine, Typeset } from './generated/commands';
import { coreApi } from './core';
import { openDialog } from './dialogs';
import { el } from './dom';

export type { Typeset };

/** The typesets every project has; they are never edited or deleted. */
export const BUILT_IN_TYPESETS: readonly string[] = ['as-written', 'manuscript'];
export const isBuiltIn = (id: string): boolean => BUILT_IN_TYPESETS.includes(id);

export interface PaperSize {
  id: string;
  label: string;
  width: number;
  height: number;
}

export const PAPERS: readonly PaperSize[] = [
  { id: 'letter', label: 'US Letter, 8.5 × 11 in', width: 612, height: 792 },
  { id: 'a4', label: 'A4, 210 × 297 mm', width: 595.28, height: 841.89 },
  { id: '6x9', label: 'Trade paperback, 6 × 9 in', width: 432, height: 648 },
  { id: '5.5x8.5', label: 'Digest, 5.5 × 8.5 in', width: 396, height: 612 },
];

/** The paper choice for a paper whose own size is none of the offered ones: kept as it is. */
const OWN_PAPER = 'own';

/** The offered size within 1 point of the paper in both directions, if any. */
export function paperPreset(paper: Paper | null | undefined): PaperSize | undefined {
  if (!paper) return undefined;
  return PAPERS.find((p) => Math.abs(p.width - paper.width_pt) <= 1 && Math.abs(p.height - paper.height_pt) <= 1);
}

/**
 * The id of a new typeset named `name`: lower case, decomposed, every run of other characters than
 * a–z and 0–9 made "-" and none at either end ("typeset" when nothing is left); then "-2", "-3"…
 * while the id is taken or built in.
 */
export function typesetId(name: string, taken: Iterable<string>): string {
  const used = new Set([...taken, ...BUILT_IN_TYPESETS]);
  const base =
    name
      .toLowerCase()
      .normalize('NFKD')
      .replace(/[^a-z0-9]+/g, '-')
      .replace(/^-+|-+$/g, '') || 'typeset';
  let id = base;
  for (let n = 2; used.has(id); n++) id = `${base}-${n}`;
  return id;
}

/** An on/off choice: "" is "As the document says". */
export type Switch = '' | 'on' | 'off';

const NUMBER_FIELDS = ['margin_in', 'size_pt', 'line_spacing', 'first_line_indent_pt', 'space_after_pt'] as const;
const SWITCH_FIELDS = [
  'justify',
  'indent_after_heading',
  'one_space',
  'chapter_page_break',
  'center_chapters',
  'center_scene_marks',
] as const;
type NumberField = (typeof NUMBER_FIELDS)[number];
type SwitchField = (typeof SWITCH_FIELDS)[number];
type Slots = [left: string, center: string, right: string];

/** What the editor's fields hold, as typed. */
export interface TypesetForm extends Record<NumberField, string>, Record<SwitchField, Switch> {
  name: string;
  /** A paper size id, "" for "As the document says", or "own" for the typeset's own size. */
  paper: string;
  font: string;
  scene_break: string;
  /** A style id, "" for the default style. */
  citation_style: string;
  head: Slots;
  foot: Slots;
  omit_on_first: boolean;
}

const switchOf = (value: boolean | null | undefined): Switch => (value == null ? '' : value ? 'on' : 'off');
const numberText = (value: number | null | undefined): string => (value == null ? '' : String(value));
const slotsOf = (line: RunningLine | undefined): Slots => [line?.left ?? '', line?.center ?? '', line?.right ?? ''];

/** The fields of the editor for a typeset; a new one is named after it with " (copy)". */
export function formOf(typeset: Typeset, isNew: boolean): TypesetForm {
  const form = {
    name: isNew ? `${typeset.name} (copy)` : typeset.name,
    paper: typeset.paper ? (paperPreset(typeset.paper)?.id ?? OWN_PAPER) : '',
    font: typeset.font ?? '',
    scene_break: typeset.scene_break ?? '',
    citation_style: typeset.citation_style ?? '',
    head: slotsOf(typeset.running?.header),
    foot: slotsOf(typeset.running?.footer),
    omit_on_first: typeset.running?.omit_on_first ?? false,
  } as TypesetForm;
  for (const field of NUMBER_FIELDS) form[field] = numberText(typeset[field]);
  for (const field of SWITCH_FIELDS) form[field] = switchOf(typeset[field]);
  return form;
}

function lineOf(slots: Slots): RunningLine | undefined {
  const [left, center, right] = slots.map((s) => s.trim()) as Slots;
  if (!left && !center && !right) return undefined;
  return { ...(left ? { left } : {}), ...(center ? { center } : {}), ...(right ? { right } : {}) };
}

/**
 * The record to save from the editor's fields, or the text that says why there is none. `typeset`
 * is the one edited (or the one a new typeset starts from); `takenNames` may include its own name.
 */
export function recordOf(
  form: TypesetForm,
  typeset: Typeset,
  isNew: boolean,
  takenIds: readonly string[],
  takenNames: readonly string[],
): Typeset | string {
  const name = form.name.trim();
  if (!name) return 'A typeset needs a name.';
  if (takenNames.some((taken) => taken === name && (isNew || taken !== typeset.name))) {
    return `There is already a typeset called “${name}”.`;
  }
  const record: Typeset = { id: isNew ? typesetId(name, takenIds) : typeset.id, name };
  const size = PAPERS.find((p) => p.id === form.paper);
  if (size) record.paper = { width_pt: size.width, height_pt: size.height };
  else if (form.paper === OWN_PAPER && typeset.paper) record.paper = { ...typeset.paper };
  for (const field of NUMBER_FIELDS) {
    const text = form[field].trim();
    const value = Number(text);
    if (text && Number.isFinite(value)) record[field] = value;
  }
  const font = form.font.trim();
  if (font) record.font = font;
  for (const field of SWITCH_FIELDS) if (form[field]) record[field] = form[field] === 'on';
  if (form.citation_style) record.citation_style = form.citation_style;
  if (form.scene_break) record.scene_break = form.scene_break;
  const header = lineOf(form.head);
  const footer = lineOf(form.foot);
  if (header || footer) {
    const running: Running = { omit_on_first: form.omit_on_first };
    if (header) running.header = header;
    if (footer) running.footer = footer;
    record.running = running;
  }
  if (typeset.hands && Object.keys(typeset.hands).length) record.hands = { ...typeset.hands };
  return record;
}

/** One row of the "citationstyles" reply. */
export interface CitationStyle {
  id: string;
  name: string;
  default: boolean;
}

async function citationStyles(): Promise<CitationStyle[]> {
  try {
    const styles = await coreApi.citationStyles();
    return Array.isArray(styles) ? (styles as CitationStyle[]) : [];
  } catch {
    return [];
  }
}

const AS_WRITTEN = 'As the document says';
const BLANK = 'as the document says';

function field(label: string, control: HTMLElement, hint?: string): HTMLElement {
  return el('label', { class: 'ts-field' }, el('span', {}, label), control, hint ? el('small', { class: 'hint' }, hint) : null);
}

function select(options: [value: string, label: string][], value: string): HTMLSelectElement {
  const node = el('select', {}, ...options.map(([v, label]) => el('option', { value: v }, label))) as HTMLSelectElement;
  node.value = value;
  return node;
}

/**
 * The typeset editor. `takenIds` and `takenNames` are the listed typesets'; resolves once, with
 * the record to save, "delete" (editing only), or null for Cancel, Escape or a click outside.
 */
export async function editTypeset(
  typeset: Typeset,
  isNew: boolean,
  takenIds: readonly string[],
  takenNames: readonly string[],
): Promise<Typeset | 'delete' | null> {
  const styles = await citationStyles();
  const form = formOf(typeset, isNew);
  const dialog = openDialog<Typeset | 'delete' | null>({
    title: isNew ? `New typeset, from “${typeset.name}”` : `Edit “${typeset.name}”`,
    detail: 'Blank means the export keeps what the manuscript itself says. Never hashed: changing a typeset never changes the book.',
    classes: ['wide', 'ts-editor'],
    cancelled: null,
  });

  const text = (key: 'name' | 'font' | 'scene_break', placeholder = BLANK) => {
    const input = el('input', { type: 'text', placeholder }) as HTMLInputElement;
    input.value = form[key];
    input.addEventListener('input', () => (form[key] = input.value));
    return input;
  };
  const number = (key: NumberField, step: string) => {
    const input = el('input', { type: 'number', step, min: '0', placeholder: BLANK }) as HTMLInputElement;
    input.value = form[key];
    input.addEventListener('input', () => (form[key] = input.value));
    return input;
  };
  const onOff = (key: SwitchField) => {
    const node = select([['', AS_WRITTEN], ['on', 'On'], ['off', 'Off']], form[key]);
    node.addEventListener('change', () => (form[key] = node.value as Switch));
    return node;
  };
  const paperChoices: [string, string][] = [['', AS_WRITTEN], ...PAPERS.map((p): [string, string] => [p.id, p.label])];
  if (form.paper === OWN_PAPER && typeset.paper) {
    paperChoices.push([OWN_PAPER, `Its own, ${Math.round(typeset.paper.width_pt)} × ${Math.round(typeset.paper.height_pt)} pt`]);
  }
  const paper = select(paperChoices, form.paper);
  paper.addEventListener('change', () => (form.paper = paper.value));
  const styleChoices: [string, string][] = [
    ['', 'Chicago (author–date), the default'],
    ...styles.filter((s) => !s.default).map((s): [string, string] => [s.id, s.name]),
  ];
  // A style the list did not bring (it could not be fetched) stays chosen rather than lost.
  if (form.citation_style && !styleChoices.some(([id]) => id === form.citation_style)) {
    styleChoices.push([form.citation_style, form.citation_style]);
  }
  const style = select(styleChoices, form.citation_style);
  style.addEventListener('change', () => (form.citation_style = style.value));
  const slotRow = (label: string, slots: Slots) =>
    el(
      'div',
      { class: 'ts-slots', role: 'group', 'aria-label': label },
      el('span', {}, label),
      ...(['left', 'centre', 'right'] as const).map((where, i) => {
        const input = el('input', { type: 'text', placeholder: '—', 'aria-label': `${label}, ${where}` }) as HTMLInputElement;
        input.value = slots[i]!;
        input.addEventListener('input', () => (slots[i] = input.value));
        return input;
      }),
    );
  const omit = el('input', { type: 'checkbox', checked: form.omit_on_first }) as HTMLInputElement;
  omit.addEventListener('change', () => (form.omit_on_first = omit.checked));
  const set = (legend: string, ...children: HTMLElement[]) => el('fieldset', {}, el('legend', {}, legend), ...children);

  const name = text('name', '');
  const error = el('p', { class: 'ts-error', role: 'alert' });
  const save = () => {
    const record = recordOf(form, typeset, isNew, takenIds, takenNames);
    if (typeof record === 'string') {
      error.textContent = record;
      name.focus();
      return;
    }
    dialog.settle(record);
  };
  dialog.box.append(
    el(
      'div',
      { class: 'ts-fields' },
      field('Name', name),
      set(
        'Page',
        field('Paper', paper),
        field('Margins (inches)', number('margin_in', '0.05')),
      ),
      set(
        'Type',
        field('Face', text('font'), "The first choice; the manuscript's own faces follow it"),
        field('Size (pt)', number('size_pt', '0.5')),
        field('Line spacing', number('line_spacing', '0.05'), 'As Word means it: 1, 1.15, 1.5, 2'),
        field('First-line indent (pt)', number('first_line_indent_pt', '1'), '36pt is half an inch'),
        field('Space after paragraphs (pt)', number('space_after_pt', '1')),
        field('Justified', onOff('justify')),
        field('Indent after a heading', onOff('indent_after_heading')),
        field('One space after a full stop', onOff('one_space')),
      ),
      set(
        'Chapters and scenes',
        field('Each chapter starts a page', onOff('chapter_page_break')),
        field('Chapter titles centred', onOff('center_chapters')),
        field('Scene breaks (***) centred', onOff('center_scene_marks')),
        field('Mark for a blank-line scene break', text('scene_break'), 'e.g. * * * or #'),
      ),
      set(
        'Citations',
        field(
          'Style',
          style,
          'How citations and the bibliography are set. The manuscript holds only keys, so changing this changes no word of it.',
        ),
      ),
      set(
        'Running head and foot',
        el('p', { class: 'hint' }, '{surname}, {author}, {title}, {page} and {pages} are filled in at export.'),
        slotRow('Head', form.head),
        slotRow('Foot', form.foot),
        el('label', { class: 'ts-check' }, omit, 'Not on the first page'),
      ),
    ),
    error,
    el(
      'div',
      { class: 'ask-go' },
      isNew
        ? null
        : el('button', { type: 'button', class: 'danger ts-delete', onclick: () => dialog.settle('delete') }, 'Delete typeset…'),
      el('button', { type: 'button', onclick: () => dialog.settle(null) }, 'Cancel'),
      el('button', { type: 'button', class: 'primary', onclick: save }, isNew ? 'Create typeset' : 'Save typeset'),
    ),
  );
  name.focus();
  name.select();
  return dialog.answer;
}
