// The export screen: the open tab, or chosen chapters of it, or its first pages as a typeset sets
// them, written to a file through "exportselection". Every change previews a quarter of a second
// later with a dry run; only the newest preview may paint, and Export writes exactly the
// paragraphs of the last good one. The typeset editor lives in typesets.ts.
import './export.css';
import type { Node as DocNode } from 'prosemirror-model';
import { coreApi } from './core';
import { askDanger, dialogOpen } from './dialogs';
import { el, type Child } from './dom';
import type { EditorHandle } from './editor/editor';
import { docToRecords, type ParaInput } from './editor/records';
import { errorText, reportError } from './errors';
import { chooseExportFolder, exportDir, rememberExportDir } from './exportFolder';
import {
  FORMATS,
  chapterParagraphs,
  defaultName,
  formatLabel,
  pageCount,
  withFormat,
  withoutSlashes,
  type Chapter,
  type Format,
  type What,
} from './exportNames';
import { joinFolder } from './folders';
import { showNote } from './frame';
import { onEscapeClose } from './keys';
import { setMenuActions } from './menu';
import { navHooks } from './nav';
import { screen } from './screen';
import { editTypeset, isBuiltIn, type Typeset } from './typesets';

/** What the screen exports: the open tab as the writing screen holds it when the screen opens. */
export interface ExportSource {
  project: string;
  /** The open tab's name; "" when none is open. */
  tab: string;
  paragraphs: ParaInput[];
  chapters: Chapter[];
  /** Index of each block's first paragraph, and the paragraph count after the last block. */
  blockStarts: number[];
}

export interface OpenOptions {
  /** Chapters to choose, by the index of their heading's block in the editor. */
  chapters?: number[];
}

export interface ExportScreen {
  open(options?: OpenOptions): Promise<void>;
  close(): void;
}

interface DryRun {
  words: number;
  warnings?: string[];
  typeset?: { id: string; name: string };
}

interface Written {
  path?: string | null;
  words: number;
  warnings?: string[];
}

interface PagesCut {
  keep: number;
  whole: boolean;
  next_begins: string | null;
}

const PREVIEW_DELAY_MS = 250;

const fill = (node: HTMLElement, ...children: Child[]) =>
  node.replaceChildren(...children.filter((c): c is Node | string => c != null && c !== false));

/**
 * The records and chapters of an editor. A block can hold more than one paragraph (a pasted
 * quote), so the editor's block indices are mapped to paragraph indices.
 */
export function sourceOf(project: string, tab: string, editor: EditorHandle | undefined): ExportSource {
  if (!editor) return { project, tab, paragraphs: [], chapters: [], blockStarts: [0] };
  const doc: DocNode = editor.state.doc;
  const cache = new WeakMap<DocNode, ParaInput[]>();
  const paragraphs = docToRecords(doc, cache);
  const blockStarts: number[] = [];
  let n = 0;
  doc.forEach((block) => {
    blockStarts.push(n);
    n += cache.get(block)?.length ?? 0;
  });
  blockStarts.push(n);
  const chapters = editor.sections.map((s) => ({
    from: blockStarts[s.from] ?? n,
    to: blockStarts[s.to] ?? n,
    text: s.text,
    words: s.words,
  }));
  return { project, tab, paragraphs, chapters, blockStarts };
}

function writingScreenSource(): ExportSource {
  const writing = screen();
  return sourceOf(writing?.project ?? '', writing?.tab() ?? '', writing?.editor());
}

let made: ExportScreen | undefined;

/** The export screen, made on first use in the section "exportMode"; focus goes back to the opener on closing. */
export function exportScreen(
  opener: HTMLElement | null,
  source: () => ExportSource = writingScreenSource,
): ExportScreen {
  made ??= makeScreen(opener, source);
  return made;
}

