// The in-page folder chooser: browses folders through the core, for a page without the shell's
// native picker.
import { coreApi } from './core';
import { openDialog } from './dialogs';
import { el } from './dom';

interface FolderListing {
  path: string;
  parent: string | null;
  places: { name: string; path: string }[];
  folders: string[];
}

/** The sub-folder's path: "\" joins Windows-form paths, "/" every other. */
export function joinFolder(path: string, name: string): string {
  const windows = /^[A-Za-z]:\\/.test(path) || (path.includes('\\') && !path.includes('/'));
  const sep = windows ? '\\' : '/';
  let base = path;
  while (base.endsWith(sep)) base = base.slice(0, -1);
  return `${base}${sep}${name}`;
}

/** The paths to try in order for a start path: itself, each shorter one, "/", then "" (the core's default). */
export function startCandidates(start: string): string[] {
  const out: string[] = [];
  let path = start.replace(/\/+$/, '');
  while (path) {
    out.push(path);
    const cut = path.lastIndexOf('/');
    path = cut > 0 ? path.slice(0, cut) : '';
  }
  out.push('/', '');
  return [...new Set(out)];
}

/** Opens the folder chooser; resolves with the chosen absolute folder or null. */
export async function chooseFolder(start: string, title = 'Choose a folder'): Promise<string | null> {
  const dialog = openDialog<string | null>({ title, classes: ['fp'], cancelled: null });
  let current = '';
  const places = el('div', { class: 'fp-places', role: 'group', 'aria-label': 'Places' });
  const up = el('button', { type: 'button', id: 'fpUp' }, '↑ Up') as HTMLButtonElement;
  const field = el('input', { type: 'text', id: 'fpPath', 'aria-label': 'Folder path' }) as HTMLInputElement;
  const list = el('ul', { class: 'fp-list', 'aria-label': 'Folders in this folder' });
  const error = el('p', { class: 'fp-error', role: 'alert' });
  const use = el('button', { type: 'button', id: 'fpUse', class: 'primary' }, 'Use this folder') as HTMLButtonElement;
  let parent: string | null = null;

  function draw(listing: FolderListing): void {
    current = listing.path;
    parent = listing.parent;
    field.value = current;
    up.disabled = parent == null;
    error.textContent = '';
    places.replaceChildren(
      ...listing.places.map((place) =>
        el(
          'button',
          { type: 'button', 'aria-current': place.path === current ? 'true' : null, onclick: () => void show(place.path) },
          place.name,
        ),
      ),
    );
    list.replaceChildren(
      ...(listing.folders.length
        ? listing.folders.map((name) =>
            el('li', {}, el('button', { type: 'button', onclick: () => void show(joinFolder(current, name)) }, `📁 ${name}`)),
          )
        : [el('li', { class: 'hint' }, 'No folders inside this one.')]),
    );
  }

  async function show(path: string): Promise<void> {
    try {
      draw((await coreApi.folders(path)) as FolderListing);
    } catch (e) {
      error.textContent = `Cannot open that folder: ${String(e)}`;
      field.value = current;
    }
  }

  up.addEventListener('click', () => {
    if (parent != null) void show(parent);
  });
  // Enter or leaving the field commits a typed path.
  field.addEventListener('change', () => void show(field.value.trim()));
  use.addEventListener('click', () => dialog.settle(current));
  dialog.box.append(
    places,
    el('div', { class: 'fp-row' }, up, field),
    list,
    error,
    el('div', { class: 'ask-go' }, el('button', { type: 'button', onclick: () => dialog.settle(null) }, 'Cancel'), use),
  );

  for (const candidate of startCandidates(start)) {
    if (await showQuietly(candidate)) break;
  }
  use.focus();
  return dialog.answer;

  async function showQuietly(path: string): Promise<boolean> {
    try {
      draw((await coreApi.folders(path)) as FolderListing);
      return true;
    } catch {
      return false;
    }
  }
}
