// The writing screen's door: the boot hands the opened project over here, and the frame asks
// here whether leaving would lose anything. The tabs and save layers fill it in.
import { askConfirm, dialogOpen } from './dialogs';
import { createEditor, type EditorHandle } from './editor/editor';
import type { ParaInput } from './editor/records';
import { reportError } from './errors';
import { setMenuActions } from './menu';
import { SaveLayers } from './saving';
import { redo, undo } from 'prosemirror-history';
import type { EditorState } from 'prosemirror-state';
import { emit, setScreen } from './screen';
import { setUpConsult } from './consult';
import { setUpFind } from './find';
import { setUpGoals } from './goals';
import { setUpSpelling, spellReport } from './spelling';

/** A saved state as a "log" row gives it. */
export interface StateRow {
  id: string;
  tabs: { name: string; kind: string; role?: string | null; chunk?: string; work?: string | null }[];
  page?: unknown;
  note?: string;
  cut?: string | null;
  local_time_ms?: number;
  doc_hash?: string;
  parent?: string | null;
}

/** A tab of the newest saved state with its canonical text. */
export interface LoadedTab {
  name: string;
  kind: string;
  text: string;
}

export interface OpenedProject {
  project: string;
  /** The newest saved state: the parent of the next save. */
  head: StateRow;
  tabs: LoadedTab[];
  /** The texts last saved, by tab name. */
  saved: Map<string, string>;
}

/** The tab that opens first: the prose tab with the longest text, else the first tab. */
export function firstTab(tabs: readonly LoadedTab[]): LoadedTab | undefined {
  let best: LoadedTab | undefined;
  for (const tab of tabs) {
    if (tab.kind === 'prose' && (!best || tab.text.length > best.text.length)) best = tab;
  }
  return best ?? tabs[0];
}

interface OpenTab {
  name: string;
  records: ParaInput[];
  editor: EditorHandle;
}

let open: OpenTab | undefined;
let layers: SaveLayers | undefined;

function showState(): void {
  if (!layers) return;
  document.getElementById('status')!.textContent = layers.dirty ? 'uncommitted changes' : 'matches checkpoint';
}

/** Editor states of tabs opened before, kept while their records stay the ones they were left with. */
const kept = new Map<string, { state: EditorState; records: ParaInput[] }>();

function mountTab(project: string, name: string): boolean {
  const saved = layers?.tab(name);
  if (!saved) return false;
  if (open) {
    open.editor.flush();
    kept.set(open.name, { state: open.editor.state, records: open.records });
    open.editor.destroy();
    open = undefined;
  }
  const records = saved.unsaved ?? saved.baseline;
  const before = kept.get(name);
  const editor = createEditor({
    mount: document.getElementById('editor')!,
    records,
    state: before && before.records === records ? before.state : undefined,
    project: () => project,
    onChange: (next) => {
      if (!open) return;
      open.records = next;
      layers?.changed(open.name, next);
      emit('change');
    },
  });
  open = { name, records, editor };
  emit('tab');
  return true;
}

/** Takes over the writing screen for the opened project. */
export async function startWriting(opened: OpenedProject): Promise<void> {
  layers = new SaveLayers(opened.project, opened.head, opened.tabs, openTabRecords);
  let headId = opened.head.id;
  layers.onState = () => {
    showState();
    if (layers && layers.head.id !== headId) {
      headId = layers.head.id;
      emit('saved');
      emit('head');
    }
  };
  await layers.recover((title, detail) => askConfirm(title, detail, 'Restore'));
  const tab = firstTab(opened.tabs);
  if (!tab) return;
  setScreen({
    project: opened.project,
    editor: () => open?.editor,
    tab: () => open?.name,
    tabs: () =>
      (layers?.tabs ?? []).map((t) => ({
        name: t.name,
        kind: t.kind,
        saved: t.saved,
        records: t.name === open?.name ? open.records : (t.unsaved ?? t.baseline),
      })),
    role: (name) => layers?.role(name) ?? 'material',
    openTab: async (name) => (open?.name === name ? true : mountTab(opened.project, name)),
  });
  setUpSpelling();
  setUpGoals();
  setUpFind();
  setUpConsult();
  mountTab(opened.project, tab.name);
  const history = (command: typeof undo) => () => {
    if (!open) return;
    command(open.editor.view.state, open.editor.view.dispatch);
    open.editor.view.focus();
  };
  setMenuActions({
    checkpoint: checkpointNow,
    'cut-draft': cutDraftNow,
    undo: history(undo),
    redo: history(redo),
    'spell-report': () => void spellReport().catch(reportError),
  });
  document.addEventListener('keydown', pageKeys);
  showState();
  // A question the author already opened keeps the keyboard.
  if (!dialogOpen()) open?.editor.view.focus();
}

/** Ctrl+S checkpoints and Shift+Ctrl+S cuts a draft; the browser never saves the page. */
function pageKeys(event: KeyboardEvent): void {
  if (!(event.ctrlKey || event.metaKey) || event.altKey || event.key.toLowerCase() !== 's') return;
  event.preventDefault();
  if (event.shiftKey) cutDraftNow();
  else checkpointNow();
}

/** The open tab's name and current records, its editor's pending change sent first. */
export function openTabRecords(): { name: string; records: ParaInput[] } | undefined {
  if (!open) return undefined;
  open.editor.flush();
  return { name: open.name, records: open.records };
}

/** True when the author has written something no save layer holds yet. */
export function hasUnsavedChanges(): boolean {
  openTabRecords();
  return layers?.dirty ?? false;
}

/** Starts keeping the unsaved writing, without waiting (the page is about to close). */
export function saveBeforeLeaving(): void {
  layers?.leaving();
}

/** Header actions of the writing screen. */
export function checkpointNow(): void {
  void layers?.checkpoint().catch(reportError);
}

export function cutDraftNow(): void {
  void layers?.cutDraft().catch(reportError);
}
