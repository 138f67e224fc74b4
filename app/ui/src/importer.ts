// The import screen: documents the author already wrote, copied to the core, surveyed, planned as
// drafts of one work (or as tabs to add), corrected by the author, and only then written. The
// first import of an empty project offers a blank start instead; adding to an open project offers
// the choice between drafts and tabs.
import './importer.css';
import { coreApi } from './core';
import { el, type Child } from './dom';
import {
  appendRow,
  findPair,
  firstPlan,
  isDocxName,
  isReady,
  likenessToPlan,
  planRows,
  similarityNote,
  targetManuscript,
  type PlanRow,
  type SurveyFile,
  type SurveyReply,
} from './importPlan';

export interface ImportOptions {
  /** Adding only: the newest saved state, which the import goes on from. */
  onto?: string;
  /** Adding only: the project's manuscript tabs. */
  manuscripts?: string[];
  /** Adding only: back to the manuscript. */
  cancel?: () => void;
  /** First import only: start the project with an empty manuscript. */
  blankStart?: () => void;
}

type Mode = 'draft' | 'tabs';

interface ScreenState {
  mode: Mode;
  survey: SurveyReply | null;
  rows: PlanRow[];
  title: string;
  target: string | null;
  unrelated: boolean;
  busy: boolean;
  status: string;
}

const DOCX_TYPE = 'application/vnd.openxmlformats-officedocument.wordprocessingml.document';
const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);
const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** A file's bytes as standard base64: the data URL's text after its first comma. */
function readBase64(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result ?? '');
      const comma = url.indexOf(',');
      resolve(comma < 0 ? '' : url.slice(comma + 1));
    };
    reader.onerror = () => reject(reader.error ?? new Error('the file could not be read'));
    reader.readAsDataURL(file);
  });
}

/**
 * Lets the children of a list be reordered by dragging (by `handle` inside each child when given):
 * the dragged child moves among the others as it passes them, and `onOrder` gets the new order as
 * the children's old indices. A drop inside the list goes no further.
 */
export function makeReorderable(list: HTMLElement, onOrder: (order: number[]) => void, handle?: string): void {
  const children = [...list.children] as HTMLElement[];
  let dragged: HTMLElement | null = null;
  children.forEach((child, index) => {
    child.dataset.index = String(index);
    const grip = (handle ? child.querySelector<HTMLElement>(handle) : null) ?? child;
    grip.draggable = true;
    grip.addEventListener('dragstart', (event) => {
      dragged = child;
      event.dataTransfer?.setData('text/plain', String(index));
      if (event.dataTransfer) event.dataTransfer.effectAllowed = 'move';
    });
  });
  list.addEventListener('dragover', (event) => {
    if (!dragged) return;
    event.preventDefault();
    const over = (event.target as HTMLElement).closest?.('[data-index]') as HTMLElement | null;
    if (!over || over === dragged || over.parentElement !== list) return;
    const box = over.getBoundingClientRect();
    const after = event.clientY > box.top + box.height / 2;
    list.insertBefore(dragged, after ? over.nextSibling : over);
  });
  const finish = () => {
    if (!dragged) return;
    dragged = null;
    const order = ([...list.children] as HTMLElement[]).map((c) => Number(c.dataset.index));
    if (order.some((old, i) => old !== i)) onOrder(order);
  };
  list.addEventListener('drop', (event) => {
    event.preventDefault();
    event.stopPropagation();
    finish();
  });
  list.addEventListener('dragend', finish);
}

