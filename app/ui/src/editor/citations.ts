// The citation dialog: a key with suggestions from the project's sources and the keys already
// cited, an optional locator; it inserts a citation after the selection, or saves or removes the
// one it was opened on (Ctrl+Alt+C, the context menu, or a click on a citation).
import type { Node } from 'prosemirror-model';
import { keydownHandler } from 'prosemirror-keymap';
import { NodeSelection, Plugin, TextSelection, type EditorState } from 'prosemirror-state';
import type { EditorView } from 'prosemirror-view';
import { coreApi } from '../core';
import { openDialog } from '../dialogs';
import { el } from '../dom';
import { showNote } from '../frame';
import type { Source } from '../sources';
import { citationKeys } from './editor';
import { schema } from './schema';

export interface Citation {
  key: string;
  locator: string | null;
}

/** The dialog's answer: a citation, a removal, or nothing (cancelled). */
export type CitationAnswer = { cite: Citation } | 'remove' | null;

/** Whether a citation can go at the selection's end. */
export function canCite(state: EditorState): boolean {
  const $to = state.selection.$to;
  const citation = schema.nodes.citation!;
  return $to.parent.inlineContent && $to.parent.canReplaceWith($to.index(), $to.index(), citation);
}

/** The citation the selection is on, with its position, or null. */
function selectedCitation(state: EditorState): { pos: number; node: Node } | null {
  const { selection } = state;
  if (selection instanceof NodeSelection && selection.node.type === schema.nodes.citation) {
    return { pos: selection.from, node: selection.node };
  }
  return null;
}

/** The label of a source among the suggestions: its authors, a blank and its year, " — " and its title. */
export function sourceLabel(source: Source): string {
  const who = [source.authors, source.year ?? ''].filter((part) => part !== '' && part != null).join(' ');
  return `${who} — ${source.title}`;
}

/** The line under the key: the source's reference, a note for an unknown key, or the count of sources. */
export function keyLine(key: string, sources: readonly Source[]): string {
  const wanted = key.trim();
  if (!wanted) {
    return sources.length
      ? `${sources.length.toLocaleString()} sources in this project`
      : 'This project has no sources yet — import them from the Sources panel';
  }
  const source = sources.find((s) => s.key === wanted);
  return source ? source.reference : "Not in this project's sources: an export will show it as its key.";
}

let lists = 0;

/** Opens the dialog; `editing` is the citation being edited, if any. */
export function askCitation(sources: readonly Source[], cited: readonly string[], editing?: Citation): Promise<CitationAnswer> {
  const dialog = openDialog<CitationAnswer>({
    title: editing ? 'Citation' : 'Insert citation',
    detail: 'The key your reference manager uses for the source, and where in it.',
    classes: ['cite-ask'],
    cancelled: null,
    onKey: (event) => {
      if (event.key !== 'Enter' || event.isComposing || !(event.target instanceof HTMLInputElement)) return false;
      submit();
      return true;
    },
  });
  const listId = `citeKeys${++lists}`;
  const known = new Set(sources.map((s) => s.key));
  const options = [
    ...sources.map((s) => el('option', { value: s.key, label: sourceLabel(s) })),
    ...cited.filter((k) => k && !known.has(k)).map((k) => el('option', { value: k })),
  ];
  const key = el('input', { type: 'text', class: 'ask-input', placeholder: 'smith2020', list: listId, autocomplete: 'off' }) as HTMLInputElement;
  const locator = el('input', { type: 'text', class: 'ask-input', placeholder: 'p. 12', autocomplete: 'off' }) as HTMLInputElement;
  key.value = editing?.key ?? '';
  locator.value = editing?.locator ?? '';
  const line = el('p', { class: 'cite-ref', 'aria-live': 'polite' });
  const problem = el('p', { class: 'ask-error', role: 'alert' });
  const drawLine = () => (line.textContent = keyLine(key.value, sources));
  key.addEventListener('input', () => {
    drawLine();
    problem.textContent = '';
  });
  drawLine();
  const submit = () => {
    const wanted = key.value.trim();
    if (!wanted) {
      problem.textContent = 'A citation needs a key.';
      key.focus();
      return;
    }
    dialog.settle({ cite: { key: wanted, locator: locator.value.trim() || null } });
  };
  const button = (label: string, classes: string, onClick: () => void) =>
    el('button', { type: 'button', class: classes, onclick: onClick }, label);
  dialog.box.append(
    el('label', { class: 'ask-field' }, el('span', {}, 'Key'), key),
    el('datalist', { id: listId }, ...options),
    line,
    el('label', { class: 'ask-field' }, el('span', {}, 'Locator (optional)'), locator),
    problem,
    el(
      'div',
      { class: 'ask-go' },
      editing ? button('Remove citation', 'danger', () => dialog.settle('remove')) : null,
      button('Cancel', '', () => dialog.settle(null)),
      button(editing ? 'Save' : 'Insert', 'primary', submit),
    ),
  );
  key.focus();
  return dialog.answer;
}

