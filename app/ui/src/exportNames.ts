// The export screen's rules for names and counts, apart from the screen so that they can be
// checked on their own: the formats, the default file name, a name's format ending, the page
// count typed by the author, and a selection of chapters.
import type { ParaInput } from './editor/records';

export type Format = 'docx' | 'pdf' | 'epub' | 'html' | 'tex';

export interface FormatChoice {
  value: Format;
  label: string;
  hint: string;
}

/** The formats, in the order the screen offers them. */
export const FORMATS: readonly FormatChoice[] = [
  { value: 'docx', label: 'DOCX', hint: 'What an agent or a journal will ask for. Keeps italics.' },
  {
    value: 'pdf',
    label: 'PDF',
    hint: 'Typeset. The only format that embeds its fonts, so it sets identically anywhere.',
  },
  { value: 'epub', label: 'EPUB', hint: 'For reading on a device.' },
  { value: 'html', label: 'HTML', hint: 'One self-contained file — stylesheet and images travel inside it.' },
  {
    value: 'tex',
    label: 'LaTeX',
    hint: 'Source, for a journal or a typesetter. Their class decides how it sets, not ours.',
  },
];

export const formatLabel = (format: Format): string => FORMATS.find((f) => f.value === format)?.label ?? format;

export type What = 'whole' | 'chapters' | 'pages';

/** A chapter the author can choose: a section of the open tab. */
export interface Chapter {
  /** Index of the heading's paragraph: the chapter's name in the screen's state. */
  from: number;
  /** Index of the paragraph after the chapter. */
  to: number;
  text: string;
  words: number;
}

export interface NameBasis {
  what: What;
  /** The chosen chapters, in any order. */
  chosen: readonly Chapter[];
  pages: number;
  tab: string;
  format: Format;
}

const NAME_LIMIT = 60;
const FORMAT_ENDING = /\.(docx|pdf|epub|html|tex)$/i;

/** The name as a file can hold it: every "/" made "-". */
export const withoutSlashes = (name: string): string => name.replaceAll('/', '-');

/** The name with its format ending (any letter case) replaced by the format's, or the format's appended. */
export function withFormat(name: string, format: Format): string {
  return `${name.replace(FORMAT_ENDING, '')}.${format}`;
}

/** The file name the screen proposes for what is chosen. */
export function defaultName(basis: NameBasis): string {
  let stem = basis.tab;
  const chosen = [...basis.chosen].sort((a, b) => a.from - b.from);
  if (basis.what === 'chapters' && chosen.length === 1) stem = chosen[0]!.text;
  else if (basis.what === 'chapters' && chosen.length > 1) stem = `${chosen[0]!.text}–${chosen.at(-1)!.text}`;
  else if (basis.what === 'pages') stem = `${basis.tab} — first ${basis.pages} pages`;
  // Cut by characters, never inside one: a heading may hold letters outside the basic plane.
  const cut = Array.from(withoutSlashes(stem)).slice(0, NAME_LIMIT).join('');
  return `${cut}.${basis.format}`;
}

/** The page count from what the author typed: the number, at least 1, and 1 when it is not a number. */
export function pageCount(typed: string): number {
  const n = Math.floor(Number(typed.trim() || 'x'));
  return Number.isFinite(n) && n >= 1 ? n : 1;
}

/**
 * The paragraphs of the chosen chapters, in paragraph order. A chapter chosen together with a
 * section inside it gives those paragraphs once: nested headings make overlapping ranges.
 */
export function chapterParagraphs(paragraphs: readonly ParaInput[], chosen: readonly Chapter[]): ParaInput[] {
  const out: ParaInput[] = [];
  let next = 0;
  for (const chapter of [...chosen].sort((a, b) => a.from - b.from)) {
    for (let i = Math.max(chapter.from, next); i < chapter.to && i < paragraphs.length; i++) out.push(paragraphs[i]!);
    next = Math.max(next, chapter.to);
  }
  return out;
}
