// The editor's document schema. Every node the records can carry is here from the start, so a
// record never loses a note, a citation or a figure; the toolkit's quote, rule and code nodes
// and its link and code marks stay because pasted HTML can produce them.
import { Schema, type DOMOutputSpec, type Mark, type Node, type NodeSpec } from 'prosemirror-model';
import { marks as basicMarks, nodes as basicNodes } from 'prosemirror-schema-basic';

/** A list item: numbered or bulleted, and how deep (0 is the outermost list). */
export interface Item {
  ordered: boolean;
  depth: number;
}

const STORE_REF = /^sha256:[0-9a-f]{64}$/;
export const isStoreRef = (src: string) => STORE_REF.test(src);

const boldWeight = (value: string) => (/^(bold(er)?|[5-9]\d\d)$/.test(value) ? null : false);

const nodes: Record<string, NodeSpec> = {
  doc: { content: 'block+' },
  paragraph: {
    content: 'inline*',
    group: 'block',
    attrs: { item: { default: null } },
    parseDOM: [{ tag: 'p' }],
    toDOM(node: Node): DOMOutputSpec {
      const item = node.attrs.item as Item | null;
      if (!item) return ['p', { dir: 'auto' }, 0];
      return [
        'p',
        { dir: 'auto', class: item.ordered ? 'list-item ordered' : 'list-item', 'data-depth': String(item.depth) },
        0,
      ];
    },
  },
  heading: {
    content: 'inline*',
    group: 'block',
    defining: true,
    attrs: { level: { default: 1 } },
    parseDOM: [1, 2, 3, 4, 5, 6].map((level) => ({ tag: `h${level}`, attrs: { level } })),
    toDOM: (node: Node): DOMOutputSpec => [`h${node.attrs.level as number}`, { dir: 'auto' }, 0],
  },
  page_break: {
    group: 'block',
    atom: true,
    selectable: true,
    parseDOM: [{ tag: 'div.page-break' }],
    toDOM: (): DOMOutputSpec => ['div', { class: 'page-break', contenteditable: 'false' }, 'page break'],
  },
  blockquote: basicNodes.blockquote,
  horizontal_rule: basicNodes.horizontal_rule,
  code_block: basicNodes.code_block,
  text: { group: 'inline' },
  hard_break: {
    inline: true,
    group: 'inline note',
    selectable: false,
    parseDOM: [{ tag: 'br' }],
    toDOM: (): DOMOutputSpec => ['br'],
  },
  footnote: {
    inline: true,
    group: 'inline',
    content: '(text | note)*',
    parseDOM: [
      {
        tag: 'span.footnote',
        contentElement: (dom) => (dom as HTMLElement).querySelector('span.fn-text') ?? (dom as HTMLElement),
      },
    ],
    toDOM: (): DOMOutputSpec => ['span', { class: 'footnote' }, ['span', { class: 'fn-text' }, 0]],
  },
  citation: {
    inline: true,
    group: 'inline note',
    atom: true,
    selectable: true,
    marks: '',
    attrs: { key: { default: '' }, locator: { default: null } },
    parseDOM: [
      {
        tag: 'span.cite[data-key]',
        getAttrs: (dom) => ({
          key: (dom as HTMLElement).dataset.key ?? '',
          locator: (dom as HTMLElement).dataset.locator || null,
        }),
      },
    ],
    toDOM(node: Node): DOMOutputSpec {
      const { key, locator } = node.attrs as { key: string; locator: string | null };
      const attrs: Record<string, string> = { class: 'cite', 'data-key': key, contenteditable: 'false' };
      if (locator) attrs['data-locator'] = locator;
      return ['span', attrs, locator ? `${key}, ${locator}` : key];
    },
  },
  image: {
    inline: true,
    group: 'inline note',
    atom: true,
    draggable: true,
    attrs: { src: {}, alt: { default: '' }, caption: { default: '' } },
    parseDOM: [
      {
        tag: 'img[src]',
        getAttrs: (dom) => ({
          src: (dom as HTMLElement).getAttribute('src'),
          alt: (dom as HTMLElement).getAttribute('alt') ?? '',
          caption: (dom as HTMLElement).dataset.caption ?? '',
        }),
      },
    ],
    toDOM(node: Node): DOMOutputSpec {
      const { src, alt, caption } = node.attrs as { src: string; alt: string; caption: string };
      return ['img', { src, alt, 'data-caption': caption }];
    },
  },
};

export const schema = new Schema({
  nodes,
  marks: {
    em: {
      parseDOM: [
        { tag: 'i' },
        { tag: 'em' },
        { style: 'font-style=italic' },
        { style: 'font-style=normal', clearMark: (mark) => mark.type.name === 'em' },
      ],
      toDOM: () => ['em', 0],
    },
    strong: {
      parseDOM: [
        { tag: 'strong' },
        { tag: 'b', getAttrs: (dom) => ((dom as HTMLElement).style.fontWeight !== 'normal' ? null : false) },
        { style: 'font-weight=400', clearMark: (mark) => mark.type.name === 'strong' },
        { style: 'font-weight', getAttrs: boldWeight },
      ],
      toDOM: () => ['strong', 0],
    },
    strike: {
      parseDOM: [{ tag: 's' }, { tag: 'del' }, { tag: 'strike' }, { style: 'text-decoration', getAttrs: (v) => (v.includes('line-through') ? null : false) }],
      toDOM: () => ['s', 0],
    },
    under: {
      parseDOM: [{ tag: 'u' }, { style: 'text-decoration', getAttrs: (v) => (v.includes('underline') ? null : false) }],
      toDOM: () => ['u', 0],
    },
    link: basicMarks.link,
    code: basicMarks.code,
  },
});

/** The four marks the records carry, in their fixed order. */
export const RECORD_MARKS = ['em', 'strong', 'strike', 'under'] as const;
export type RecordMark = (typeof RECORD_MARKS)[number];

export function hasMark(marks: readonly Mark[], name: RecordMark): boolean {
  return marks.some((mark) => mark.type.name === name);
}
