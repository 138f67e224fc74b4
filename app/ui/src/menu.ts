// The shell's menu items reach the page as "menu" events carrying the item's id; the page's own
// keys do the same work in a browser. In the shell the menu's accelerators take their keys before
// the page, so "undo" and "redo" must do exactly what the editor's own keys do.
import { coreApi } from './core';
import { askText } from './dialogs';
import { reportError } from './errors';
import { leaveProject, openProject } from './route';
import { shellBridge } from './shell';

export type MenuActions = Partial<Record<string, () => void>>;

/** Every id the shell's menu sends; those without an action belong to screens not built yet. */
export const MENU_IDS = [
  'new-project',
  'library',
  'checkpoint',
  'cut-draft',
  'import',
  'export',
  'check-bundle',
  'undo',
  'redo',
  'find',
  'replace',
  'switch-tab',
  'how-set',
  'spell-report',
] as const;

let actions: MenuActions = {};

/** Sets what the page does for each menu id (the writing screen adds its own). */
export function setMenuActions(next: MenuActions): void {
  actions = { ...actions, ...next };
}

export function runMenu(id: unknown): void {
  const name = String(id);
  if (!(MENU_IDS as readonly string[]).includes(name)) {
    reportError(`the menu item "${name}" is not wired`);
    return;
  }
  actions[name]?.();
}

/** Listens for the shell's menu events; nothing happens outside the shell. */
export async function listenForMenu(): Promise<void> {
  await shellBridge()?.listen?.('menu', (event) => runMenu(event.payload));
}

async function newProject(): Promise<void> {
  const name = (
    await askText(
      'New project',
      'A project holds one book and everything that travels with it — notes, research, a synopsis. The name is local and never enters the record.',
      'Untitled',
      'Create',
    )
  )?.trim();
  if (!name) return;
  const made = (await coreApi.newProject(name)) as { path: string };
  openProject(made.path);
}

setMenuActions({
  'new-project': () => void newProject().catch(reportError),
  library: () => leaveProject(),
});
