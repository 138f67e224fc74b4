// The library: the author's projects, those opened from elsewhere on disk, and the ways to
// start or open one. The whole screen is rebuilt from its state after every change.
import { coreApi } from './core';
import { askDanger, askText, tellMessage } from './dialogs';
import { el } from './dom';
import { activeCard, archivedCard, recentCard, type CardActions } from './libraryCards';
import type { ProjectCheck, ProjectSummary } from './projectTypes';
import { forgetRecent, normalisePath, recentProjects, rememberRecent } from './recent';
import { isShell, shellBridge } from './shell';

interface LibraryState {
  projects: ProjectSummary[];
  recent: [path: string, check: ProjectCheck][];
  formOpen: boolean;
  showArchived: boolean;
  error: string;
}

const failedCheck = (path: string, why: string): ProjectCheck => ({
  path,
  exists: false,
  is_project: false,
  managed: false,
  why,
});

function deleteDetail(project: ProjectSummary): string {
  const n = project.checkpoints ?? 0;
  const consequence =
    n === 0
      ? 'Nothing has been saved in it yet, so there is no record to lose — but the folder and everything in it goes.'
      : `The ${n.toLocaleString()} ${n === 1 ? 'saved state inside is' : 'saved states inside are'} the record of how this work was written — not a copy of it kept somewhere else. Deleting them destroys the record itself, and no part of it can be recovered.`;
  return `This erases ${project.path} and everything in it. Kestle cannot undo this, and nothing goes to the Trash. ${consequence} If you only want it out of the way, archive it instead.`;
}

