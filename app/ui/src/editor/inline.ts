// The inline-mark syntax of one paragraph, read into editor nodes and written back.
//   *italic*  **bold**  ***both***  ~~struck~~  __underlined__  ^[a note]  @[key|locator]
//   ![alt](sha256:<64 hex> "caption")  U+2028 a line break  \x the character x as it is
// Reading never fails: anything that does not form markup is literal text.
import type { Mark, Node } from 'prosemirror-model';
import { isStoreRef, RECORD_MARKS, schema, type RecordMark } from './schema';

type Flags = Record<RecordMark, boolean>;

const LINE_BREAK = '\u2028';
const off = (): Flags => ({ em: false, strong: false, strike: false, under: false });

function marksOf(flags: Flags): Mark[] {
  return RECORD_MARKS.filter((name) => flags[name]).map((name) => schema.marks[name]!.create());
}

/** Index of the "]" that closes a bracket opened just before `from`, or -1; escaped characters are skipped. */
function closingBracket(text: string, from: number): number {
  let depth = 0;
  for (let j = from; j < text.length; j++) {
    const c = text[j];
    if (c === '\\') j++;
    else if (c === '[') depth++;
    else if (c === ']') {
      if (depth === 0) return j;
      depth--;
    }
  }
  return -1;
}

/** Undoes every backslash escape. */
function unescape(text: string): string {
  return text.replace(/\\([\s\S])/gu, '$1');
}

/** The index of the first "|" that does not follow a backslash, or -1. */
function firstBar(text: string): number {
  for (let j = 0; j < text.length; j++) {
    if (text[j] === '\\') j++;
    else if (text[j] === '|') return j;
  }
  return -1;
}

// A caption escapes its quotes and backslashes, and its brackets inside a note, where a bare
// bracket would end the note early.
const CAPTION_ESCAPED = '"\\[]';

