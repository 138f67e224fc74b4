// How a paragraph is set — its alignment, whether it is front matter, the space after a heading —
// kept beside the text and never in it. The editor draws the looks as two layers that follow the
// author's edits; every project save states the open tab's looks; the set commands change them on
// disk and the layers are read again; "How this paragraph is set" compares disk and screen.
import './looks.css';
import type { Node } from 'prosemirror-model';
import { isHistoryTransaction } from 'prosemirror-history';
import { Plugin, PluginKey, type EditorState, type Transaction } from 'prosemirror-state';
import { Decoration, DecorationSet, type EditorView } from 'prosemirror-view';
import { showContextMenu } from './contextmenu';
import { coreApi } from './core';
import { tellMessage } from './dialogs';
import { el } from './dom';
import { serializeInline } from './editor/inline';
import type { ParaInput } from './editor/records';
import { showNote } from './frame';
import type { StatedPresentation } from './generated/commands';
import { screen } from './tabs';
import { showOverlay } from './verify';
import type { StateRow } from './writing';

export type Align = 'left' | 'center' | 'right' | 'justify';

/** One block's looks as the core reports them ("presentation" reply). */
export interface PlacedLook {
  para: number;
  align?: Align | null;
  front?: boolean | null;
}

export interface PresentationReply {
  paragraphs: PlacedLook[];
  lost: unknown[];
  moved: number;
}

interface Layers {
  align: DecorationSet;
  front: DecorationSet;
  /** True while the layers hold a successful re-read for this editor's tab (mapped through edits since). */
  read: boolean;
}

type LayersChange = { set: { align: Map<number, Align>; front: Set<number> } } | { clear: true };

const key = new PluginKey<Layers>('looks');
const KEEP_PAIRS = 200;

/** (document before a change, layers before it), newest last, shared by every editor of the page. */
const pairs: { doc: Node; align: DecorationSet; front: DecorationSet }[] = [];

const blockStarts = (doc: Node): number[] => {
  const starts: number[] = [];
  doc.forEach((_node, offset) => starts.push(offset));
  return starts;
};

function alignDeco(doc: Node, pos: number, align: Align): Decoration {
  return Decoration.node(pos, pos + doc.nodeAt(pos)!.nodeSize, { class: `al-${align}` }, { align });
}

function frontDeco(doc: Node, pos: number): Decoration {
  return Decoration.node(pos, pos + doc.nodeAt(pos)!.nodeSize, { class: 'fm' }, { front: true });
}

/** The layers built from the looks of blocks by index. */
function layersOf(doc: Node, align: Map<number, Align>, front: Set<number>): Omit<Layers, 'read'> {
  const starts = blockStarts(doc);
  const a: Decoration[] = [];
  const f: Decoration[] = [];
  for (const [i, value] of align) if (i < starts.length) a.push(alignDeco(doc, starts[i]!, value));
  for (const i of front) if (i < starts.length) f.push(frontDeco(doc, starts[i]!));
  return { align: DecorationSet.create(doc, a), front: DecorationSet.create(doc, f) };
}

const isHeading = (node: Node | null | undefined) => node?.type.name === 'heading';

/**
 * One layer after a change: a look stays on its block while the block's start survives with the
 * same text, and passes to every block that now starts within the block's old extent — the parts
 * of a split — except that a body paragraph split off a heading does not take the heading's look.
 */
