// The writing screen's door: the boot hands the opened project over here, and the frame asks
// here whether leaving would lose anything. The tabs and save layers fill it in.
import { createEditor, type EditorHandle } from './editor/editor';
import { textToRecords, type ParaInput } from './editor/records';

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

/** Takes over the writing screen for the opened project. */
export async function startWriting(opened: OpenedProject): Promise<void> {
  const tab = firstTab(opened.tabs);
  if (!tab) return;
  const mount = document.getElementById('editor')!;
  const records = textToRecords(tab.text);
  const editor = createEditor({
    mount,
    records,
    project: () => opened.project,
    onChange: (next) => {
      if (open) open.records = next;
    },
  });
  open = { name: tab.name, records, editor };
  editor.view.focus();
}

/** The open tab's name and current records (the editor's pending change included). */
export function openTabRecords(): { name: string; records: ParaInput[] } | undefined {
  if (!open) return undefined;
  open.editor.flush();
  return { name: open.name, records: open.records };
}

/** True when the author has written something no save layer holds yet. */
export function hasUnsavedChanges(): boolean {
  return false;
}

/** Starts keeping the unsaved writing, without waiting (the page is about to close). */
export function saveBeforeLeaving(): void {}

/** Header actions of the writing screen. */
export function checkpointNow(): void {}
export function cutDraftNow(): void {}
