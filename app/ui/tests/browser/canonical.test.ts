// The page's records and the core's canonical text agree: whatever the editor writes, the core
// renders, and the page reads that text back into records that render to the very same text.
import type { Node } from 'prosemirror-model';
import { docToRecords, recordsToDoc, textToRecords } from '../../src/editor/records';
import { schema } from '../../src/editor/schema';
import { expect, test } from './fixtures';

/** A small deterministic generator, so a failing list can be made again from its seed. */
function random(seed: number) {
  let s = seed >>> 0;
  const next = () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n: number) => Math.floor(next() * n);
  const pick = <T>(list: readonly T[]) => list[int(list.length)]!;
  return { next, int, pick };
}

// Characters that take part in markup somewhere, and starts of lines that read as markup.
const PIECES = ['a', 'word', ' ', '*', '**', '~', '~~', '_', '__', '^', '[', ']', '@', '!', '\\', '#', '# ', '- ', '1. ', '  ', '|', '"', '(', ')', 'é', '😀', 'e\u0301', '–'];
const MARKS = ['em', 'strong', 'strike', 'under'] as const;
const HASH = 'c'.repeat(64);

function inline(r: ReturnType<typeof random>, inNote: boolean): Node[] {
  const out: Node[] = [];
  const n = r.int(6);
  for (let k = 0; k < n; k++) {
    const roll = r.next();
    if (roll < 0.6) {
      let text = '';
      for (let j = 1 + r.int(5); j > 0; j--) text += r.pick(PIECES);
      const marks = MARKS.filter(() => r.next() < 0.3).map((m) => schema.marks[m]!.create());
      out.push(schema.text(text, marks));
    } else if (roll < 0.7) out.push(schema.nodes.hard_break!.create());
    else if (roll < 0.8 && !inNote) out.push(schema.nodes.footnote!.create(null, inline(r, true)));
    else if (roll < 0.9) {
      const part = () => [r.pick(PIECES), r.pick(PIECES)].join('').trim();
      out.push(schema.nodes.citation!.create({ key: part() || 'k', locator: r.next() < 0.5 ? part() || null : null }));
    } else {
      out.push(schema.nodes.image!.create({ src: `sha256:${HASH}`, alt: r.pick(PIECES) + r.pick(PIECES), caption: r.next() < 0.5 ? r.pick(PIECES) : '' }));
    }
  }
  return out;
}

function randomDoc(seed: number): Node {
  const r = random(seed);
  const blocks: Node[] = [];
  for (let n = 1 + r.int(8); n > 0; n--) {
    const roll = r.next();
    if (roll < 0.1) blocks.push(schema.nodes.page_break!.create());
    else if (roll < 0.3) {
      // An empty heading is a body paragraph by design; give each heading a word.
      blocks.push(schema.nodes.heading!.create({ level: 1 + r.int(6) }, [schema.text('h'), ...inline(r, false)]));
    }
    else {
      const item = r.next() < 0.4 ? { ordered: r.next() < 0.5, depth: r.int(3) } : null;
      blocks.push(schema.nodes.paragraph!.create({ item }, inline(r, false)));
    }
  }
  return schema.nodes.doc!.create(null, blocks);
}

test('for 200 random documents the core\'s text of the records and of the page\'s reading of it are one', async ({ kestle }) => {
  test.setTimeout(120_000);
  for (let seed = 1; seed <= 200; seed++) {
    const records = docToRecords(randomDoc(seed));
    // The page's own round trip through the editor document loses nothing.
    expect(docToRecords(recordsToDoc(records)), `seed ${seed}`).toEqual(records);
    const first = await kestle.api('canonical', { paragraphs: records });
    const again = await kestle.api('canonical', { paragraphs: textToRecords(first.text) });
    expect(again.sha256, `seed ${seed}: ${JSON.stringify(first.text)}`).toBe(first.sha256);
  }
});
