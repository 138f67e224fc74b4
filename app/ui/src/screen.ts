// What the writing screen's aids (spelling, goals, find, search, comments, boards) need of it:
// the open project and tab, the tabs' records, a way to open a tab, and the moments they react to.
// The writing screen fills it in when it starts; before that every reader sees nothing open.
import type { EditorHandle } from './editor/editor';
import type { ParaInput } from './editor/records';
import { reportError } from './errors';

export interface ScreenTab {
  name: string;
  kind: string;
  /** The canonical text last saved. */
  saved: string;
  /** The records as the author left them: unsaved ones, else the saved baseline. */
  records: ParaInput[];
}

export interface Screen {
  project: string;
  editor(): EditorHandle | undefined;
  /** The open tab's name. */
  tab(): string | undefined;
  tabs(): ScreenTab[];
  role(name: string): string;
  /** Opens a tab (nothing when it is already open); false when there is no such tab. */
  openTab(name: string): Promise<boolean>;
}

type Moment = 'change' | 'tab' | 'saved' | 'head';
const listeners: Record<Moment, Set<() => void>> = {
  change: new Set(),
  tab: new Set(),
  saved: new Set(),
  head: new Set(),
};

let current: Screen | undefined;

export function setScreen(screen: Screen): void {
  current = screen;
}

export function screen(): Screen | undefined {
  return current;
}

/**
 * Listens for a moment of the writing screen: "change" (the open editor's records were
 * reported), "tab" (a tab was opened), "saved" (a project save succeeded), "head" (a new
 * saved state was adopted).
 */
export function on(moment: Moment, listener: () => void): () => void {
  listeners[moment].add(listener);
  return () => listeners[moment].delete(listener);
}

export function emit(moment: Moment): void {
  for (const listener of [...listeners[moment]]) {
    try {
      listener();
    } catch (e) {
      // One aid's fault must not stop the others, nor the writing.
      reportError(e);
    }
  }
}
