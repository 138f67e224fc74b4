// The Comments panel: the open tab's comments as the core places them on its saved text, their
// marks in the editor, and leaving, answering and resolving notes. Comments are never part of
// the text and never hashed; the core keeps them beside each tab.
import type { Node } from 'prosemirror-model';
import { Plugin, PluginKey, TextSelection } from 'prosemirror-state';
import { Decoration, DecorationSet, type EditorView } from 'prosemirror-view';
import { coreApi } from './core';
import { askText } from './dialogs';
import { el } from './dom';
import { reportError } from './errors';
import { onPanel, panelView, setPanel } from './frame';
import { blockAt, flatten, spanRange } from './offsets';
import { on, screen } from './screen';
import { readStored } from './storage';

export interface Comment {
  id: string;
  author: string;
  text: string;
  para: number | null;
  span: [number, number] | null;
  quote: string | null;
  replies: { author: string; text: string }[];
  resolved: boolean;
  moved: boolean;
}

/** The name written on the author's comments. */
export const authorName = () => readStored('kestle.author')?.trim() || 'Me';

/** The first letters of the first two words of the name, upper-cased; "?" for an empty name. */
export function initials(name: string): string {
  const words = name.trim().split(/\s+/u).filter(Boolean);
  if (words.length === 0) return '?';
  return words
    .slice(0, 2)
    .map((w) => String.fromCodePoint(w.codePointAt(0)!))
    .join('')
    .toUpperCase();
}

/** The hue of a name: h = (h × 31 + code point) mod 360 over its code points. */
export function hue(name: string): number {
  let h = 0;
  for (const ch of name) h = (h * 31 + ch.codePointAt(0)!) % 360;
  return h;
}

/** The comments in list order: by paragraph, those without one last, ties as the core gave them. */
export function ordered(list: readonly Comment[]): Comment[] {
  return list
    .map((c, i) => ({ c, i }))
    .sort((a, b) => (a.c.para ?? Infinity) - (b.c.para ?? Infinity) || a.i - b.i)
    .map(({ c }) => c);
}

/** A paragraph's plain text content as the core reads it: notes included, breaks as U+2028. */
export function plainText(block: Node): string {
  return flatten(block, 0).text.replace(/\n/g, '\u2028');
}

// ---- marks in the editor -----------------------------------------------------------------------

const key = new PluginKey<DecorationSet>('comments');

/** The comment marks of an editor, set whenever the list or the switch changes, mapped through edits. */
export function commentLayer(): Plugin<DecorationSet> {
  return new Plugin<DecorationSet>({
    key,
    state: {
      init: () => DecorationSet.empty,
      apply(tr, set) {
        const next = tr.getMeta(key) as DecorationSet | undefined;
        return next ?? (tr.docChanged ? set.map(tr.mapping, tr.doc) : set);
      },
    },
    props: {
      decorations: (state) => key.getState(state),
      handleClick(view, pos) {
        const found = key.getState(view.state)?.find(pos, pos, (spec) => spec.comment != null) ?? [];
        const inline = found.find((d) => d.from < d.to && !(d.spec as { para?: boolean }).para);
        if (!inline) return false;
        setPanel('comments');
        setCurrent((inline.spec as { comment: string }).comment, true);
        return false;
      },
    },
  });
}

/** The decorations of the listed comments on a document. */
export function commentMarks(doc: Node, list: readonly Comment[], showResolved: boolean): DecorationSet {
  const marks: Decoration[] = [];
  for (const c of list) {
    if (c.para == null || (c.resolved && !showResolved)) continue;
    const classes = c.resolved ? 'cmt cmt-done' : 'cmt';
    const range = c.span ? spanRange(doc, c.para, c.span[0], c.span[1]) : null;
    if (range) {
      marks.push(Decoration.inline(range.from, range.to, { class: classes, 'data-comment': c.id }, { comment: c.id }));
      continue;
    }
    const block = blockAt(doc, c.para);
    if (!block) continue;
    marks.push(
      Decoration.node(block.start - 1, block.start - 1 + block.node.nodeSize, { class: `${classes} cmt-para` }, { comment: c.id, para: true }),
    );
  }
  return DecorationSet.create(doc, marks);
}

