// The tabs of the writing screen: which one is open, what is kept of the others (editor state for
// the same saved text, scroll and caret), switching between them, and the tab commands, each of
// which makes a new head state that the page adopts.
import { TextSelection, type EditorState } from 'prosemirror-state';
import { coreApi, type TabRole } from './core';
import { askDanger, askText, tellMessage } from './dialogs';
import { createEditor, wordCount, type EditorHandle } from './editor/editor';
import { offerRepair } from './editor/figures';
import type { ParaInput } from './editor/records';
import { errorText, reportError } from './errors';
import { showNote } from './frame';
import type { SaveLayers, SavedTab } from './saving';
import type { StateRow } from './writing';

interface Kept {
  /** The editor state, valid only while the tab's saved text is still `saved`. */
  state?: EditorState;
  saved?: string;
  scroll: number;
  caret: number;
}

export interface OpenTab {
  name: string;
  records: ParaInput[];
  editor: EditorHandle;
}

export type ScreenEvent = 'opened' | 'changed' | 'tabs' | 'history';

const listeners = new Map<ScreenEvent, (() => void)[]>();

/**
 * Listens to the writing screen: "opened" after a tab opens, "changed" after the open tab's
 * records change, "tabs" after the tab list or the head state changes, "history" after a new
 * saved state or chain entry (the log is worth reading again).
 */
export function onScreen(event: ScreenEvent, listener: () => void): void {
  listeners.set(event, [...(listeners.get(event) ?? []), listener]);
}

/** Each listener in its own guard: one failure does not stop the rest. */
export function emit(event: ScreenEvent): void {
  for (const listener of listeners.get(event) ?? []) {
    try {
      listener();
    } catch (e) {
      reportError(e);
    }
  }
}

export const screen = {
  project: '',
  layers: undefined as SaveLayers | undefined,
  open: undefined as OpenTab | undefined,
  kept: new Map<string, Kept>(),
};

const editorBox = () => document.getElementById('page') ?? document.getElementById('editor')!;

export function tabs(): SavedTab[] {
  return screen.layers?.tabs ?? [];
}

/** A tab's role; a tab the head state does not list is material. */
export function roleOf(name: string): TabRole {
  return screen.layers?.role(name) === 'manuscript' ? 'manuscript' : 'material';
}

const wordsCache = new Map<string, { text: string; words: number }>();

/** White-space words of a tab's saved text, counted once per text. */
export function savedWords(tab: SavedTab): number {
  const hit = wordsCache.get(tab.name);
  if (hit && hit.text === tab.saved) return hit.words;
  const words = wordCount(tab.saved);
  wordsCache.set(tab.name, { text: tab.saved, words });
  return words;
}

/** The open editor's pending change in, then the open tab's name and records. */
export function openRecords(): { name: string; records: ParaInput[] } | undefined {
  const open = screen.open;
  if (!open) return undefined;
  open.editor.flush();
  return { name: open.name, records: open.records };
}

/** Keeps what the author leaves in the open tab: records as unsaved, the editor state, scroll and caret. */
function leaveOpen(): void {
  const open = screen.open;
  if (!open) return;
  open.editor.flush();
  screen.layers?.keep(open.name, open.records);
  const saved = screen.layers?.tab(open.name)?.saved;
  screen.kept.set(open.name, {
    state: open.editor.state,
    saved,
    scroll: editorBox().scrollTop,
    caret: open.editor.state.selection.head,
  });
}

/** Opens the named tab (nothing when it is already open); `focus` false leaves the keyboard where it is. */
export function openTab(name: string, { focus = true } = {}): void {
  const layers = screen.layers;
  const tab = layers?.tab(name);
  if (!layers || !tab) return;
  if (screen.open?.name === name) return;
  leaveOpen();
  screen.open?.editor.destroy();
  screen.open = undefined;
  const records = tab.unsaved ?? tab.baseline;
  const kept = screen.kept.get(name);
  const state = kept?.state && kept.saved === tab.saved ? kept.state : undefined;
  const mount = document.getElementById('editor')!;
  mount.replaceChildren();
  const editor = createEditor({
    mount,
    records,
    state,
    project: () => screen.project,
    onChange: (next) => {
      const open = screen.open;
      if (!open || open.editor !== editor) return;
      open.records = next;
      layers.changed(open.name, next);
      emit('changed');
    },
  });
  screen.open = { name, records: state ? editor.paragraphs : records, editor };
  if (!state && kept) {
    const doc = editor.view.state.doc;
    const at = Math.max(0, Math.min(kept.caret, doc.content.size));
    editor.view.dispatch(editor.view.state.tr.setSelection(TextSelection.near(doc.resolve(at))));
  }
  const scroll = kept?.scroll ?? 0;
  requestAnimationFrame(() => (editorBox().scrollTop = scroll));
  if (focus) editor.view.focus();
  emit('opened');
  void offerRepair(editor.view, screen.project).catch(reportError);
}

