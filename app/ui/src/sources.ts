// The Sources panel: the project's library (what the manuscript may cite), import from BibTeX,
// BibLaTeX and CSL-JSON files, removal, and the keys the open tab cites that the library lacks.
// The list is fetched whenever the panel opens and after every import or removal.
import { coreApi } from './core';
import { askConfirm, tellMessage } from './dialogs';
import { el } from './dom';
import { reportError } from './errors';
import { onPanel, panelView } from './frame';
import { on, screen } from './screen';

/** One row of the "sources" reply. */
export interface Source {
  key: string;
  kind?: string;
  authors: string;
  title: string;
  year?: number | null;
  reference: string;
}

/** The result of "importsources". */
export interface ImportResult {
  added: string[];
  updated: string[];
  problems: string[];
}

/** Whether a source matches the filter: its key, authors, title and year, lower-cased. */
export function matchesFilter(source: Source, filter: string): boolean {
  const hay = [source.key, source.authors, source.title, source.year ?? ''].join(' ').toLowerCase();
  return hay.includes(filter.toLowerCase());
}

/** The status line after an import of `file`. */
export function importStatus(file: string, result: ImportResult): string {
  const parts = [
    result.added.length ? `${result.added.length} added` : '',
    result.updated.length ? `${result.updated.length} updated` : '',
  ].filter(Boolean);
  const problems = result.problems.length ? ` · ${result.problems.length} could not be read` : '';
  return `${file}: ${parts.length ? parts.join(', ') : 'nothing new'}${problems}`;
}

/** The citation keys of the open tab's document, sorted and each once. */
export function citedKeys(): string[] {
  const keys = new Set<string>();
  screen()
    ?.editor()
    ?.view.state.doc.descendants((node) => {
      if (node.type.name === 'citation' && node.attrs.key) keys.add(String(node.attrs.key));
    });
  return [...keys].sort();
}

interface PanelState {
  project: string;
  list: Source[] | null;
  error: string | null;
  status: string;
  filter: string;
}

let state: PanelState | undefined;
let fetching = 0;

function section(): HTMLElement | null {
  return document.getElementById('panel-sources');
}

async function fetchList(): Promise<void> {
  if (!state) return;
  const mine = ++fetching;
  const project = state.project;
  try {
    const list = await coreApi.sources(project);
    if (mine !== fetching || state?.project !== project) return;
    state.list = list as Source[];
    state.error = null;
  } catch (e) {
    if (mine !== fetching || state?.project !== project) return;
    state.list = null;
    state.error = String(e);
  }
  render();
}

async function importFile(file: File): Promise<void> {
  if (!state) return;
  const project = state.project;
  try {
    const result = (await coreApi.importSources(project, await file.text())) as ImportResult;
    if (state?.project === project) state.status = importStatus(file.name, result);
    render();
    if (result.problems.length) await tellMessage(`Some of ${file.name} could not be read`, result.problems.join('\n'));
  } catch (e) {
    await tellMessage(`Could not import ${file.name}`, String(e));
  }
  await fetchList();
}

async function remove(source: Source): Promise<void> {
  if (!state) return;
  const project = state.project;
  const sure = await askConfirm(
    `Remove “${source.title || source.key}”?`,
    "From this project's sources. The manuscript keeps its citations; an export will show any that cite this as its key.",
    'Remove',
  );
  if (!sure) return;
  try {
    await coreApi.removeSource(project, source.key);
    if (state?.project === project) state.status = `Removed ${source.key}`;
  } catch (e) {
    reportError(e);
  }
  await fetchList();
}

function importButton(): HTMLElement {
  const input = el('input', {
    type: 'file',
    accept: '.bib,.bibtex,.json,application/json',
    hidden: true,
    'aria-label': 'Source file',
  }) as HTMLInputElement;
  input.addEventListener('change', () => {
    const file = input.files?.[0];
    input.value = '';
    if (file) void importFile(file);
  });
  return el(
    'div',
    { class: 'sources-import' },
    el('button', { type: 'button', onclick: () => input.click() }, 'Import…'),
    input,
  );
}