// ---- the panel ---------------------------------------------------------------------------------

const state = {
  list: [] as Comment[],
  tab: undefined as string | undefined,
  showResolved: false,
  current: null as string | null,
  generation: 0,
};

const section = () => document.getElementById('panel-comments');
const view = (): EditorView | undefined => screen()?.editor()?.view;

function drawMarks(): void {
  const v = view();
  if (!v) return;
  v.dispatch(v.state.tr.setMeta(key, commentMarks(v.state.doc, state.list, state.showResolved)).setMeta('addToHistory', false));
}

function goToComment(c: Comment): void {
  const v = view();
  setCurrent(c.id, false);
  if (!v || c.para == null) return;
  const block = blockAt(v.state.doc, c.para);
  if (!block) return;
  const range = c.span ? spanRange(v.state.doc, c.para, c.span[0], c.span[1]) : null;
  const at = range?.from ?? block.start;
  v.dispatch(v.state.tr.setSelection(TextSelection.near(v.state.doc.resolve(at))));
  const dom = v.nodeDOM(block.start - 1);
  if (dom instanceof HTMLElement) dom.scrollIntoView({ block: 'center' });
  v.focus();
}

function setCurrent(id: string | null, scroll: boolean): void {
  state.current = id;
  const box = section();
  if (!box) return;
  for (const card of box.querySelectorAll<HTMLElement>('.cmt-card')) {
    const here = card.dataset.comment === id;
    card.classList.toggle('current', here);
    if (here && scroll) card.scrollIntoView({ block: 'nearest' });
  }
}

function badge(name: string): HTMLElement {
  return el('span', { class: 'cmt-initials', style: `background: hsl(${hue(name)} 45% 42%)`, 'aria-hidden': 'true' }, initials(name));
}

async function reply(c: Comment): Promise<void> {
  const s = screen();
  const tab = state.tab;
  if (!s || !tab) return;
  const answer = (await askText(`Reply to ${c.author}`, c.text, '', 'Reply'))?.trim();
  if (!answer) return;
  await coreApi.replyComment(s.project, tab, c.id, authorName(), answer);
  await loadComments();
}

async function resolve(c: Comment): Promise<void> {
  const s = screen();
  const tab = state.tab;
  if (!s || !tab) return;
  await coreApi.resolveComment(s.project, tab, c.id, !c.resolved);
  await loadComments();
}

function card(c: Comment): HTMLElement {
  const tag =
    c.para == null
      ? el(
          'span',
          {
            class: 'cmt-tag adrift',
            title: 'The paragraph this was left on is gone. Nothing was moved — it is shown here rather than placed on a line it does not belong to.',
          },
          'adrift',
        )
      : c.moved
        ? el('span', { class: 'cmt-tag moved', title: 'The text moved and this note followed it.' }, 'moved')
        : null;
  const classes = ['cmt-card', c.resolved ? 'resolved' : '', c.para == null ? 'adrift' : '', c.id === state.current ? 'current' : '']
    .filter(Boolean)
    .join(' ');
  const node = el(
    'li',
    { class: classes, 'data-comment': c.id },
    el('div', { class: 'cmt-head' }, badge(c.author), el('span', { class: 'cmt-author' }, c.author), tag),
    c.quote ? el('blockquote', { class: 'cmt-quote' }, c.quote) : null,
    el('p', { class: 'cmt-text' }, c.text),
    c.replies.length
      ? el(
          'ul',
          { class: 'cmt-replies' },
          ...c.replies.map((r) =>
            el('li', {}, badge(r.author), el('span', { class: 'cmt-author' }, r.author), el('p', { class: 'cmt-text' }, r.text)),
          ),
        )
      : null,
    el(
      'div',
      { class: 'cmt-actions' },
      el('button', { type: 'button', onclick: () => void reply(c).catch(reportError) }, 'Reply'),
      el('button', { type: 'button', onclick: () => void resolve(c).catch(reportError) }, c.resolved ? 'Reopen' : 'Resolve'),
    ),
  );
  node.addEventListener('click', (event) => {
    if ((event.target as Element).closest('button')) return;
    goToComment(c);
  });
  return node;
}

