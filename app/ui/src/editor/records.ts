// Paragraph records, the form in which the page and the core exchange a tab's text: the editor
// document read into records and built from them, and canonical text read line by line.
import { Fragment, type Node } from 'prosemirror-model';
import { parseInline, serializeInline } from './inline';
import { schema, type Item } from './schema';

export interface ParaInput {
  /** 0 for body text and list items, 1 to 6 for headings. */
  level: number;
  item: Item | null;
  text: string;
}

export const PAGE_BREAK = '\f';

/** Records of one top-level block; a pasted quote gives one record per block inside it. */
function blockRecords(block: Node, out: ParaInput[]): void {
  switch (block.type.name) {
    case 'page_break':
      out.push({ level: 0, item: null, text: PAGE_BREAK });
      return;
    case 'heading':
      out.push({ level: block.attrs.level as number, item: null, text: serializeInline(block) });
      return;
    case 'paragraph': {
      const item = block.attrs.item as Item | null;
      out.push({ level: 0, item: item ? { ordered: item.ordered, depth: item.depth } : null, text: serializeInline(block) });
      return;
    }
    case 'blockquote':
      block.forEach((child) => blockRecords(child, out));
      return;
    case 'horizontal_rule':
      out.push({ level: 0, item: null, text: '' });
      return;
    case 'code_block':
      out.push({ level: 0, item: null, text: serializeInline(schema.nodes.paragraph!.create(null, textOnly(block))) });
      return;
    default:
      out.push({ level: 0, item: null, text: serializeInline(block) });
  }
}

const textOnly = (block: Node) => (block.textContent ? schema.text(block.textContent) : null);

/**
 * The records of a document. Each top-level block's records are kept by node identity, so a
 * change re-writes only the blocks it touched.
 */
export function docToRecords(doc: Node, cache?: WeakMap<Node, ParaInput[]>): ParaInput[] {
  const out: ParaInput[] = [];
  doc.forEach((block) => {
    let records = cache?.get(block);
    if (!records) {
      records = [];
      blockRecords(block, records);
      cache?.set(block, records);
    }
    for (const record of records) out.push(record);
  });
  return out;
}

/** The block for one record: "\f" is a page break, a heading needs text, everything else is a paragraph. */
export function recordToBlock(record: ParaInput): Node {
  if (record.text === PAGE_BREAK) return schema.nodes.page_break!.create();
  const content = Fragment.fromArray(parseInline(record.text));
  if (record.level > 0 && record.text !== '') {
    return schema.nodes.heading!.create({ level: Math.min(record.level, 6) }, content);
  }
  const item = record.item ? { ordered: !!record.item.ordered, depth: Math.max(0, Math.floor(record.item.depth)) } : null;
  return schema.nodes.paragraph!.create({ item }, content);
}

export function recordsToDoc(records: readonly ParaInput[]): Node {
  const blocks = records.length ? records.map(recordToBlock) : [schema.nodes.paragraph!.create()];
  return schema.nodes.doc!.create(null, blocks);
}

const HEADING = /^(#{1,6}) /;
const LIST_ITEM = /^((?: {2})*)(-|\d+\.) /;

function asMarkup(line: string): ParaInput | null {
  const heading = HEADING.exec(line);
  if (heading) return { level: heading[1]!.length, item: null, text: line.slice(heading[0].length) };
  const item = LIST_ITEM.exec(line);
  if (item) {
    return {
      level: 0,
      item: { ordered: item[2] !== '-', depth: item[1]!.length / 2 },
      text: line.slice(item[0].length),
    };
  }
  return null;
}

/** One canonical line read as a record. */
export function lineToRecord(line: string): ParaInput {
  if (line.startsWith('\\') && asMarkup(line.replace(/^\\+/, ''))) {
    return { level: 0, item: null, text: line.slice(1) };
  }
  return asMarkup(line) ?? { level: 0, item: null, text: line };
}

/** A tab's canonical text read as records, one per line. */
export function textToRecords(text: string): ParaInput[] {
  return text.split('\n').map(lineToRecord);
}