function follow(set: DecorationSet, tr: Transaction, before: Node, make: (doc: Node, pos: number, d: Decoration) => Decoration): DecorationSet {
  const doc = tr.doc;
  const placed = new Map<number, Decoration>();
  for (const d of set.find()) {
    const old = before.nodeAt(d.from);
    if (!old) continue;
    const start = tr.mapping.mapResult(d.from, 1);
    const now = doc.nodeAt(start.pos);
    const atBlockStart = start.pos < doc.content.size && doc.resolve(start.pos).depth === 0;
    if (!start.deleted && atBlockStart && now && now.textContent === old.textContent) placed.set(start.pos, make(doc, start.pos, d));
    const inside = tr.mapping.mapResult(d.from + 1, 1);
    if ((start.deletedBefore && start.deletedAfter) || inside.deletedBefore) continue;
    const end = tr.mapping.map(d.to, -1);
    if (start.pos >= doc.content.size) continue;
    let index = doc.resolve(start.pos).index(0);
    let pos = doc.resolve(start.pos).posAtIndex(index, 0);
    if (pos < start.pos) pos += doc.child(index++).nodeSize;
    while (index < doc.childCount && pos < end) {
      const block = doc.child(index);
      if (!(isHeading(old) && !isHeading(block))) placed.set(pos, make(doc, pos, d));
      pos += block.nodeSize;
      index++;
    }
  }
  return DecorationSet.create(doc, [...placed.values()]);
}

/** The stored layer's looks for the blocks between `from` and `to`, the current layer's elsewhere. */
function restore(current: DecorationSet, stored: DecorationSet, doc: Node, from: number, to: number): DecorationSet {
  const outside = current.find().filter((d) => d.to <= from || d.from >= to);
  const within = stored.find(from, to).filter((d) => d.from >= from || d.to > from);
  return DecorationSet.create(doc, [...outside, ...within]);
}

/** The looks layers of an editor: alignment ("al-{align}") and front matter ("fm"). */
export function looksLayer(): Plugin<Layers> {
  return new Plugin<Layers>({
    key,
    state: {
      init: () => ({ align: DecorationSet.empty, front: DecorationSet.empty, read: false }),
      apply(tr, layers, oldState) {
        const change = tr.getMeta(key) as LayersChange | undefined;
        if (change && 'set' in change) return { ...layersOf(tr.doc, change.set.align, change.set.front), read: true };
        if (change && 'clear' in change) return { align: DecorationSet.empty, front: DecorationSet.empty, read: false };
        if (!tr.docChanged) return layers;
        pairs.push({ doc: oldState.doc, align: layers.align, front: layers.front });
        if (pairs.length > KEEP_PAIRS) pairs.splice(0, pairs.length - KEEP_PAIRS);
        const mapped = {
          align: layers.align.map(tr.mapping, tr.doc),
          front: layers.front.map(tr.mapping, tr.doc),
        };
        if (isHistoryTransaction(tr)) {
          for (let i = pairs.length - 2; i >= 0; i--) {
            const pair = pairs[i]!;
            if (!pair.doc.eq(tr.doc)) continue;
            const from = oldState.doc.content.findDiffStart(tr.doc.content) ?? 0;
            const end = oldState.doc.content.findDiffEnd(tr.doc.content);
            const to = end ? end.b : tr.doc.content.size;
            // Whole blocks: from the start of the block where the change begins to the end of the one where it ends.
            const a = tr.doc.resolve(Math.min(from, tr.doc.content.size));
            const b = tr.doc.resolve(Math.min(Math.max(to, from), tr.doc.content.size));
            const blockFrom = a.depth ? a.before(1) : from;
            const blockTo = b.depth ? b.after(1) : to;
            return {
              align: restore(mapped.align, pair.align, tr.doc, blockFrom, blockTo),
              front: restore(mapped.front, pair.front, tr.doc, blockFrom, blockTo),
              read: layers.read,
            };
          }
        }
        return {
          align: follow(layers.align, tr, oldState.doc, (doc, pos, d) => alignDeco(doc, pos, (d.spec as { align: Align }).align)),
          front: follow(layers.front, tr, oldState.doc, (doc, pos) => frontDeco(doc, pos)),
          read: layers.read,
        };
      },
    },
    props: {
      decorations(state) {
        const layers = key.getState(state);
        if (!layers) return null;
        // A front-matter block with no words is kept but not drawn as such.
        const front = layers.front.find().filter((d) => state.doc.nodeAt(d.from)?.textContent.trim());
        if (!front.length) return layers.align;
        return DecorationSet.create(state.doc, [...layers.align.find(), ...front]);
      },
    },
  });
}