function entry(source: Source, cited: boolean): HTMLElement {
  return el(
    'li',
    { class: cited ? 'source cited' : 'source' },
    el('p', { class: 'source-reference' }, source.reference || source.title || source.key),
    el(
      'p',
      { class: 'source-key' },
      source.key,
      cited ? ' · cited here' : '',
      ' ',
      el('button', { type: 'button', class: 'link', onclick: () => void remove(source) }, 'remove'),
    ),
  );
}

function listPart(s: PanelState, cited: Set<string>): HTMLElement {
  const list = s.list ?? [];
  const shown = s.filter ? list.filter((src) => matchesFilter(src, s.filter)) : list;
  const citedHere = list.filter((src) => cited.has(src.key)).length;
  const filter = el('input', { type: 'search', class: 'sources-filter', placeholder: 'Find a source', 'aria-label': 'Find a source' }) as HTMLInputElement;
  filter.value = s.filter;
  const items = el('ul', { class: 'sources-list' }, ...shown.map((src) => entry(src, cited.has(src.key))));
  filter.addEventListener('input', () => {
    s.filter = filter.value;
    items.replaceChildren(...list.filter((src) => matchesFilter(src, s.filter)).map((src) => entry(src, cited.has(src.key))));
  });
  const count = `${list.length} ${list.length === 1 ? 'source' : 'sources'}${citedHere ? ` · ${citedHere} cited in this tab` : ''}`;
  return el('div', { class: 'sources-library' }, filter, el('p', { class: 'sources-count' }, count), items);
}

function render(): void {
  const host = section();
  if (!host || !state) return;
  const s = state;
  const cited = new Set(citedKeys());
  const known = new Set((s.list ?? []).map((src) => src.key));
  const missing = s.list ? [...cited].filter((key) => !known.has(key)).sort() : [];
  const parts: (HTMLElement | null)[] = [
    el('h2', {}, 'Sources'),
    el('p', { class: 'hint' }, "What the manuscript cites. A citation holds only a key; how it reads is the typeset's style."),
    el(
      'p',
      { class: 'hint credit' },
      'Citations are formatted by Kestle with the styles of the Citation Style Language community (CC BY-SA 3.0): ',
      el('a', { href: 'https://citationstyles.org/', target: '_blank', rel: 'noopener' }, 'citationstyles.org'),
      '.',
    ),
    importButton(),
    s.status ? el('p', { class: 'sources-status', role: 'status' }, s.status) : null,
    s.error ? el('p', { class: 'sources-error' }, `This project's sources could not be read: ${s.error}`) : null,
    missing.length
      ? el('p', { class: 'sources-missing' }, `Cited here but not in the library: ${missing.join(', ')}. An export shows these as their keys.`)
      : null,
    s.list && s.list.length ? listPart(s, cited) : null,
    s.list && !s.list.length
      ? el(
          'p',
          { class: 'sources-empty' },
          'No sources yet. Export your library from Zotero, Mendeley or Google Scholar as BibTeX, or from Zotero as CSL JSON, and import it here.',
        )
      : null,
  ];
  host.replaceChildren(...parts.filter((part): part is HTMLElement => part != null));
}

let listening = false;
let redraw: ReturnType<typeof setTimeout> | undefined;

/** Binds the panel to the writing screen's project; the list is fetched each time the panel opens. */
export function setUpSources(): void {
  const project = screen()?.project;
  if (project == null) return;
  state = { project, list: null, error: null, status: '', filter: '' };
  if (!listening) {
    listening = true;
    onPanel((view) => {
      if (view === 'sources') void fetchList();
    });
    // What the open tab cites follows the tab and, a moment after typing stops, its words.
    on('tab', () => panelView() === 'sources' && render());
    on('change', () => {
      if (panelView() !== 'sources') return;
      clearTimeout(redraw);
      redraw = setTimeout(render, 600);
    });
  }
  if (panelView() === 'sources') void fetchList();
}
