import { describe, expect, it } from 'vitest';
import type { Node } from 'prosemirror-model';
import { parseInline, serializeInline } from '../../src/editor/inline';
import { docToRecords, lineToRecord, recordsToDoc, textToRecords, type ParaInput } from '../../src/editor/records';
import { schema } from '../../src/editor/schema';

const HASH = 'a'.repeat(64);
const p = (text: string, item: ParaInput['item'] = null): ParaInput => ({ level: 0, item, text });

/** A compact picture of inline content: text runs with their marks, and the atoms. */
function shape(nodes: readonly Node[]): string[] {
  return nodes.map((node) => {
    switch (node.type.name) {
      case 'text':
        return `${node.marks.map((m) => m.type.name).join('+') || 'plain'}:${node.text}`;
      case 'hard_break':
        return 'br';
      case 'citation':
        return `cite:${node.attrs.key}|${node.attrs.locator ?? '∅'}`;
      case 'image':
        return `img:${node.attrs.alt}|${node.attrs.caption}|${node.attrs.src === `sha256:${HASH}` ? 'ref' : node.attrs.src}`;
      case 'footnote': {
        const inner: Node[] = [];
        node.forEach((c) => inner.push(c));
        return `note(${shape(inner).join(' ')})`;
      }
      default:
        return node.type.name;
    }
  });
}

const write = (text: string) => serializeInline(schema.nodes.paragraph!.create(null, parseInline(text)));

describe('reading inline marks', () => {
  it.each([
    ['*it* a–b', ['em:it', 'plain: a–b']],
    ['****x', ['strong:x']],
    ['***both** em*', ['em+strong:both', 'em: em']],
    ['~~gone~~ and __under__', ['strike:gone', 'plain: and ', 'under:under']],
    ['a~b a_b 5\\*3 ^ [ @ [', ['plain:a~b a_b 5*3 ^ [ @ [']],
    ['open *to the end', ['plain:open ', 'em:to the end']],
    ['line\u2028break', ['plain:line', 'br', 'plain:break']],
    ['note^[with *em* \\[x\\]] after', ['plain:note', 'note(plain:with  em:em plain: [x])', 'plain: after']],
    ['^[ no close', ['plain:^[ no close']],
    ['^[outer ^[inner]]', ['note(plain:outer ^[inner])']],
    ['@[smith2020|p. 12]', ['cite:smith2020|p. 12']],
    ['@[ a\\|b | p\\]1 ]', ['cite:a|b|p]1']],
    ['@[key|]', ['cite:key|∅']],
    ['@[no close', ['plain:@[no close']],
    [`![a \\] b](sha256:${HASH} "say \\"hi\\"")`, ['img:a ] b|say "hi"|ref']],
    [`![alt](sha256:${HASH})`, ['img:alt||ref']],
    ['![alt](sha256:short)', ['plain:![alt](sha256:short)']],
    ['![alt](data:image/png;base64,AAAA)', ['plain:![alt](data:image/png;base64,AAAA)']],
    ['end\\', ['plain:end\\']],
    ['\\😀x', ['plain:😀x']],
  ])('%j', (text, expected) => {
    expect(shape(parseInline(text))).toEqual(expected);
  });
});

describe('writing inline marks back', () => {
  it.each([
    // text as read, then as written
    ['****x', '**x**'],
    ['a~b a_b 5\\*3 ^ [ @ [', 'a~b a_b 5\\*3 ^ [ @ ['],
    ['open *to the end', 'open *to the end*'],
    ['*a\u2028b*', '*a*\u2028*b*'],
    ['*a***b**', '*a***b**'],
    ['***a*b**', '***a*b**'],
    ['__~~*x*~~__', '*~~__x__~~*'],
    ['^[\\[x\\]]', '^[\\[x\\]]'],
    ['[x]', '[x]'],
    ['@[a\\|b|p\\]1]', '@[a\\|b|p\\]1]'],
    ['*a^[b]c*', '*a^[b]c*'],
    ['*a ![x](sha256:' + HASH + ') b*', '*a *![x](sha256:' + HASH + ')* b*'],
    ['a\\\\b', 'a\\\\b'],
  ])('%j is written %j', (text, written) => {
    expect(write(text)).toBe(written);
    expect(write(written)).toBe(written);
  });

  // Characters that would form markup together with what is written next are escaped.
  const run = (...parts: [text: string, marks?: string[]][]) =>
    serializeInline(
      schema.nodes.paragraph!.create(
        null,
        parts.map(([text, marks = []]) => schema.text(text, marks.map((m) => schema.marks[m]!.create()))),
      ),
    );

  it.each([
    ['a plain "~" before struck text', run(['a~'], ['b', ['strike']]), 'a\\~~~b~~', ['plain:a~', 'strike:b']],
    ['a plain "_" before underlined text', run(['a_'], ['b', ['under']]), 'a\\___b__', ['plain:a_', 'under:b']],
    ['struck "~" after plain "~"', run(['a~'], ['~b', ['strike']]), 'a\\~~~~b~~', ['plain:a~', 'strike:~b']],
    ['a typed figure', run([`![x](sha256:${HASH})`]), `\\![x](sha256:${HASH})`, [`plain:![x](sha256:${HASH})`]],
    ['a typed note and citation', run(['^[n] @[k]']), '\\^[n] \\@[k]', ['plain:^[n] @[k]']],
  ])('%s', (_, written, expected, read) => {
    expect(written).toBe(expected);
    expect(shape(parseInline(written))).toEqual(read);
  });

  it('escapes brackets in a citation\'s key and locator', () => {
    const cite = schema.nodes.citation!.create({ key: 'a[1]', locator: 'p. [12]' });
    const written = serializeInline(schema.nodes.paragraph!.create(null, [cite]));
    expect(written).toBe('@[a\\[1\\]|p. \\[12\\]]');
    expect(shape(parseInline(written))).toEqual(['cite:a[1]|p. [12]']);
  });

  it('writes a figure\'s description and caption so they read back', () => {
    for (const [alt, caption] of [['a*b]c\\', 'say "hi" \\ back\\'], ['', ''], ['x', 'a\\"b']]) {
      const image = schema.nodes.image!.create({ src: `sha256:${HASH}`, alt, caption });
      const written = serializeInline(schema.nodes.paragraph!.create(null, [image]));
      expect(shape(parseInline(written))).toEqual([`img:${alt}|${caption}|ref`]);
    }
  });

  it('keeps a note whole when a figure\'s caption inside it holds a bracket', () => {
    const image = schema.nodes.image!.create({ src: `sha256:${HASH}`, alt: 'a', caption: 'see [1] \\' });
    const note = schema.nodes.footnote!.create(null, [image, schema.text('x')]);
    const written = serializeInline(schema.nodes.paragraph!.create(null, [note, schema.text('after')]));
    expect(shape(parseInline(written))).toEqual(['note(img:a|see [1] \\|ref plain:x)', 'plain:after']);
  });

  it('writes a picture still uploading as its description alone', () => {
    const image = schema.nodes.image!.create({ src: 'data:image/png;base64,AAAA', alt: 'a *cat*' });
    expect(serializeInline(schema.nodes.paragraph!.create(null, [schema.text('See '), image]))).toBe('See a \\*cat\\*');
  });
});