/** The alignment drawn on block `index`, or null. */
export function alignAt(state: EditorState, index: number): Align | null {
  const layers = key.getState(state);
  if (!layers || index < 0 || index >= state.doc.childCount) return null;
  const pos = blockStarts(state.doc)[index]!;
  const d = layers.align.find(pos, pos + 1).find((x) => x.from === pos);
  return d ? (d.spec as { align: Align }).align : null;
}

/** Whether block `index` is in the front-matter layer. */
export function isFront(state: EditorState, index: number): boolean {
  const layers = key.getState(state);
  if (!layers || index < 0 || index >= state.doc.childCount) return false;
  const pos = blockStarts(state.doc)[index]!;
  return layers.front.find(pos, pos + 1).some((x) => x.from === pos);
}

const blank = (node: Node) => !node.isTextblock || !serializeInline(node).trim();

/**
 * The looks a save states for a document: per block its alignment, front matter and, for a
 * heading with words, the number of empty body paragraphs right after it (at most 255).
 */
export function statedLooks(state: EditorState): { para: number; align?: Align; front?: true; space_after?: number }[] {
  const out: { para: number; align?: Align; front?: true; space_after?: number }[] = [];
  const doc = state.doc;
  for (let i = 0; i < doc.childCount; i++) {
    const node = doc.child(i);
    const entry: { para: number; align?: Align; front?: true; space_after?: number } = { para: i };
    const align = alignAt(state, i);
    if (align) entry.align = align;
    if (isFront(state, i)) entry.front = true;
    if (isHeading(node) && node.textContent.trim()) {
      let n = 0;
      for (let j = i + 1; j < doc.childCount && n < 255; j++) {
        const next = doc.child(j);
        if (next.type.name !== 'paragraph' || next.attrs.item != null || !blank(next)) break;
        n++;
      }
      if (n) entry.space_after = n;
    }
    if (entry.align || entry.front || entry.space_after) out.push(entry);
  }
  return out;
}

/**
 * The presentation a project save sends: the open tab's looks, but only while its layers hold a
 * successful re-read for it. Otherwise nothing, which the core takes as carrying the looks over —
 * stating an empty list for the tab would remove them all.
 */
export function presentationForSave(): StatedPresentation[] {
  const open = screen.open;
  if (!open) return [];
  const state = open.editor.view.state;
  if (!key.getState(state)?.read) return [];
  return [{ tab: open.name, paragraphs: statedLooks(state) }];
}

// ---- reading the looks again ---------------------------------------------------------------------

let generation = 0;
/** The open project, once the writing screen has bound the looks to it. */
let project = '';

function changeLayers(view: EditorView, change: LayersChange): void {
  view.dispatch(view.state.tr.setMeta(key, change).setMeta('addToHistory', false));
}

/** Reads the open tab's looks from the core; a late answer for another tab or document is dropped. */
export async function rereadLooks(): Promise<void> {
  const open = screen.open;
  if (!open || !project) return;
  const mine = ++generation;
  const { name, editor } = open;
  const doc = editor.view.state.doc;
  const current = () => mine === generation && screen.open?.name === name && editor.view.state.doc === doc && !editor.view.isDestroyed;
  try {
    const reply = (await coreApi.presentation(project, name, null, editor.paragraphs)) as PresentationReply;
    if (!current()) return;
    const align = new Map<number, Align>();
    const front = new Set<number>();
    for (const p of reply.paragraphs) {
      if (p.align) align.set(p.para, p.align);
      if (p.front) front.add(p.para);
    }
    changeLayers(editor.view, { set: { align, front } });
  } catch {
    // Looks that cannot be read are not shown at all rather than shown stale.
    if (current()) changeLayers(editor.view, { clear: true });
  }
}


// ---- setting looks -------------------------------------------------------------------------------