/** Renders the library into the container and refreshes it; choosing a project calls `open`. */
export function showLibrary(container: HTMLElement, open: (project: ProjectSummary) => void): Promise<void> {
  const state: LibraryState = { projects: [], recent: [], formOpen: false, showArchived: false, error: '' };

  async function refresh(): Promise<void> {
    try {
      state.projects = await coreApi.projects();
      state.error = '';
    } catch (e) {
      state.error = String(e);
    }
    const listed = new Set(state.projects.map((p) => normalisePath(p.path)));
    const outside = recentProjects().filter((path) => !listed.has(normalisePath(path)));
    state.recent = await Promise.all(
      outside.map(async (path): Promise<[string, ProjectCheck]> => {
        try {
          return [path, (await coreApi.checkProject(path)) as ProjectCheck];
        } catch (e) {
          return [path, failedCheck(path, String(e))];
        }
      }),
    );
    render();
  }

  /** Runs a project action; a failure becomes the library's error line. */
  async function act(work: () => Promise<unknown>): Promise<void> {
    try {
      await work();
    } catch (e) {
      state.error = String(e);
      render();
      return;
    }
    await refresh();
  }

  const actions: CardActions = {
    open,
    rename: (project) =>
      void act(async () => {
        const name = await askText(
          'Rename this project',
          'The name is local metadata and never enters the provenance record.',
          project.name,
        );
        const trimmed = name?.trim();
        if (!trimmed || trimmed === project.name) return;
        await coreApi.renameProject(project.path, trimmed);
      }),
    archive: (project, archived) => void act(() => coreApi.setProjectArchived(project.path, archived)),
    remove: (project) =>
      void act(async () => {
        const yes = await askDanger(`Delete “${project.name}”?`, deleteDetail(project), 'Delete from disk');
        if (!yes) return;
        await coreApi.deleteProject(project.path);
        forgetRecent(project.path);
      }),
    forget: (path) => {
      forgetRecent(path);
      void refresh();
    },
  };

  async function create(name: string): Promise<void> {
    const trimmed = name.trim();
    if (!trimmed) return;
    try {
      open((await coreApi.newProject(trimmed)) as ProjectSummary);
    } catch (e) {
      state.error = String(e);
      render();
    }
  }

  async function openFolder(): Promise<void> {
    const chosen = await shellBridge()?.open?.({ title: 'Open a project folder', directory: true, multiple: false });
    if (typeof chosen !== 'string' || !chosen) return;
    let check: ProjectCheck;
    try {
      check = (await coreApi.checkProject(chosen)) as ProjectCheck;
    } catch (e) {
      state.error = String(e);
      render();
      return;
    }
    if (!check.is_project || !check.info) {
      const why = check.why || `${chosen} has no project.json.`;
      await tellMessage(
        'That folder is not a Kestle project',
        `${why} Nothing has been written to it. A project folder holds a project.json beside its store.`,
      );
      return;
    }
    rememberRecent(check.info.path);
    open(check.info);
  }

  function newProjectForm(): HTMLElement {
    const field = el('input', { type: 'text', id: 'newProjectName', placeholder: 'Untitled' }) as HTMLInputElement;
    const form = el(
      'form',
      { class: 'lib-form' },
      el('label', { for: 'newProjectName' }, 'What is it called?'),
      field,
      el('p', { class: 'hint' }, 'You can change this later — the name is yours and never enters the provenance record.'),
      el(
        'div',
        { class: 'lib-ways' },
        el('button', { type: 'submit', class: 'primary' }, 'Create'),
        el('button', { type: 'button', onclick: () => ((state.formOpen = false), render()) }, 'Cancel'),
      ),
    );
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      void create(field.value);
    });
    return form;
  }

  function ways(): HTMLElement {
    return el(
      'div',
      { class: 'lib-ways' },
      el('button', { type: 'button', class: 'primary', onclick: () => ((state.formOpen = true), render()) }, 'New project'),
      isShell
        ? el('button', { type: 'button', onclick: () => void openFolder().catch((e) => ((state.error = String(e)), render())) }, 'Open a project folder…')
        : el(
            'p',
            { class: 'hint' },
            'Opening a project folder from elsewhere on disk needs the Kestle app — a browser cannot show a folder picker.',
          ),
    );
  }

  function render(): void {
    const active = state.projects.filter((p) => !p.archived);
    const archived = state.projects.filter((p) => p.archived);
    const screen = el(
      'section',
      { class: 'library' },
      el('p', { class: 'label' }, 'Your work'),
      el('h1', {}, 'Kestle'),
      state.error ? el('p', { class: 'lib-error', role: 'alert' }, state.error) : null,
      active.length || state.recent.length
        ? el('ul', { class: 'cards' }, ...active.map((p) => activeCard(p, actions)))
        : el('p', { class: 'lib-empty' }, 'Nothing here yet. Start a project, then bring in what you have already written.'),
      state.recent.length ? el('p', { class: 'label' }, 'Opened from elsewhere') : null,
      state.recent.length
        ? el('ul', { class: 'cards' }, ...state.recent.map(([path, check]) => recentCard(path, check, actions)))
        : null,
      state.formOpen ? newProjectForm() : ways(),
      archived.length ? archivedPart(archived) : null,
    );
    container.replaceChildren(screen);
    if (state.formOpen) (container.querySelector('#newProjectName') as HTMLInputElement | null)?.focus();
  }

  function archivedPart(archived: ProjectSummary[]): HTMLElement {
    const n = archived.length;
    return el(
      'div',
      { class: 'lib-archived' },
      el(
        'button',
        {
          type: 'button',
          class: 'link',
          'aria-expanded': String(state.showArchived),
          onclick: () => ((state.showArchived = !state.showArchived), render()),
        },
        `${state.showArchived ? 'Hide' : 'Show'} archived (${n})`,
      ),
      state.showArchived
        ? el(
            'p',
            { class: 'hint' },
            'Archived projects are still on disk and still open normally. Deleting one is the only thing in Kestle that destroys work, which is why it is only offered here.',
          )
        : null,
      state.showArchived ? el('ul', { class: 'cards' }, ...archived.map((p) => archivedCard(p, actions))) : null,
    );
  }

  render();
  return refresh();
}