describe('records and the document', () => {
  it('round-trips headings, items at depth, page breaks and marks', () => {
    const records: ParaInput[] = [
      { level: 1, item: null, text: 'Title' },
      { level: 3, item: null, text: '*Deep* heading' },
      p('one', { ordered: true, depth: 0 }),
      p('two **bold**', { ordered: true, depth: 1 }),
      p('bullet', { ordered: false, depth: 2 }),
      p('\f'),
      p(''),
      p(`body ^[note @[k|p. 1]] ![d](sha256:${HASH} "cap")`),
    ];
    expect(docToRecords(recordsToDoc(records))).toEqual(records);
  });

  it.each([
    ['an empty heading becomes an empty body paragraph', [{ level: 2, item: null, text: '' }], [p('')]],
    ['a level above 6 is a level-6 heading', [{ level: 9, item: null, text: 'x' }], [{ level: 6, item: null, text: 'x' }]],
    ['no records give one empty paragraph', [], [p('')]],
    ['a heading drops an item', [{ level: 1, item: { ordered: true, depth: 0 }, text: 'x' }], [{ level: 1, item: null, text: 'x' }]],
  ])('%s', (_, records, back) => {
    expect(docToRecords(recordsToDoc(records as ParaInput[]))).toEqual(back);
  });

  it('re-writes only the blocks that changed', () => {
    const cache = new WeakMap<Node, ParaInput[]>();
    const doc = recordsToDoc([p('a'), p('b')]);
    const first = docToRecords(doc, cache);
    const again = docToRecords(doc, cache);
    expect(again[0]).toBe(first[0]);
    expect(again[1]).toBe(first[1]);
  });

  it('carries pasted blocks that have no record form', () => {
    const quote = schema.nodes.blockquote!.create(null, [schema.nodes.paragraph!.create(null, schema.text('q1')), schema.nodes.paragraph!.create(null, schema.text('q2'))]);
    const code = schema.nodes.code_block!.create(null, schema.text('x*y'));
    const doc = schema.nodes.doc!.create(null, [quote, schema.nodes.horizontal_rule!.create(), code]);
    expect(docToRecords(doc)).toEqual([p('q1'), p('q2'), p(''), p('x\\*y')]);
  });
});

describe('canonical lines', () => {
  it.each([
    ['# Title', { level: 1, item: null, text: 'Title' }],
    ['###### Six', { level: 6, item: null, text: 'Six' }],
    ['####### Seven', p('####### Seven')],
    ['#NoBlank', p('#NoBlank')],
    ['- bullet', p('bullet', { ordered: false, depth: 0 })],
    ['    12. numbered', p('numbered', { ordered: true, depth: 2 })],
    ['   - three spaces', p('   - three spaces')],
    ['\\# not a heading', p('# not a heading')],
    ['\\\\- not an item', p('\\- not an item')],
    ['\\plain', p('\\plain')],
    ['\f', p('\f')],
    ['', p('')],
  ])('%j', (line, record) => {
    expect(lineToRecord(line)).toEqual(record);
  });

  it('reads a text line by line', () => {
    expect(textToRecords('# A\nb\n\f\n- c')).toEqual([
      { level: 1, item: null, text: 'A' },
      p('b'),
      p('\f'),
      p('c', { ordered: false, depth: 0 }),
    ]);
  });
});
