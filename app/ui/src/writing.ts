// The writing screen's door: the boot hands the opened project over here, and the frame asks
// here whether leaving would lose anything. The tabs and save layers fill it in.
import { redo, undo } from 'prosemirror-history';
import { openCompare, setUpCompare } from './compare';
import { installContextMenus } from './contextmenu';
import { askConfirm, dialogOpen } from './dialogs';
import { editorMenuHooks, installEditorMenu, openEditorMenuAtCaret } from './editormenu';
import { openCitation } from './editor/citations';
import { choosePicture } from './editor/figures';
import { insertFootnote } from './editor/notes';
import { setUpExport } from './export';
import { errorText, reportError } from './errors';
import { showNote } from './frame';
import { historyHooks, setUpHistory } from './history';
import { installPageKeys, setPageKeyActions } from './keys';
import { setMenuActions } from './menu';
import { drawNav, drawOutline, loadBoards, navHooks, openSwitcher, setUpNav } from './nav';
import { SaveLayers } from './saving';
import { setUpAids } from './aids';
import { setUpConsult } from './consult';
import { setUpFind } from './find';
import { setUpGoals } from './goals';
import { setUpHabits } from './habits';
import { howSet, isFront, rereadLooks, setFrontMatter, setUpLooks } from './looks';
import { emit as emitMoment, on as onMoment, setScreen } from './screen';
import { setUpSources } from './sources';
import { setUpSpelling, spellReport } from './spelling';
import { StatusBar } from './status';
import { emit, onScreen, openRecords, openTab, screen } from './tabs';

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

let layers: SaveLayers | undefined;
let status: StatusBar | undefined;

function openText(): string {
  return screen.open?.records.map((r) => r.text).join('\n') ?? '';
}

/** Undo or redo in the editor; a text field that has the focus keeps the key for itself. */
function history(command: typeof undo): () => void {
  return () => {
    const focused = document.activeElement;
    if (focused instanceof HTMLInputElement || focused instanceof HTMLTextAreaElement) {
      document.execCommand(command === undo ? 'undo' : 'redo');
      return;
    }
    const open = screen.open;
    if (!open) return;
    command(open.editor.view.state, open.editor.view.dispatch);
    open.editor.view.focus();
  };
}

/** Takes over the writing screen for the opened project. */
export async function startWriting(opened: OpenedProject): Promise<void> {
  screen.project = opened.project;
  layers = new SaveLayers(opened.project, opened.head, opened.tabs, openRecords);
  screen.layers = layers;
  status = new StatusBar(document.getElementById('status')!, () => layers?.dirty ?? false, () => screen.open?.editor.view);
  // The writing aids hear of a save and of a new head state when the head moves.
  let headId = opened.head.id;
  layers.onState = () => {
    status?.draw();
    if (layers && layers.head.id !== headId) {
      headId = layers.head.id;
      emitMoment('saved');
      emitMoment('head');
    }
  };
  layers.onHistory = () => emit('history');
  setUpNav();
  navHooks.cutSaved = (tab) => void layers?.cutSaved(tab).catch(reportError);
  onScreen('opened', () => {
    const tab = screen.open && layers?.tab(screen.open.name);
    if (tab) status?.mirrorTab(tab.saved, openText()).catch(reportError);
    drawNav();
    drawOutline();
  });
  onScreen('changed', () => {
    status?.update(openText());
    drawOutline();
  });
  onScreen('opened', () => emitMoment('tab'));
  onScreen('changed', () => emitMoment('change'));
  onScreen('history', () => drawNav());
  onScreen('tabs', () => {
    drawNav();
    drawOutline();
    status?.draw();
  });
  setMenuActions({
    checkpoint: checkpointNow,
    'cut-draft': cutDraftNow,
    undo: history(undo),
    redo: history(redo),
    'switch-tab': openSwitcher,
    'spell-report': () => void spellReport().catch(reportError),
    'how-set': () => void howSet().catch(reportError),
  });
  editorMenuHooks.footnote = (view) => insertFootnote(view.state, view.dispatch) && view.focus();
  editorMenuHooks.citation = (view) => void openCitation(view, screen.project).catch(reportError);
  editorMenuHooks.image = (view) => choosePicture(view, { project: () => screen.project });
  setUpLooks(opened.project);
  // The looks are read again whenever a tab opens and after every save.
  onScreen('opened', () => void rereadLooks());
  onMoment('saved', () => void rereadLooks());
  editorMenuHooks.isFrontMatter = (block) => (screen.open ? isFront(screen.open.editor.view.state, block) : false);
  editorMenuHooks.toggleFrontMatter = (block) => {
    const open = screen.open;
    if (open) void setFrontMatter(!isFront(open.editor.view.state, block)).catch(reportError);
  };
  editorMenuHooks.checkpointNow = () => void layers?.projectSave(false).catch((e: unknown) => showNote(errorText(e)));
  setPageKeyActions({ editorMenu: () => screen.open && openEditorMenuAtCaret(screen.open.editor.view) });
  installPageKeys();
  installContextMenus();
  installEditorMenu(() => screen.open?.editor.view);
  setUpHistory();
  setUpCompare();
  historyHooks.compare = (from) => void openCompare(from).catch(reportError);
  await layers.recover((title, detail) => askConfirm(title, detail, 'Restore'));
  void loadBoards();
  setScreen({
    project: opened.project,
    editor: () => screen.open?.editor,
    tab: () => screen.open?.name,
    tabs: () =>
      (layers?.tabs ?? []).map((t) => ({
        name: t.name,
        kind: t.kind,
        saved: t.saved,
        records: t.name === screen.open?.name ? screen.open.records : (t.unsaved ?? t.baseline),
      })),
    role: (name) => layers?.role(name) ?? 'material',
    openTab: async (name) => {
      if (!layers?.tab(name)) return false;
      openTab(name);
      return true;
    },
  });
  setUpSpelling();
  setUpGoals();
  setUpFind();
  setUpConsult();
  setUpSources();
  setUpHabits();
  setUpAids(opened.project);
  setUpExport();
  const tab = firstTab(opened.tabs);
  // A question the author already opened keeps the keyboard.
  if (tab) openTab(tab.name, { focus: !dialogOpen() });
  else drawNav();
}

/** True when the author has written something no save layer holds yet. */
export function hasUnsavedChanges(): boolean {
  openRecords();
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