const FIGURE_ADDRESS = /^\(sha256:[0-9a-f]{64}/;

/** A figure starting at `at` ("!["), as the node and the index after it; null when it is none. */
function readFigure(text: string, at: number): [Node, number] | null {
  let j = at + 2;
  for (; j < text.length && text[j] !== ']'; j++) if (text[j] === '\\') j++;
  if (j >= text.length) return null;
  const alt = unescape(text.slice(at + 2, j));
  const address = FIGURE_ADDRESS.exec(text.slice(j + 1, j + 1 + 72));
  if (!address) return null;
  const src = address[0].slice(1);
  let k = j + 1 + address[0].length;
  let caption = '';
  const blanks = /^\s*/u.exec(text.slice(k))![0].length;
  if (text[k + blanks] === '"') {
    k += blanks + 1;
    for (; k < text.length && text[k] !== '"'; k++) {
      if (text[k] === '\\' && CAPTION_ESCAPED.includes(text[k + 1] ?? '')) k++;
      caption += text[k];
    }
    if (k >= text.length) return null;
    k++;
  }
  if (text[k] !== ')') return null;
  return [schema.nodes.image!.create({ src, alt, caption }), k + 1];
}

const SPECIAL = /[\\\u2028^@!*~_]/g;

/** Reads one paragraph's text into inline nodes; notes are read at the top level only. */
export function parseInline(text: string, inNote = false): Node[] {
  const out: Node[] = [];
  const flags = off();
  let run = '';
  const flush = () => {
    if (run) out.push(schema.text(run, marksOf(flags)));
    run = '';
  };
  let i = 0;
  while (i < text.length) {
    const c = text[i]!;
    const next = text[i + 1];
    if (c === '\\') {
      if (i + 1 >= text.length) {
        run += c;
        i++;
      } else {
        const literal = String.fromCodePoint(text.codePointAt(i + 1)!);
        run += literal;
        i += 1 + literal.length;
      }
      continue;
    }
    if (c === LINE_BREAK) {
      flush();
      out.push(schema.nodes.hard_break!.create());
      i++;
      continue;
    }
    if (c === '^' && next === '[' && !inNote) {
      const end = closingBracket(text, i + 2);
      if (end >= 0) {
        flush();
        out.push(schema.nodes.footnote!.create(null, parseInline(text.slice(i + 2, end), true)));
        i = end + 1;
        continue;
      }
    }
    if (c === '@' && next === '[') {
      const end = closingBracket(text, i + 2);
      if (end >= 0) {
        flush();
        const inside = text.slice(i + 2, end);
        const bar = firstBar(inside);
        const key = unescape((bar < 0 ? inside : inside.slice(0, bar)).trim());
        const locator = bar < 0 ? '' : unescape(inside.slice(bar + 1).trim());
        out.push(schema.nodes.citation!.create({ key, locator: locator || null }));
        i = end + 1;
        continue;
      }
    }
    if (c === '!' && next === '[') {
      const figure = readFigure(text, i);
      if (figure) {
        flush();
        out.push(figure[0]);
        i = figure[1];
        continue;
      }
    }
    if (c === '*') {
      let n = 0;
      while (n < 3 && text[i + n] === '*') n++;
      flush();
      if (n !== 2) flags.em = !flags.em;
      if (n !== 1) flags.strong = !flags.strong;
      i += n;
      continue;
    }
    if ((c === '~' || c === '_') && next === c) {
      flush();
      if (c === '~') flags.strike = !flags.strike;
      else flags.under = !flags.under;
      i += 2;
      continue;
    }
    // Plain characters up to the next one that may start markup go in at once.
    SPECIAL.lastIndex = i + 1;
    const stop = SPECIAL.exec(text)?.index ?? text.length;
    run += text.slice(i, stop);
    i = stop;
  }
  flush();
  return out;
}

// ---- writing ---------------------------------------------------------------------------------

/**
 * The written form is built as a stream of pieces. A literal piece is one character of the
 * author's text whose escaping depends on what is written after it: "~" and "_" before the same
 * character, "^", "@" and "!" before "[". Those are settled last, from the end backwards.
 */
interface Piece {
  text: string;
  literal: boolean;
}

const CONTEXT_ESCAPED: Record<string, (next: string | undefined) => boolean> = {
  '~': (next) => next === '~',
  _: (next) => next === '_',
  '^': (next) => next === '[',
  '@': (next) => next === '[',
  '!': (next) => next === '[',
};

function settle(pieces: Piece[]): string {
  const reversed: string[] = [];
  let next: string | undefined;
  for (let k = pieces.length - 1; k >= 0; k--) {
    const piece = pieces[k]!;
    const escape = piece.literal && CONTEXT_ESCAPED[piece.text]?.(next);
    const written = (escape ? '\\' : '') + piece.text;
    reversed.push(written);
    next = written[0];
  }
  return reversed.reverse().join('');
}

function transition(from: Flags, to: Flags): string {
  let out = '';
  if (from.under && !to.under) out += '__';
  if (from.strike && !to.strike) out += '~~';
  const em = from.em !== to.em;
  const strong = from.strong !== to.strong;
  if (em && strong) out += '***';
  else if (strong) out += '**';
  else if (em) out += '*';
  if (!from.strike && to.strike) out += '~~';
  if (!from.under && to.under) out += '__';
  return out;
}

const escapeAll = (text: string, chars: string) =>
  [...text].map((c) => (c === '\\' || chars.includes(c) ? `\\${c}` : c)).join('');

function captionText(caption: string, inNote: boolean): string {
  let out = '';
  for (let k = 0; k < caption.length; k++) {
    const c = caption[k]!;
    const next = caption[k + 1];
    // A backslash before an escaped character or the closing quote is doubled.
    if (c === '\\') out += next === undefined || CAPTION_ESCAPED.includes(next) ? '\\\\' : '\\';
    else if (c === '"' || (inNote && (c === '[' || c === ']'))) out += `\\${c}`;
    else out += c;
  }
  return out;
}

function writeNodes(content: readonly Node[], inNote: boolean, pieces: Piece[]): void {
  let state = off();
  const to = (target: Flags) => {
    const markers = transition(state, target);
    if (markers) pieces.push({ text: markers, literal: false });
    state = target;
  };
  // Characters whose escaping depends on what follows are pieces of their own; the rest of the
  // text goes in as runs, escaped already.
  const always = inNote ? /[\\*[\]]/g : /[\\*]/g;
  const literalText = (text: string) => {
    let from = 0;
    for (let k = 0; k < text.length; k++) {
      if (!(text[k]! in CONTEXT_ESCAPED)) continue;
      if (k > from) pieces.push({ text: text.slice(from, k).replace(always, '\\$&'), literal: false });
      pieces.push({ text: text[k]!, literal: true });
      from = k + 1;
    }
    if (from < text.length) pieces.push({ text: text.slice(from).replace(always, '\\$&'), literal: false });
  };
  for (const node of content) {
    switch (node.type.name) {
      case 'text': {
        const target = off();
        for (const mark of node.marks) if (mark.type.name in target) target[mark.type.name as RecordMark] = true;
        to(target);
        literalText(node.text ?? '');
        break;
      }
      case 'hard_break':
        to(off());
        pieces.push({ text: LINE_BREAK, literal: false });
        break;
      case 'footnote': {
        pieces.push({ text: '^[', literal: false });
        const inner: Node[] = [];
        node.forEach((child) => inner.push(child));
        writeNodes(inner, true, pieces);
        pieces.push({ text: ']', literal: false });
        break;
      }
      case 'citation': {
        const { key, locator } = node.attrs as { key: string; locator: string | null };
        const part = (text: string) => escapeAll(text, '[]|');
        pieces.push({ text: `@[${part(key)}${locator != null ? `|${part(locator)}` : ''}]`, literal: false });
        break;
      }
      case 'image': {
        const { src, alt, caption } = node.attrs as { src: string; alt: string; caption: string };
        to(off());
        if (isStoreRef(src)) {
          const altText = escapeAll(alt, inNote ? '*[]' : '*]');
          const captionPart = caption ? ` "${captionText(caption, inNote)}"` : '';
          pieces.push({ text: `![${altText}](${src}${captionPart})`, literal: false });
        } else {
          // An upload still pending: only the description is written until the picture is stored.
          literalText(alt);
        }
        break;
      }
      default:
        literalText(node.textContent);
    }
  }
  to(off());
}

/** The written form of a block's inline content. */
export function serializeInline(block: Node): string {
  const content: Node[] = [];
  block.forEach((child) => content.push(child));
  const pieces: Piece[] = [];
  writeNodes(content, false, pieces);
  return settle(pieces);
}