/** Renders the import screen into the container; `done` (a page reload) runs after a successful import. */
export function showImport(container: HTMLElement, project: string, done: () => void, options: ImportOptions): void {
  const adding = options.onto !== undefined;
  const manuscripts = options.manuscripts ?? [];
  const state: ScreenState = {
    mode: 'draft',
    survey: null,
    rows: [],
    title: '',
    target: null,
    unrelated: false,
    busy: false,
    status: '',
  };
  const input = el('input', { type: 'file', multiple: true, accept: `.docx,${DOCX_TYPE}`, hidden: true }) as HTMLInputElement;
  input.addEventListener('change', () => {
    const files = [...(input.files ?? [])];
    input.value = '';
    void choose(files);
  });
  let goButton: HTMLButtonElement | null = null;

  const set = (change: Partial<ScreenState>) => {
    Object.assign(state, change);
    render();
  };
  const ready = () => isReady({ ...state, target: state.mode === 'draft' ? state.target : null });
  const refreshGo = () => {
    if (goButton) goButton.disabled = !ready();
  };

  function plan(title: string, files: SurveyFile[]) {
    state.title = title;
    state.rows = planRows(files, state.survey?.dir ?? '');
    state.target = targetManuscript(
      manuscripts,
      title,
      files.map((f) => f.file),
    );
  }

  async function choose(files: File[]) {
    const docs = files.filter((f) => isDocxName(f.name));
    if (docs.length === 0) {
      set({ status: files.length > 0 ? 'Those are not .docx files. Export from Google Docs or Word first.' : 'Nothing to read.' });
      return;
    }
    set({ busy: true, status: `Reading ${docs.length} file(s)…` });
    let paths: string[];
    try {
      const staged = [];
      for (const f of docs) staged.push({ name: f.name, base64: await readBase64(f) });
      paths = ((await coreApi.stage(staged)) as { paths: string[] }).paths;
    } catch (e) {
      set({ busy: false, status: `Could not read those files: ${errorText(e)}` });
      return;
    }
    await runSurvey(paths);
  }

  async function runSurvey(paths: string[]) {
    set({ busy: true });
    try {
      const reply = (await coreApi.survey({ paths })) as SurveyReply;
      state.survey = reply;
      const first = firstPlan(reply);
      if (first.unrelated) state.unrelated = true;
      plan(first.title, first.files);
      const unreadable = reply.failed.length > 0 ? ` · ${reply.failed.length} unreadable` : '';
      set({ busy: false, status: `${reply.scanned} file(s) read · ${reply.works.length} possible work(s)${unreadable}` });
    } catch (e) {
      set({ busy: false, survey: null, status: `Could not read that: ${errorText(e)}` });
    }
  }

  async function go() {
    const included = state.rows.filter((r) => r.include);
    if (included.length === 0) return;
    const tabs = state.mode === 'tabs';
    if (!tabs && state.target === null && state.title.trim() === '') {
      set({ status: 'The work needs a title.' });
      return;
    }
    set({ busy: true, status: tabs ? 'Adding…' : 'Importing…' });
    try {
      if (tabs) {
        let parent = options.onto ?? '';
        for (const r of included) {
          // One file after another: each builds on the state the previous one made.
          const row = (await coreApi.addTabs(project, parent, r.path, [...r.tabs])) as { id: string };
          parent = row.id;
        }
        set({ status: `Added from ${included.length} file(s).` });
      } else {
        const drafts = included.map((r) => {
          const asserted = r.asserted.trim();
          return {
            path: r.path,
            name: r.name,
            ...(r.manuscript ? { tab: r.manuscript } : {}),
            ...(asserted ? { asserted } : {}),
          };
        });
        const work = state.target ?? state.title.trim();
        const report = (await coreApi.importWork(project, work, drafts, options.onto ?? null)) as { drafts: unknown[] };
        set({ status: `Imported ${report.drafts.length} draft(s).` });
      }
      done();
    } catch (e) {
      set({ busy: false, status: `Nothing was written: ${errorText(e)}` });
    }
  }

  function browse() {
    set({ status: 'Opening the file chooser…' });
    try {
      input.click();
    } catch (e) {
      set({ status: `The browser refused to open a file chooser: ${errorText(e)}` });
    }
  }

  function dropZone(): HTMLElement {
    const zone = el(
      'button',
      { type: 'button', class: 'drop-zone', 'aria-label': 'Choose documents to import', onclick: browse },
      el('strong', {}, 'Choose your documents'),
      el('span', {}, 'Click anywhere here, or drop them in. Word and Google Docs exports (', el('code', {}, '.docx'), ').'),
      el('span', { class: 'pseudo-button' }, state.busy ? 'Reading…' : 'Browse…'),
    );
    zone.addEventListener('dragover', (event) => {
      event.preventDefault();
      zone.classList.add('dragging');
    });
    zone.addEventListener('dragleave', () => zone.classList.remove('dragging'));
    zone.addEventListener('drop', (event) => {
      event.preventDefault();
      zone.classList.remove('dragging');
      void choose([...(event.dataTransfer?.files ?? [])]);
    });
    return zone;
  }

  function modeChoice(): HTMLElement {
    const option = (mode: Mode, label: string, hint: string) =>
      el(
        'label',
        { class: 'mode' },
        el('input', {
          type: 'radio',
          name: 'import-mode',
          value: mode,
          checked: state.mode === mode,
          onchange: () => set({ mode }),
        }),
        el('strong', {}, label),
        el('span', { class: 'hint' }, hint),
      );
    return el(
      'div',
      { role: 'radiogroup', 'aria-label': 'How should these be added', class: 'modes' },
      option('draft', 'As drafts', 'Stages the work passed through. Each becomes a cut in the history, in the order you set.'),
      option(
        'tabs',
        'As tabs',
        'Material that sits beside the manuscript — notes, research, an outline. Added to the current state, not to the draft history.',
      ),
    );
  }

  function workChips(): Child {
    const works = state.survey?.works ?? [];
    if (works.length <= 1) return null;
    return el(
      'div',
      { class: 'works' },
      el('p', {}, 'More than one work looks present:'),
      ...works.map((w) =>
        el(
          'button',
          {
            type: 'button',
            class: 'chip',
            'aria-pressed': String(w.title === state.title),
            onclick: () => {
              plan(w.title, w.files);
              render();
            },
          },
          `${w.title} (${w.files.length})`,
        ),
      ),
    );
  }

  function titleChoice(): Child {
    if (state.mode !== 'draft') return null;
    const titleField = el('input', {
      type: 'text',
      class: 'work-title',
      'aria-label': 'Title of the new manuscript',
      value: state.title,
    }) as HTMLInputElement;
    const newRadio = el('input', { type: 'radio', name: 'import-target', checked: state.target === null }) as HTMLInputElement;
    newRadio.addEventListener('change', () => set({ target: null }));
    titleField.addEventListener('input', () => {
      state.title = titleField.value;
      state.target = null;
      newRadio.checked = true;
      refreshGo();
    });
    if (manuscripts.length === 0) return el('div', { class: 'target' }, el('label', {}, 'Work title', titleField));
    return el(
      'div',
      { class: 'target' },
      el(
        'fieldset',
        {},
        el('legend', {}, 'These drafts are'),
        ...manuscripts.map((m) =>
          el(
            'label',
            {},
            el('input', {
              type: 'radio',
              name: 'import-target',
              checked: state.target === m,
              onchange: () => set({ target: m }),
            }),
            `A new draft of “${m}”`,
          ),
        ),
        el('label', {}, newRadio, 'A new manuscript, called'),
      ),
      titleField,
    );
  }

  function moveRow(from: number, to: number) {
    const rows = [...state.rows];
    const [row] = rows.splice(from, 1);
    rows.splice(to, 0, row!);
    set({ rows });
  }

  function rowView(row: PlanRow, index: number): HTMLElement {
    const drafts = state.mode === 'draft';
    const count = state.rows.length;
    const file = row.file;
    const facts: Child[] = [];
    if (drafts) {
      const pick = el(
        'select',
        { 'aria-label': 'Which tab is the manuscript' },
        ...file.tabs.map((t) =>
          el(
            'option',
            { value: t.name, selected: t.name === row.manuscript },
            `${t.name} — ${t.words} words${t.carried ? ' · carried notes' : ''}`,
          ),
        ),
      ) as HTMLSelectElement;
      pick.addEventListener('change', () => {
        row.manuscript = pick.value;
      });
      facts.push(pick);
    }
    if (file.images > 0) facts.push(el('span', {}, `${file.images} image(s)`));
    if (file.comments > 0) facts.push(el('span', {}, `${file.comments} comment(s)`));
    if (!file.manuscript_is_prose) {
      facts.push(
        el(
          'span',
          {
            class: 'warn',
            title:
              'No tab in this file classified as prose, so the largest one was chosen. Check it is the manuscript and not a pile of notes.',
          },
          'unsure what this is',
        ),
      );
    }
    if (index > 0) {
      const note = similarityNote(findPair(state.survey?.pairs ?? [], file.file, state.rows[index - 1]!.file.file));
      facts.push(el('span', { class: note.warn ? 'similarity warn' : 'similarity' }, note.text));
    }

    const include = el('input', { type: 'checkbox', checked: row.include }) as HTMLInputElement;
    include.addEventListener('change', () => {
      row.include = include.checked;
      render();
    });
    let name: HTMLElement;
    if (drafts) {
      const field = el('input', { type: 'text', 'aria-label': 'Draft name', value: row.name }) as HTMLInputElement;
      field.addEventListener('input', () => {
        row.name = field.value;
      });
      name = field;
    } else {
      name = el('span', { class: 'name' }, file.file);
    }
    const asserted = drafts
      ? (el('input', {
          type: 'text',
          class: 'asserted',
          'aria-label': 'Asserted date',
          placeholder: 'When was this? (optional — recorded as your claim)',
          value: row.asserted,
        }) as HTMLInputElement)
      : null;
    asserted?.addEventListener('input', () => {
      row.asserted = asserted.value;
    });
    const tabChips = drafts
      ? null
      : el(
          'div',
          { class: 'tab-chips' },
          ...file.tabs.map((t) => {
            const box = el('input', { type: 'checkbox', checked: row.tabs.has(t.name) }) as HTMLInputElement;
            box.addEventListener('change', () => {
              if (box.checked) row.tabs.add(t.name);
              else row.tabs.delete(t.name);
            });
            const words = t.words > 0 ? `${t.words} words` : 'empty';
            return el('label', { class: t.words > 0 ? 'chip' : 'chip empty' }, box, `${t.name} · ${words} · ${t.kind}`);
          }),
        );
    return el(
      'li',
      { class: row.include ? 'row' : 'row excluded' },
      drafts
        ? el(
            'div',
            { class: 'order' },
            el('span', { class: 'grip', title: 'Drag to reorder' }, '⠿'),
            el(
              'button',
              {
                type: 'button',
                title: 'Move earlier',
                'aria-label': `Move ${file.file} earlier`,
                disabled: index === 0,
                onclick: () => moveRow(index, index - 1),
              },
              '↑',
            ),
            el('span', { class: 'number' }, String(index + 1)),
            el(
              'button',
              {
                type: 'button',
                title: 'Move later',
                'aria-label': `Move ${file.file} later`,
                disabled: index === count - 1,
                onclick: () => moveRow(index, index + 1),
              },
              '↓',
            ),
          )
        : null,
      el(
        'div',
        { class: 'body' },
        el(
          'div',
          { class: 'head' },
          name,
          el('label', { class: 'include' }, include, 'include'),
          el(
            'button',
            {
              type: 'button',
              class: 'remove',
              title: 'Remove from this plan',
              'aria-label': 'Remove from this plan',
              onclick: () => set({ rows: state.rows.filter((r) => r !== row) }),
            },
            '×',
          ),
          el('span', { class: 'file' }, file.file),
        ),
        tabChips,
        el('div', { class: 'facts' }, ...facts),
        asserted,
      ),
    );
  }

  function planView(): Child {
    if (state.rows.length === 0) return null;
    const drafts = state.mode === 'draft';
    const n = state.rows.length;
    const included = state.rows.filter((r) => r.include).length;
    const excluded = n - included;
    const list = el('ol', { class: 'plan' }, ...state.rows.map(rowView));
    if (drafts) {
      makeReorderable(
        list,
        (order) => set({ rows: order.map((old) => state.rows[old]!) }),
        '.order',
      );
    }
    goButton = el(
      'button',
      { type: 'button', class: 'primary go', onclick: () => void go() },
      drafts
        ? `Import ${included} ${plural(included, 'draft', 'drafts')}`
        : `Add tabs from ${included} ${plural(included, 'file', 'files')}`,
    ) as HTMLButtonElement;
    goButton.disabled = !ready();
    return el(
      'div',
      { class: 'plan-area' },
      titleChoice(),
      el(
        'p',
        { class: 'explain' },
        drafts
          ? `${n} file(s) in this plan, in the order shown. The order came from length and is a guess — you are the one who knows.`
          : `${n} file(s). Pick which tabs to bring in; nothing already in the project is replaced.`,
      ),
      list,
      drafts
        ? el(
            'aside',
            { class: 'honesty' },
            el('h2', {}, 'What importing can and cannot claim'),
            el(
              'p',
              {},
              'These drafts existed before this tool did, so nothing here can be witnessed — you cannot timestamp the past. Each becomes a cut carrying the date you assert, recorded and marked untrusted. Only states saved from now on can be proven.',
            ),
            el(
              'p',
              {},
              'Note tabs are carried forward rather than tied to one draft, so a later export that omits one does not lose it.',
            ),
          )
        : el(
            'aside',
            { class: 'honesty' },
            el('h2', {}, 'What this does'),
            el(
              'p',
              {},
              'These become tabs beside your manuscript in the current state. This is a save, not a completed draft — the draft history is untouched.',
            ),
            el(
              'p',
              {},
              'A tab whose name is already taken gets a number rather than replacing what is there. Nothing already in the project is overwritten.',
            ),
          ),
      el(
        'div',
        { class: 'go-line' },
        goButton,
        el('span', { class: 'hint' }, excluded > 0 ? `${excluded} excluded` : 'in the order shown'),
      ),
    );
  }

  function othersView(): Child {
    const survey = state.survey;
    if (!survey) return null;
    const planned = new Set(state.rows.map((r) => r.file.file));
    const all = [...survey.works.flatMap((w) => w.files), ...survey.singles];
    const seen = new Set<string>();
    const others = all.filter((f) => !planned.has(f.file) && !seen.has(f.file) && seen.add(f.file));
    const intro =
      state.unrelated && others.length > 0
        ? "These don't look like drafts of one book — they share no text. Import one, then come back for the next: “start a new plan from this” makes each its own manuscript. If they are drafts after all, add them to the plan with +."
        : 'The grouping above is a suggestion. Add anything that belongs to this work, or start a plan from a file on its own — most writing is a single document.';
    return el(
      'section',
      { class: 'others' },
      el('h2', {}, 'Everything else that was read'),
      el('p', {}, intro),
      ...others.map((f) =>
        el(
          'div',
          { class: 'other' },
          el(
            'button',
            {
              type: 'button',
              title: 'Add to this plan',
              onclick: () => set({ rows: appendRow(state.rows, f, survey.dir) }),
            },
            '+',
          ),
          el('span', { class: 'file' }, f.file),
          ` ${f.words} words`,
          likenessToPlan(survey.pairs, f.file, [...planned]),
          f.manuscript_is_prose ? '' : ' · unsure what this is',
          el(
            'button',
            {
              type: 'button',
              class: 'link',
              onclick: () => {
                plan(f.file.replace(/\.docx$/, ''), [f]);
                render();
              },
            },
            'start a new plan from this',
          ),
        ),
      ),
    );
  }

  function failedView(): Child {
    const failed = state.survey?.failed ?? [];
    if (failed.length === 0) return null;
    return el(
      'section',
      { class: 'failed' },
      el('h2', {}, 'Could not read'),
      ...failed.map(([path, reason]) => el('p', {}, `${path.split('/').pop()} — ${reason}`)),
    );
  }

  function render() {
    goButton = null;
    container.replaceChildren(
      el(
        'section',
        { class: 'import' },
        el('p', { class: 'label' }, adding ? 'Add files' : 'Import'),
        el('h1', {}, adding ? 'Add to this project' : 'Bring existing work in'),
        el(
          'p',
          { class: 'lede' },
          adding
            ? 'Nothing is written until you confirm, and everything below is a guess you should correct.'
            : 'Drop the documents you have already written. Nothing is written until you press Import, and everything below is a guess you should correct.',
        ),
        adding ? modeChoice() : null,
        adding && options.cancel
          ? el('button', { type: 'button', class: 'link back', onclick: options.cancel }, '← back to the manuscript')
          : null,
        !adding && options.blankStart
          ? el(
              'div',
              { class: 'blank-start' },
              el('button', { type: 'button', class: 'primary', onclick: options.blankStart }, 'Start with a blank page'),
              el('p', { class: 'hint' }, 'Nothing to bring in yet. You can add files any time afterwards.'),
            )
          : null,
        dropZone(),
        input,
        el('p', { class: 'import-status', role: 'status' }, state.status),
        workChips(),
        planView(),
        othersView(),
        failedView(),
      ),
    );
  }

  render();
}