function drawPanel(): void {
  const rail = document.getElementById('rail-comments');
  if (rail) rail.hidden = state.list.length === 0;
  const box = section();
  if (!box) return;
  const total = state.list.length;
  const open = state.list.filter((c) => !c.resolved).length;
  const resolvedSome = open < total;
  const listed = ordered(state.list.filter((c) => state.showResolved || !c.resolved));
  const lost = state.list.filter((c) => c.para == null).length;
  const toggle = el('input', { type: 'checkbox' }) as HTMLInputElement;
  toggle.checked = state.showResolved;
  toggle.addEventListener('change', () => {
    state.showResolved = toggle.checked;
    drawPanel();
    drawMarks();
  });
  const parts: (HTMLElement | null)[] = [
    el('h2', { class: 'cmt-heading' }, 'Comments', total ? el('span', { class: 'cmt-count' }, `${open} open of ${total}`) : null),
    resolvedSome ? el('label', { class: 'cmt-show' }, toggle, ' Show resolved') : null,
    lost
      ? el(
          'p',
          { class: 'cmt-lost warn', role: 'note' },
          lost === 1 ? '1 note lost the text it was left on.' : `${lost} notes lost the text they were left on.`,
        )
      : null,
    listed.length
      ? el('ol', { class: 'cmt-list' }, ...listed.map(card))
      : el('p', { class: 'cmt-empty' }, total ? 'Every note here is resolved.' : 'No notes on this draft.'),
  ];
  box.replaceChildren(...parts.filter((p): p is HTMLElement => p != null));
}

/** Fetches the open tab's comments; a failure gives an empty list. */
export async function loadComments(): Promise<void> {
  const s = screen();
  const tab = s?.tab();
  const generation = ++state.generation;
  if (!s || !tab) return;
  let list: Comment[] = [];
  try {
    list = (await coreApi.comments(s.project, tab)) as Comment[];
  } catch {
    // An unreadable list is shown as none.
  }
  if (generation !== state.generation || s.tab() !== tab) return;
  state.list = list;
  drawPanel();
  drawMarks();
  caretCard();
}

/** Marks the card of the first comment on the caret's paragraph as the current one. */
function caretCard(): void {
  const v = view();
  if (!v) return;
  const index = v.state.doc.resolve(v.state.selection.from).index(0);
  const first = ordered(state.list).find((c) => c.para === index && (state.showResolved || !c.resolved));
  setCurrent(first?.id ?? null, false);
}

/** "Leave a note" on the caret's paragraph, quoting the selection when it lies within it. */
export async function leaveNote(): Promise<void> {
  const s = screen();
  const tab = s?.tab();
  const v = view();
  if (!s || !tab || !v) return;
  const { doc, selection } = v.state;
  const index = Math.min(doc.resolve(selection.from).index(0), doc.childCount - 1);
  const block = doc.child(index);
  const text = plainText(block);
  const selected = selection.empty ? '' : doc.textBetween(selection.from, selection.to, '\n');
  const quote = selected && text.includes(selected) ? selected : null;
  const answer = (await askText('Leave a note', quote ? `On “${quote}”` : 'On this paragraph', '', 'Comment'))?.trim();
  if (!answer) return;
  await coreApi.addComment(s.project, tab, text, quote, authorName(), answer, index);
  await loadComments();
  setPanel('comments');
}

export function setUpComments(): void {
  on('tab', () => {
    state.list = [];
    state.tab = screen()?.tab();
    state.current = null;
    drawPanel();
    void loadComments();
  });
  // The saved text the core placed the comments on has changed.
  on('saved', () => void loadComments());
  on('change', caretCard);
  onPanel((v) => {
    if (v === 'comments') caretCard();
  });
  if (panelView() === 'comments') drawPanel();
}