/** The blocks the selection touches (at least the caret's), with their records. */
function touchedBlocks(view: EditorView, records: readonly ParaInput[]): number[] {
  const { from, to } = view.state.selection;
  const doc = view.state.doc;
  const first = doc.resolve(from).index(0);
  const last = Math.max(first, doc.resolve(to).index(0) - (to > from && doc.resolve(to).parentOffset === 0 && doc.resolve(to).depth > 0 ? 1 : 0));
  const out: number[] = [];
  for (let i = first; i <= last && i < records.length; i++) out.push(i);
  return out;
}

async function saveFirst(): Promise<void> {
  const layers = screen.layers;
  if (layers?.dirty) await layers.projectSave(true);
}

function adoptHead(row: StateRow): void {
  const layers = screen.layers;
  if (!layers) return;
  layers.head = row;
  layers.onState();
}

/** Sets (or, with null, clears) the alignment of the blocks the selection touches. */
export async function setAlignment(align: Align | null): Promise<void> {
  const open = screen.open;
  if (!open || !project) return;
  const records = open.editor.paragraphs;
  const blocks = touchedBlocks(open.editor.view, records);
  if (!blocks.length) return;
  await saveFirst();
  const fresh = screen.open?.editor.paragraphs ?? records;
  for (const i of blocks) {
    const row = (await coreApi.setParagraphPresentation({
      project,
      tab: open.name,
      paraText: fresh[i]!.text,
      para: i,
      align,
      face: null,
      clear: align == null,
    })) as StateRow;
    adoptHead(row);
  }
  await rereadLooks();
  const n = blocks.length;
  showNote(
    n === 1
      ? align
        ? `Set ${align} · carried beside the text, not in it`
        : 'Left to the template'
      : align
        ? `${n} paragraphs ${align}`
        : `${n} paragraphs left to the template`,
  );
}

/** Marks the blocks the selection touches as front matter, or takes them out of it. */
export async function setFrontMatter(front: boolean): Promise<void> {
  const open = screen.open;
  if (!open || !project) return;
  const records = open.editor.paragraphs;
  const blocks = touchedBlocks(open.editor.view, records).filter((i) => records[i]!.text.trim());
  if (!blocks.length) {
    showNote('Front matter is paragraphs with words — put the caret in one');
    return;
  }
  await saveFirst();
  const fresh = screen.open?.editor.paragraphs ?? records;
  const row = (await coreApi.setFrontMatter(
    project,
    open.name,
    blocks.map((i) => ({ para_text: fresh[i]!.text, para: i })),
    front,
  )) as StateRow;
  adoptHead(row);
  await rereadLooks();
  const n = blocks.length;
  const words = n === 1 ? 'paragraph' : 'paragraphs';
  showNote(front ? `${n} ${words} marked as front matter · set as written, not a chapter` : `${n} ${words} no longer front matter`);
}

// ---- the alignment button of the selection toolbar -----------------------------------------------

const ALIGNS: readonly Align[] = ['left', 'center', 'right', 'justify'];
const capital = (text: string) => text[0]!.toUpperCase() + text.slice(1);

/** The toolbar button's label, tooltip, icon and pressed state for the caret's block. */
export function alignmentButton(state: EditorState): { label: string; title: string; icon: string; pressed: boolean } {
  const align = alignAt(state, state.selection.$from.index(0));
  const label = align ? `Alignment: ${align}` : 'Alignment';
  return {
    label,
    title: `${label}\n\nHow the paragraph is SET, not what it says — this is carried beside the text and never enters the hash.`,
    icon: `align-${align ?? 'left'}`,
    pressed: align != null,
  };
}

