// The writing screen's door: the boot hands the opened project over here, and the frame asks
// here whether leaving would lose anything. The editor, tabs and save layers fill it in.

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

/** Takes over the writing screen for the opened project. */
export async function startWriting(opened: OpenedProject): Promise<void> {
  void opened;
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