function makeScreen(opener: HTMLElement | null, readSource: () => ExportSource): ExportScreen {
  let root = document.getElementById('exportMode');
  if (!root) {
    root = el('section', { id: 'exportMode', class: 'whole', 'aria-label': 'Export', hidden: true });
    document.body.append(root);
  }
  const section = root;

  let src: ExportSource = readSource();
  const state = {
    what: 'whole' as What,
    pages: 10,
    chosen: new Set<number>(),
    typeset: 'manuscript',
    format: 'docx' as Format,
    author: '',
    folder: '',
    fileName: '',
    edited: false,
    typesets: [] as Typeset[],
    generation: 0,
    timer: undefined as ReturnType<typeof setTimeout> | undefined,
    /** The paragraphs of the last good preview: what Export writes. */
    previewed: null as ParaInput[] | null,
  };
  let returnTo: HTMLElement | null = opener;

  const title = el('h1', {});
  const form = el('div', { class: 'ex-form' });
  const previewBox = el('div', { class: 'ex-preview', 'aria-live': 'polite' });
  const result = el('div', { class: 'ex-result', 'aria-live': 'polite' });
  const exportButton = el('button', { type: 'button', class: 'primary', disabled: true }, 'Export') as HTMLButtonElement;
  exportButton.addEventListener('click', () => void runExport().catch(reportError));
  section.replaceChildren(
    el(
      'div',
      { class: 'ex' },
      el(
        'div',
        { class: 'ex-head' },
        el('button', { type: 'button', class: 'ex-back', onclick: () => close() }, '← Back to the manuscript'),
        title,
      ),
      form,
      previewBox,
      el('div', { class: 'ex-go' }, el('button', { type: 'button', onclick: () => close() }, 'Cancel'), exportButton),
      result,
    ),
  );
  onEscapeClose(() => {
    if (section.hidden || dialogOpen()) return false;
    close();
    return true;
  });

  const chosenChapters = () => src.chapters.filter((c) => state.chosen.has(c.from));
  const chosenTypeset = () => state.typesets.find((t) => t.id === state.typeset);
  const typesetName = () => chosenTypeset()?.name ?? state.typeset;
  const nameNow = () =>
    defaultName({ what: state.what, chosen: chosenChapters(), pages: state.pages, tab: src.tab, format: state.format });

  // ---- the form -------------------------------------------------------------------------------

  let nameField: HTMLInputElement | null = null;
  let chapterBox: HTMLElement | null = null;
  let editButton: HTMLElement | null = null;

  function radio(group: string, value: string, checked: boolean, onChoose: () => void): HTMLInputElement {
    const input = el('input', { type: 'radio', name: group, value, checked }) as HTMLInputElement;
    input.addEventListener('change', () => {
      if (input.checked) onChoose();
    });
    return input;
  }

  function setWhat(what: What): void {
    state.what = what;
    for (const input of form.querySelectorAll<HTMLInputElement>('input[name=exWhat]')) input.checked = input.value === what;
    if (chapterBox) chapterBox.hidden = what !== 'chapters';
    changed();
  }

  function whatSet(): HTMLElement {
    chapterBox = el(
      'div',
      { class: 'ex-chapters', hidden: state.what !== 'chapters' },
      ...(src.chapters.length
        ? src.chapters.map((chapter) => {
            const box = el('input', { type: 'checkbox', checked: state.chosen.has(chapter.from) }) as HTMLInputElement;
            box.addEventListener('change', () => {
              if (box.checked) state.chosen.add(chapter.from);
              else state.chosen.delete(chapter.from);
              changed();
            });
            return el(
              'label',
              { class: 'ex-chapter' },
              box,
              el('span', {}, chapter.text),
              el('span', { class: 'hint' }, `${chapter.words.toLocaleString()} words`),
            );
          })
        : [el('p', { class: 'hint' }, 'No headings in this manuscript, so there are no chapters to choose.')]),
    );
    const count = el('input', {
      type: 'number',
      min: '1',
      max: '999',
      value: String(state.pages),
      'aria-label': 'Number of pages',
    }) as HTMLInputElement;
    count.addEventListener('input', () => {
      state.pages = pageCount(count.value);
      if (state.what !== 'pages') setWhat('pages');
      else changed();
    });
    return el(
      'fieldset',
      {},
      el('legend', {}, 'What'),
      el('label', {}, radio('exWhat', 'whole', state.what === 'whole', () => setWhat('whole')), 'The whole manuscript'),
      el('label', {}, radio('exWhat', 'chapters', state.what === 'chapters', () => setWhat('chapters')), 'Chapters'),
      chapterBox,
      el('label', {}, radio('exWhat', 'pages', state.what === 'pages', () => setWhat('pages')), 'First ', count, ' pages'),
    );
  }

  function typesetSet(): HTMLElement {
    editButton = el(
      'button',
      { type: 'button', hidden: isBuiltIn(state.typeset), onclick: () => void editChosen().catch(reportError) },
      'Edit…',
    );
    return el(
      'fieldset',
      {},
      el('legend', {}, 'Set in'),
      ...state.typesets.map((t) =>
        el(
          'label',
          {},
          radio('exTypeset', t.id, t.id === state.typeset, () => {
            state.typeset = t.id;
            if (editButton) editButton.hidden = isBuiltIn(t.id);
            changed();
          }),
          t.name,
        ),
      ),
      el(
        'div',
        { class: 'ex-row' },
        el('button', { type: 'button', onclick: () => void newTypeset().catch(reportError) }, 'New typeset…'),
        editButton,
      ),
    );
  }

  function formatSet(): HTMLElement {
    return el(
      'fieldset',
      {},
      el('legend', {}, 'As'),
      ...FORMATS.map((f) =>
        el(
          'label',
          { class: 'ex-format' },
          radio('exFormat', f.value, f.value === state.format, () => {
            state.format = f.value;
            changed();
          }),
          el('strong', {}, f.label),
          el('span', { class: 'hint' }, f.hint),
        ),
      ),
    );
  }

  function authorSet(): HTMLElement {
    const input = el('input', {
      type: 'text',
      placeholder: 'for the running head',
      'aria-label': "Author's name, for this project",
    }) as HTMLInputElement;
    input.value = state.author;
    input.addEventListener('change', () => {
      state.author = input.value.trim();
      input.value = state.author;
      coreApi
        .setProjectAuthor(src.project, state.author)
        .catch((e: unknown) => showNote(`Could not remember the author for this project: ${errorText(e)}`));
      changed();
    });
    return el(
      'fieldset',
      {},
      el('legend', {}, 'Author'),
      input,
      el('p', { class: 'hint' }, 'Remembered for this project, and never part of what is hashed.'),
    );
  }

  function saveTo(): HTMLElement {
    nameField = el('input', { type: 'text', 'aria-label': 'File name' }) as HTMLInputElement;
    nameField.value = state.fileName;
    nameField.addEventListener('input', () => {
      state.fileName = nameField!.value;
      state.edited = true;
    });
    return el(
      'div',
      { class: 'ex-save' },
      el(
        'div',
        { class: 'ex-row' },
        el('span', { class: 'ex-label' }, 'Save to'),
        el('code', { class: 'ex-folder' }, state.folder),
        el('button', { type: 'button', onclick: () => void changeFolder().catch(reportError) }, 'Change…'),
      ),
      el('label', { class: 'ex-row' }, el('span', { class: 'ex-label' }, 'File name'), nameField),
    );
  }

  function buildForm(): void {
    form.replaceChildren(whatSet(), typesetSet(), formatSet(), authorSet(), saveTo());
  }

  function focusChosen(group: 'exWhat' | 'exTypeset'): void {
    form.querySelector<HTMLInputElement>(`input[name=${group}]:checked`)?.focus();
  }

  async function changeFolder(): Promise<void> {
    const chosen = await chooseExportFolder(state.folder);
    if (!chosen) return;
    state.folder = chosen;
    rememberExportDir(chosen);
    buildForm();
  }

  // ---- name and preview ----------------------------------------------------------------------

  function updateName(): void {
    // An emptied field goes back to the proposed name rather than to a bare ending.
    if (state.edited && state.fileName.trim()) state.fileName = withFormat(state.fileName, state.format);
    else {
      state.edited = false;
      state.fileName = nameNow();
    }
    if (nameField) nameField.value = state.fileName;
  }

  function setBusy(busy: boolean): void {
    previewBox.classList.toggle('busy', busy);
    previewBox.classList.toggle('stale', busy);
    previewBox.setAttribute('aria-busy', String(busy));
  }

  function changed(): void {
    updateName();
    exportButton.disabled = true;
    setBusy(true);
    // A reply still on its way was asked for the old choices: it may no longer paint.
    state.generation++;
    clearTimeout(state.timer);
    state.timer = setTimeout(() => {
      state.timer = undefined;
      void preview().catch(reportError);
    }, PREVIEW_DELAY_MS);
  }

  const authorField = () => state.author || undefined;

  async function preview(): Promise<void> {
    clearTimeout(state.timer);
    state.timer = undefined;
    const gen = ++state.generation;
    const latest = () => gen === state.generation;
    state.previewed = null;
    exportButton.disabled = true;
    setBusy(true);
    result.replaceChildren();
    const { project, tab, paragraphs } = src;
    const pages = state.pages;
    const name = typesetName();
    try {
      let selection = paragraphs;
      let stops: string | null = null;
      if (state.what === 'chapters') selection = chapterParagraphs(paragraphs, chosenChapters());
      else if (state.what === 'pages') {
        previewBox.replaceChildren(el('p', {}, `Measuring ${pages} pages in ${name}…`));
        const cut = (await coreApi.pagesCut(project, tab, paragraphs, pages, state.typeset, authorField())) as PagesCut;
        if (!latest()) return;
        selection = paragraphs.slice(0, cut.keep);
        stops = cut.whole ? null : cut.next_begins;
      }
      if (!selection.length) {
        previewBox.replaceChildren(el('p', {}, 'Nothing selected.'));
        return;
      }
      const format = state.format;
      const dry = (await coreApi.exportSelection(project, tab, selection, format, '', {
        typeset: state.typeset,
        author: authorField(),
        dryRun: true,
      })) as DryRun;
      if (!latest()) return;
      let line = `${dry.words.toLocaleString()} words`;
      if (state.what === 'pages') line += ` · ${pages} ${pages === 1 ? 'page' : 'pages'} in ${name}`;
      line += ` · ${formatLabel(format)}`;
      const warnings = dry.warnings ?? [];
      fill(
        previewBox,
        el('p', { class: 'ex-summary' }, line),
        stops != null ? el('p', { class: 'ex-stops' }, `Stops before: “${stops}…”`) : null,
        warnings.length
          ? el('ul', { class: 'ex-warnings' }, ...warnings.map((w) => el('li', {}, w)))
          : el('p', { class: 'hint' }, `${name} changes nothing here.`),
      );
      state.previewed = selection;
      exportButton.disabled = false;
    } catch (e) {
      if (latest()) previewBox.replaceChildren(el('p', { class: 'ex-error' }, errorText(e)));
    } finally {
      if (latest()) setBusy(false);
    }
  }

  // ---- export --------------------------------------------------------------------------------

  async function runExport(): Promise<void> {
    const paragraphs = state.previewed;
    if (!paragraphs) return;
    const { project, tab } = src;
    const format = state.format;
    const typeset = state.typeset;
    const author = authorField();
    const name = withFormat(withoutSlashes(state.fileName.trim() || nameNow()), format);
    const target = joinFolder(state.folder, name);
    exportButton.disabled = true;
    result.replaceChildren(el('p', {}, 'Exporting…'));
    try {
      const written = (await coreApi.exportSelection(project, tab, paragraphs, format, target, { typeset, author })) as Written;
      const path = written.path || target;
      const warnings = written.warnings ?? [];
      fill(
        result,
        el('p', { class: 'ex-done' }, `Exported to ${path}`),
        warnings.length ? el('ul', { class: 'ex-warnings' }, ...warnings.map((w) => el('li', {}, w))) : null,
        format === 'docx' ? pdfOffer(project, tab, paragraphs, target, typeset, author) : null,
      );
      showNote(`Exported · ${written.words.toLocaleString()} words · ${path}`);
    } catch (e) {
      result.replaceChildren(el('p', { class: 'ex-error' }, `Could not export: ${errorText(e)}`));
    } finally {
      // A change made meanwhile waits for its own preview before Export may go again.
      exportButton.disabled = state.previewed == null || state.timer !== undefined;
    }
  }

  function pdfOffer(
    project: string,
    tab: string,
    paragraphs: ParaInput[],
    docx: string,
    typeset: string,
    author: string | undefined,
  ): HTMLElement {
    const label = 'Also save a PDF beside it';
    const line = el('p', { class: 'ex-pdf-line' });
    const button = el('button', { type: 'button' }, label) as HTMLButtonElement;
    button.addEventListener('click', async () => {
      button.disabled = true;
      button.textContent = 'Saving the PDF…';
      line.textContent = '';
      const target = docx.replace(/\.docx$/i, '.pdf');
      try {
        const written = (await coreApi.exportSelection(project, tab, paragraphs, 'pdf', target, { typeset, author })) as Written;
        button.textContent = label;
        line.textContent = `Saved ${written.path || target} — its preview shows the pages as they print.`;
      } catch (e) {
        button.textContent = label;
        button.disabled = false;
        line.textContent = `Could not save the PDF: ${errorText(e)}`;
      }
    });
    return el(
      'div',
      { class: 'ex-pdf' },
      el(
        'p',
        { class: 'hint' },
        'Finder’s preview shows Word files single-spaced and without page breaks — every Word file, not only this one. ',
        'The file itself is set as you chose. Open it in Word or Pages to see it as it is.',
      ),
      button,
      line,
    );
  }

  // ---- typesets ------------------------------------------------------------------------------

  const takenIds = () => state.typesets.map((t) => t.id);
  const takenNames = () => state.typesets.map((t) => t.name);

  async function newTypeset(): Promise<void> {
    const from = chosenTypeset();
    if (!from) return;
    afterEditor(from, true, await editTypeset(structuredClone(from), true, takenIds(), takenNames()));
  }

  async function editChosen(): Promise<void> {
    const typeset = chosenTypeset();
    if (!typeset || isBuiltIn(typeset.id)) return;
    afterEditor(typeset, false, await editTypeset(structuredClone(typeset), false, takenIds(), takenNames()));
  }

  function afterEditor(from: Typeset, isNew: boolean, answer: Typeset | 'delete' | null): void {
    void (async () => {
      if (answer === null) return focusChosen('exTypeset');
      try {
        if (answer === 'delete') {
          const sure = await askDanger(
            `Delete the typeset “${from.name}”?`,
            'Exports already written keep their setting; no draft or checkpoint refers to a typeset.',
            'Delete typeset',
          );
          if (!sure) return focusChosen('exTypeset');
          await coreApi.deleteTypeset(src.project, from.id);
          state.typeset = 'manuscript';
          showNote(`Typeset “${from.name}” deleted.`);
        } else {
          await coreApi.saveTypeset(src.project, answer);
          state.typeset = answer.id;
          showNote(`Typeset “${answer.name}” ${isNew ? 'created' : 'saved'}.`);
        }
      } catch (e) {
        showNote(`Could not save the typeset: ${errorText(e)}`);
      }
      try {
        state.typesets = (await coreApi.typesets(src.project)) as Typeset[];
      } catch {
        // The old list stands.
      }
      buildForm();
      focusChosen('exTypeset');
      await preview();
    })().catch(reportError);
  }

  // ---- opening and closing -------------------------------------------------------------------

  async function open(options: OpenOptions = {}): Promise<void> {
    src = readSource();
    const active = document.activeElement;
    returnTo = active instanceof HTMLElement && active !== document.body ? active : opener;
    state.folder = exportDir(src.project);
    const [typesets, projects] = await Promise.all([
      coreApi.typesets(src.project).catch(() => []) as Promise<Typeset[]>,
      coreApi.projects().catch(() => []) as Promise<{ path: string; author?: string | null }[]>,
    ]);
    state.typesets = Array.isArray(typesets) ? typesets : [];
    if (!state.typesets.some((t) => t.id === state.typeset)) state.typeset = state.typesets[0]?.id ?? 'as-written';
    const entry = Array.isArray(projects) ? projects.find((p) => p.path === src.project) : undefined;
    if (entry) state.author = entry.author ?? '';
    // Chapters are named by their heading's paragraph; ones the tab no longer has are forgotten.
    state.chosen = new Set([...state.chosen].filter((from) => src.chapters.some((c) => c.from === from)));
    if (options.chapters) {
      state.what = 'chapters';
      state.chosen = new Set(options.chapters.map((block) => src.blockStarts[block] ?? -1));
    }
    state.edited = false;
    state.fileName = nameNow();
    title.textContent = `Export “${src.tab}”`;
    buildForm();
    result.replaceChildren();
    section.hidden = false;
    focusChosen('exWhat');
    await preview();
  }

  function close(): void {
    if (section.hidden) return;
    clearTimeout(state.timer);
    state.timer = undefined;
    state.generation++;
    section.hidden = true;
    returnTo?.focus();
  }

  return { open, close };
}

/** Wires the ways in: the header button, the "export" menu command and the outline's chosen sections. */
export function setUpExport(): void {
  const button = document.getElementById('exportDoc');
  const openWith = (options: OpenOptions = {}) => void exportScreen(button).open(options).catch(reportError);
  button?.addEventListener('click', () => openWith());
  setMenuActions({ export: () => screen()?.tab() && openWith() });
  navHooks.exportSections = (blocks) => openWith({ chapters: blocks });
}