/** Opens the alignment menu under the button. */
export function alignmentMenu(view: EditorView, button: HTMLElement): void {
  const align = alignAt(view.state, view.state.selection.$from.index(0));
  const box = button.getBoundingClientRect();
  showContextMenu(box.left, box.bottom + 4, [
    ...ALIGNS.map((value) => ({
      label: capital(value),
      icon: `align-${value}`,
      disabled: align === value ? `Already ${value}` : undefined,
      action: () => setAlignment(value),
    })),
    'separator',
    {
      label: 'Leave it to the template',
      disabled: align ? undefined : 'Already set by the template',
      action: () => setAlignment(null),
    },
    'separator',
    { label: 'How is this set?', icon: 'question', action: () => howSet() },
  ]);
}

// ---- how this paragraph is set -------------------------------------------------------------------

/** The verdict of "How this paragraph is set", from what is on disk and what is drawn. */
export function verdict(recorded: Align | null, drawn: Align | null, dirty: boolean): string {
  if ((recorded ?? 'left') === (drawn ?? 'left')) {
    return dirty
      ? 'These agree. The document has unsaved edits, so the sidecar is placed against the last save.'
      : 'These agree. If the page still looks wrong, the problem is further out — the export, not the editor.';
  }
  if (recorded && !drawn) {
    return 'RECORDED BUT NOT DRAWN. The setting is on disk and the editor is not showing it. Closing and reopening this document should draw it — and if it does, that is the whole bug, and worth telling me.';
  }
  if (drawn && !recorded) {
    return 'DRAWN BUT NOT RECORDED. The editor is showing a setting that is not on disk. It will be gone when you reopen.';
  }
  return 'The sidecar and the editor disagree about which setting it is.';
}

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

/** Shows how the caret's paragraph is set, on disk and on screen. */
export async function howSet(): Promise<void> {
  const open = screen.open;
  if (!open) {
    await tellMessage('Nothing open', 'Open a document and put the caret in a paragraph.');
    return;
  }
  const view = open.editor.view;
  const { $from } = view.state.selection;
  const index = $from.index(0);
  if (index >= view.state.doc.childCount) {
    await tellMessage('No paragraph', 'Put the caret in a paragraph first.');
    return;
  }
  const block = view.state.doc.child(index);
  const dirty = screen.layers?.dirty ?? false;
  let recorded: Align | null = null;
  let side = '';
  try {
    const reply = (await coreApi.presentation(project, open.name, null, open.editor.paragraphs)) as PresentationReply;
    recorded = reply.paragraphs.find((p) => p.para === index)?.align ?? null;
    if (reply.lost.length) side = `${plural(reply.lost.length, 'entry', 'entries')} could not be placed at all`;
    else if (reply.moved) side = `${plural(reply.moved, 'entry', 'entries')} moved with the words since they were set`;
  } catch {
    side = 'the sidecar could not be read';
  }
  const drawn = alignAt(view.state, index);
  const dom = view.nodeDOM(view.state.doc.resolve(0).posAtIndex(index, 0));
  const applied = dom instanceof HTMLElement ? getComputedStyle(dom).textAlign : '';
  const classes = dom instanceof HTMLElement && dom.className ? dom.className : '(none)';
  const agree = (recorded ?? 'left') === (drawn ?? 'left');
  const text = block.textContent;
  showOverlay(
    el(
      'div',
      { class: 'how-set' },
      el('h2', {}, 'How this paragraph is set'),
      el('p', { class: 'how-set-text' }, text ? text.slice(0, 60) : `paragraph ${index}`),
      el('p', { class: 'hint' }, `paragraph ${index}${dirty ? ' · unsaved edits present' : ''}`),
      el('p', {}, `✓ on disk: ${recorded ?? 'nothing recorded — left to the template'}`),
      el('p', {}, `${agree ? '✓' : '✗'} in the editor: ${drawn ?? 'nothing'}`),
      el('p', { class: 'hint' }, `the browser applied: ${applied} · class ${classes}`),
      side ? el('p', { class: 'hint' }, side) : null,
      el('p', { class: 'how-set-verdict' }, verdict(recorded, drawn, dirty)),
    ),
  );
}

/** Binds the looks to the opened project. */
export function setUpLooks(opened: string): void {
  project = opened;
}