/**
 * A new head state from a tab command: the tabs are restored from it, kept editor states whose
 * saved text changed are dropped, and a tab that no longer exists gives way to the first.
 */
export async function adoptHead(head: StateRow): Promise<void> {
  const layers = screen.layers!;
  const restored = (await coreApi.restore(screen.project, head.id)) as { name: string; text: string }[];
  layers.adopt(head, restored);
  for (const [name, kept] of screen.kept) {
    const tab = layers.tab(name);
    if (!tab) screen.kept.delete(name);
    else if (kept.saved !== tab.saved) screen.kept.set(name, { scroll: kept.scroll, caret: kept.caret });
  }
  const open = screen.open;
  if (open && !layers.tab(open.name)) {
    open.editor.destroy();
    screen.open = undefined;
    const first = layers.tabs[0];
    if (first) openTab(first.name);
  }
  emit('tabs');
}

// ---- tab commands ----------------------------------------------------------------------------

/** "New manuscript" or "New material". */
export async function newTab(role: TabRole): Promise<void> {
  const manuscript = role === 'manuscript';
  const name = (
    await askText(
      manuscript ? 'New manuscript' : 'New material',
      manuscript
        ? 'A manuscript has its own draft history and can be cut. Use this for another book in this project, not for notes about one.'
        : 'Notes, research, an outline. Carried through every draft and never cut — a pile of research does not go through drafts.',
      '',
      'Create',
    )
  )?.trim();
  if (!name) return;
  let head: StateRow;
  try {
    head = (await coreApi.newTab(screen.project, name, manuscript ? 'prose' : 'notes', role)) as StateRow;
  } catch (e) {
    await tellMessage('Could not create that', errorText(e));
    return;
  }
  await adoptHead(head);
  openTab(name);
  showNote(`“${name}” created. Empty until you write in it.`);
}

/** Renames a tab; its unsaved writing, scroll and caret follow the new name. */
export async function renameTab(from: string): Promise<void> {
  const to = (await askText(`Rename “${from}”`, '', from))?.trim();
  if (!to || to === from) return;
  openRecords();
  let head: StateRow;
  try {
    head = (await coreApi.renameTab(screen.project, from, to)) as StateRow;
  } catch (e) {
    showNote(errorText(e));
    return;
  }
  screen.layers!.renamed(from, to);
  if (screen.open?.name === from) screen.open.name = to;
  const kept = screen.kept.get(from);
  if (kept) {
    screen.kept.delete(from);
    screen.kept.set(to, kept);
  }
  await adoptHead(head);
  showNote(`Renamed to “${to}”. Document hash unchanged — the same words under a new label.`);
}

/** Removes a material tab after asking; its unsaved writing is saved first, so earlier states hold it. */
export async function removeTab(name: string): Promise<void> {
  const layers = screen.layers!;
  const tab = layers.tab(name);
  if (!tab) return;
  const ok = await askDanger(
    `Remove “${name}” from this project?`,
    `${savedWords(tab).toLocaleString()} words. It stops being carried forward from here on, but every saved state that already contains it keeps it — you can still open those, and nothing is erased from the store.`,
    'Remove',
  );
  if (!ok) return;
  let head: StateRow;
  try {
    openRecords();
    if (layers.tab(name)?.unsaved) await layers.projectSave(true);
    head = (await coreApi.deleteTab(screen.project, name)) as StateRow;
  } catch (e) {
    await tellMessage('Could not remove that', errorText(e));
    return;
  }
  layers.forget(name);
  screen.kept.delete(name);
  await adoptHead(head);
  showNote(`“${name}” is no longer carried forward. Earlier states still hold it.`);
}

/** Treat as a manuscript or as material. */
export async function setRole(name: string, role: TabRole): Promise<void> {
  try {
    await adoptHead((await coreApi.setTabRole(screen.project, name, role)) as StateRow);
  } catch (e) {
    await tellMessage('Something went wrong', `Could not change that: ${errorText(e)}`);
  }
}

/** Classify as prose, notes or outline. */
export async function reclassify(name: string, kind: string): Promise<void> {
  try {
    await adoptHead((await coreApi.reclassifyTab(screen.project, name, kind)) as StateRow);
  } catch (e) {
    showNote(errorText(e));
    return;
  }
  showNote(`“${name}” is now ${kind}. Document hash unchanged — classification is metadata.`);
}
