// Where exports go: the remembered export folder ("kestle.exportDir") with its default, and the
// folder question, asked through the shell's native picker or the page's own folder chooser.
// Certificate folders start from the same place.
import { chooseFolder } from './folders';
import { shellBridge } from './shell';
import { readStored, writeStored } from './storage';

export const EXPORT_DIR_KEY = 'kestle.exportDir';
const TITLE = 'Export into which folder';

/** The folder when none is remembered: the home's "Documents" for a project in a home, else "{project}/exports". */
export function defaultExportDir(project: string): string {
  const home = /^\/(Users|home)\/([^/]+)\//.exec(project);
  return home ? `/${home[1]}/${home[2]}/Documents` : `${project}/exports`;
}

/** The remembered export folder, or the default for the project. */
export function exportDir(project: string): string {
  const stored = readStored(EXPORT_DIR_KEY);
  return stored ? stored : defaultExportDir(project);
}

/** Remembers the export folder; a storage that refuses it changes nothing. */
export function rememberExportDir(folder: string): void {
  writeStored(EXPORT_DIR_KEY, folder);
}

/** Asks for a folder, starting at `start`; null when none was chosen. */
export async function chooseExportFolder(start: string): Promise<string | null> {
  const bridge = shellBridge();
  if (bridge) {
    if (!bridge.open) return null;
    const chosen = await bridge.open({ directory: true, multiple: false, defaultPath: start, title: TITLE });
    return typeof chosen === 'string' && chosen !== '' ? chosen : null;
  }
  return chooseFolder(start, TITLE);
}
