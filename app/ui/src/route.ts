// The page's one piece of routing state: the project named by its address at load time.
// Every change of project is a full reload.

/** The open project's folder, from the address's "project" parameter ("" for the library). */
export function projectFromAddress(href: string = location.href): string {
  return new URL(href).searchParams.get('project') ?? '';
}

/** The address that opens the project, or the library for "". */
export function addressFor(project: string, href: string = location.href): string {
  const url = new URL(href);
  if (project) url.searchParams.set('project', project);
  else url.searchParams.delete('project');
  return url.toString();
}

/** Loads the page for the project folder. */
export function openProject(project: string): void {
  location.assign(addressFor(project));
}

/** Loads the library. */
export function leaveProject(): void {
  location.assign(addressFor(''));
}

/** Reloads the same address (a finished import, a blank start). */
export function reloadPage(): void {
  location.reload();
}

/** The last "/"-separated part of a path, the whole path when it has no "/". */
export function lastPart(path: string): string {
  const trimmed = path.replace(/\/+$/, '');
  const at = trimmed.lastIndexOf('/');
  return at < 0 ? trimmed || path : trimmed.slice(at + 1);
}
