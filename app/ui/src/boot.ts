// The page's boot: wire the frame, then load what the address names — the library, the first
// import of an empty project, or the writing screen, to which the load hands over at its end.
import { coreApi } from './core';
import { askConfirm, askText } from './dialogs';
import { reportError } from './errors';
import { onPanel, panelView, setUpNav, setUpRail, type PanelView } from './frame';
import { icon } from './icons';
import { showImport } from './importer';
import { showLibrary } from './library';
import { setUpOverlay } from './verify';
import type { ProjectSummary } from './projectTypes';
import { lastPart, leaveProject, openProject, projectFromAddress, reloadPage } from './route';
import { translateTitles } from './keys';
import { listenForMenu, setMenuActions } from './menu';
import { setUpAccessPane } from './appearance';
import { applyPageSetup, applyReading, readingPrefs, setUpReadingPane, type PageSetup } from './reading';
import { setUpAbout, setUpSettings } from './settings';
import { isShell } from './shell';
import {
  checkpointNow,
  cutDraftNow,
  hasUnsavedChanges,
  saveBeforeLeaving,
  startWriting,
  type LoadedTab,
  type StateRow,
} from './writing';

const byId = (id: string) => document.getElementById(id)!;

function setStatus(text: string): void {
  byId('status').textContent = text;
}

/** The root element's classes: inside the shell, and whether scroll bars take room. */
function markPlatform(): void {
  const root = document.documentElement;
  if (isShell) {
    root.classList.add('shell');
    if (navigator.userAgent.includes('Macintosh')) root.classList.add('shell-mac');
  }
  const probe = document.createElement('div');
  probe.style.cssText = 'position:absolute;top:-200px;left:-200px;width:100px;height:100px;overflow:scroll';
  document.body.append(probe);
  if (probe.offsetWidth - probe.clientWidth > 0) root.classList.add('classic-bars');
  probe.remove();
}

/** The panes built on their first opening; the view reopened at boot counts as an opening. */
function setUpPanes(): void {
  const open = (view: PanelView | null) => {
    if (view === 'type') setUpReadingPane();
    else if (view === 'access') setUpAccessPane();
    else if (view === 'settings') setUpSettings();
  };
  onPanel(open);
  open(panelView());
}

function wireFrame(): void {
  byId('checkpoint').addEventListener('click', () => checkpointNow());
  byId('cutDraft').addEventListener('click', () => cutDraftNow());
  setUpOverlay();
  markPlatform();
  translateTitles();
  setUpAbout();
  setUpRail();
  setUpPanes();
  setUpNav();
  listenForMenu().catch(reportError);
  window.addEventListener('beforeunload', (event) => {
    if (!hasUnsavedChanges()) return;
    saveBeforeLeaving();
    event.preventDefault();
    event.returnValue = '';
  });
  // Keys still on their way when the question was asked land before the page goes: hold them too.
  window.addEventListener('pagehide', () => {
    if (hasUnsavedChanges()) saveBeforeLeaving();
  });
}

/** The library and the import screen use the editor area as a plain column. */
function chromeless(on: boolean): void {
  document.body.classList.toggle('chromeless', on);
  const editor = byId('editor');
  if (on) for (const name of ['role', 'aria-multiline', 'aria-label']) editor.removeAttribute(name);
}

async function blankStart(project: string): Promise<void> {
  const name = await askText(
    'What is this book called?',
    'A working title is fine, and it can change. The name is a label — it is never hashed and never leaves the machine.',
    'Untitled',
    'Start writing',
  );
  const trimmed = name?.trim();
  if (!trimmed) return;
  await coreApi.startBlank(project, trimmed);
  reloadPage();
}

function wireProjectName(project: string): void {
  const shown = byId('projectName');
  const rename = async () => {
    const name = await askText(
      'Rename this project',
      'The name is local metadata and never enters the provenance record.',
      shown.textContent ?? '',
    );
    const trimmed = name?.trim();
    if (!trimmed || trimmed === shown.textContent) return;
    const renamed = (await coreApi.renameProject(project, trimmed)) as ProjectSummary;
    shown.textContent = renamed.name;
  };
  shown.addEventListener('click', () => void rename().catch(reportError));
  shown.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    event.preventDefault();
    void rename().catch(reportError);
  });
}

function decorateHeader(): void {
  const icons: [id: string, name: string][] = [
    ['toLibrary', 'library'],
    ['addFiles', 'add-files'],
    ['exportDoc', 'save'],
    ['checkpoint', 'checkpoint'],
    ['cutDraft', 'manuscript'],
  ];
  for (const [id, name] of icons) {
    const button = byId(id);
    if (!button.querySelector('svg')) button.prepend(icon(name, 15)!);
  }
}

async function load(): Promise<void> {
  const project = projectFromAddress();
  const editor = byId('editor');
  if (!project) {
    chromeless(true);
    await showLibrary(editor, (entry) => openProject(entry.path));
    return;
  }
  // A fresh index helps search; nothing waits for it and its failure changes nothing.
  coreApi.index(project).catch(() => {});
  const log = (await coreApi.log(project)) as StateRow[];
  if (log.length === 0) {
    chromeless(true);
    setStatus('nothing imported yet');
    showImport(editor, project, reloadPage, { blankStart: () => void blankStart(project).catch(reportError) });
    return;
  }
  chromeless(false);
  const projects = (await coreApi.projects()) as ProjectSummary[];
  byId('projectName').textContent = projects.find((p) => p.path === project)?.name ?? lastPart(project);
  wireProjectName(project);
  byId('toLibrary').addEventListener('click', async () => {
    if (
      hasUnsavedChanges() &&
      !(await askConfirm('Leave without checkpointing?', 'There are unsaved changes in this project.', 'Leave anyway'))
    ) {
      return;
    }
    leaveProject();
  });
  decorateHeader();
  const head = log[log.length - 1]!;
  applyPageSetup(head.page as PageSetup | null | undefined);
  applyReading(readingPrefs());
  const addFiles = () => {
    // A plain element in the editor's place: the editor would read the screen as text it was given.
    const area = editor.cloneNode(false) as HTMLElement;
    for (const name of ['contenteditable', 'class', 'translate', 'spellcheck']) area.removeAttribute(name);
    editor.replaceWith(area);
    chromeless(true);
    const manuscripts = head.tabs.filter((t) => t.role === 'manuscript').map((t) => t.name);
    showImport(area, project, reloadPage, { onto: head.id, manuscripts, cancel: reloadPage });
  };
  byId('addFiles').addEventListener('click', addFiles);
  setMenuActions({ import: addFiles });
  const texts = (await coreApi.restore(project, head.id)) as { name: string; text: string }[];
  const kinds = new Map(head.tabs.map((tab) => [tab.name, tab.kind]));
  const tabs: LoadedTab[] = texts.map((t) => ({ name: t.name, kind: kinds.get(t.name) ?? 'unsure', text: t.text }));
  await startWriting({ project, head, tabs, saved: new Map(tabs.map((t) => [t.name, t.text])) });
}

/** Boots the page once its document is parsed. */
export function boot(): void {
  const run = () => {
    wireFrame();
    load().catch((e: unknown) => setStatus(String(e)));
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', run);
  else run();
}