async function projectSources(project: string): Promise<Source[]> {
  try {
    const list = (await coreApi.sources(project)) as Source[];
    return Array.isArray(list) ? list : [];
  } catch {
    // Without the list the dialog still takes a key; it just has nothing to suggest.
    return [];
  }
}

/**
 * Opens the citation dialog for the selection: editing the citation it is on (or the one at
 * `at`), else inserting after its end; a place that takes no citation gets a note instead.
 */
export async function openCitation(view: EditorView, project: string, at?: number): Promise<void> {
  const state = view.state;
  const atNode = at !== undefined ? state.doc.nodeAt(at) : null;
  const editing = atNode && atNode.type === schema.nodes.citation ? { pos: at!, node: atNode } : selectedCitation(state);
  if (!editing && !canCite(state)) {
    showNote('A citation goes in body text, a heading or a note — not here');
    return;
  }
  const sources = await projectSources(project);
  const answer = await askCitation(
    sources,
    citationKeys(view.state),
    editing ? (editing.node.attrs as Citation) : undefined,
  );
  if (view.isDestroyed) return;
  if (answer) applyAnswer(view, answer, editing?.node ?? null, editing?.pos);
  view.focus();
}

function applyAnswer(view: EditorView, answer: Exclude<CitationAnswer, null>, edited: Node | null, pos?: number): void {
  const state = view.state;
  if (edited && pos !== undefined) {
    // The citation is found again where it was; the author cannot have edited behind the dialog.
    if (state.doc.nodeAt(pos) !== edited) return;
    if (answer === 'remove') view.dispatch(state.tr.delete(pos, pos + edited.nodeSize).scrollIntoView());
    else view.dispatch(state.tr.setNodeMarkup(pos, null, answer.cite).scrollIntoView());
    return;
  }
  if (answer === 'remove' || !canCite(state)) return;
  const end = state.selection.to;
  const tr = state.tr.insert(end, schema.nodes.citation!.create(answer.cite));
  tr.setSelection(TextSelection.create(tr.doc, end + 1));
  view.dispatch(tr.scrollIntoView());
}

/** Ctrl+Alt+C and a click on a citation open the dialog. */
export function citations(project: () => string): Plugin {
  const keys = keydownHandler({
    'Mod-Alt-c': (_state, _dispatch, view) => {
      if (view) void openCitation(view, project());
      return true;
    },
  });
  return new Plugin({
    props: {
      handleKeyDown: keys,
      handleDOMEvents: {
        click(view, event) {
          const token = event.target instanceof Element ? event.target.closest('.cite') : null;
          if (!token || event.button !== 0 || !view.dom.contains(token)) return false;
          const pos = view.posAtDOM(token, 0);
          const at = [pos, pos - 1].find((p) => view.state.doc.nodeAt(p)?.type === schema.nodes.citation);
          if (at === undefined) return false;
          event.preventDefault();
          void openCitation(view, project(), at);
          return true;
        },
      },
    },
  });
}
