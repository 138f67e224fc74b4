// The navigation column of the writing screen: the filtered tab list in its two groups, the
// boards, the outline of the open manuscript with its select, copy and export, the header button
// that names the open tab, the quick switcher, and the tab menu.
import { addContextMenus, type MenuEntry } from './contextmenu';
import { coreApi } from './core';
import { openDialog } from './dialogs';
import { el } from './dom';
import type { Section } from './editor/editor';
import type { ParaInput } from './editor/records';
import { reportError } from './errors';
import { showNote } from './frame';
import { icon } from './icons';
import { screen } from './tabs';
import {
  newTab,
  openTab,
  reclassify,
  removeTab,
  renameTab,
  roleOf,
  savedWords,
  setRole,
  tabs,
} from './tabs';

export interface BoardEntry {
  id: string;
  name: string;
  spots?: unknown[];
}

/** What the column reaches in screens built elsewhere; unset ones do nothing. */
export const navHooks: {
  openBoard?: (board: BoardEntry) => void;
  newBoard?: () => void;
  /** The export mode with these blocks as the chapters to export. */
  exportSections?: (blocks: number[]) => void;
  /** Cut a draft of the tab from the last saved state. */
  cutSaved?: (tab: string) => void;
} = {};

let boards: BoardEntry[] = [];
const byId = (id: string) => document.getElementById(id)!;
const contains = (name: string, filter: string) => name.toLowerCase().includes(filter.toLowerCase());
const roleIcon = (name: string) => icon(roleOf(name) === 'manuscript' ? 'manuscript' : 'material', 15);

/** Fetches the board list; a failure gives an empty one. */
export async function loadBoards(): Promise<void> {
  try {
    boards = ((await coreApi.boards(screen.project)) as { boards?: BoardEntry[] }).boards ?? [];
  } catch {
    boards = [];
  }
  drawNav();
}

// ---- the list --------------------------------------------------------------------------------

function tabEntry(name: string, kind: string, words: number, current: boolean): HTMLElement {
  const open = el(
    'button',
    { type: 'button', class: 'nav-tab', 'aria-current': current ? 'page' : null, onclick: () => openTab(name) },
    roleIcon(name),
    el('span', { class: 'nav-name' }, name),
    el('span', { class: 'nav-kind' }, kind),
    el('span', { class: 'nav-words' }, words.toLocaleString()),
  );
  const rename = el(
    'button',
    {
      type: 'button',
      class: 'nav-rename',
      title: `Rename “${name}”`,
      'aria-label': `Rename “${name}”`,
      onclick: () => void renameTab(name).catch(reportError),
    },
    icon('rename', 14),
  );
  const item = el('li', { 'data-tab': name, class: current ? 'current' : null }, el('div', { class: 'nav-row' }, open, rename));
  return item;
}

/** Redraws the list, the header button and the buttons under the list. */
export function drawNav(): void {
  const list = byId('navList');
  const filter = (byId('navSearch') as HTMLInputElement).value.trim();
  const shown = tabs().filter((t) => !filter || contains(t.name, filter));
  const groups: [string, typeof shown][] = [
    ['Manuscripts', shown.filter((t) => roleOf(t.name) === 'manuscript')],
    ['Material', shown.filter((t) => roleOf(t.name) !== 'manuscript')],
  ];
  const items: HTMLElement[] = [];
  for (const [title, entries] of groups) {
    if (!entries.length) continue;
    items.push(el('li', { class: 'nav-group' }, el('span', {}, title), el('span', { class: 'nav-count' }, String(entries.length))));
    for (const tab of entries) {
      const current = tab.name === screen.open?.name;
      const item = tabEntry(tab.name, tab.kind, savedWords(tab), current);
      if (current && roleOf(tab.name) === 'manuscript') item.append(byId('outline'));
      items.push(item);
    }
  }
  const shownBoards = boards.filter((b) => !filter || contains(b.name, filter));
  if (shownBoards.length) {
    items.push(el('li', { class: 'nav-group' }, el('span', {}, 'Boards'), el('span', { class: 'nav-count' }, String(shownBoards.length))));
    for (const board of shownBoards) {
      items.push(
        el(
          'li',
          { 'data-board': board.id },
          el(
            'button',
            { type: 'button', class: 'nav-tab', onclick: () => navHooks.openBoard?.(board) },
            icon('board', 15),
            el('span', { class: 'nav-name' }, board.name),
            el('span', { class: 'nav-words' }, String(board.spots?.length ?? 0)),
          ),
        ),
      );
    }
  }
  if (!items.length) items.push(el('li', { class: 'nav-empty' }, filter ? 'Nothing matches.' : 'This project is empty.'));
  // The outline is kept home while no manuscript entry holds it.
  if (!items.some((item) => item.contains(byId('outline')))) byId('outlineHome').append(byId('outline'));
  list.replaceChildren(...items);
  drawWhere();
}

function drawWhere(): void {
  const where = byId('whereAmI');
  const name = screen.open?.name;
  if (!name) {
    where.replaceChildren();
    return;
  }
  const role = roleOf(name);
  where.replaceChildren(roleIcon(name)!, el('span', { class: 'where-name' }, name), el('span', { class: 'where-role' }, role));
  where.setAttribute('aria-label', `${name}, ${role}. Switch document.`);
}

/** Wires the filter, the header button and the "New" buttons, once. */
export function setUpNav(): void {
  byId('navSearch').addEventListener('input', () => drawNav());
  byId('whereAmI').addEventListener('click', () => openSwitcher());
  byId('navNew').replaceChildren(
    ...(
      [
        ['New manuscript', 'manuscript', () => newTab('manuscript')],
        ['New material', 'material', () => newTab('material')],
        ['New board', 'board', () => navHooks.newBoard?.()],
      ] as const
    ).map(([label, glyph, run]) =>
      el(
        'li',
        {},
        el('button', { type: 'button', onclick: () => void Promise.resolve(run()).catch(reportError) }, icon(glyph, 15), label),
      ),
    ),
  );
  addContextMenus((target) => {
    const entry = target.closest<HTMLElement>('#navList li[data-tab], .switch-list li[data-tab]');
    if (entry && !target.closest('#outline')) return tabMenu(entry.dataset.tab!);
    const section = target.closest<HTMLElement>('#outline .outline-row');
    if (section) return outlineMenu(Number(section.dataset.from));
    return null;
  });
}

// ---- the tab menu ----------------------------------------------------------------------------

/** The tab menu of a tab entry (rename, role, cut, kind, remove). */
export function tabMenu(name: string): MenuEntry[] {
  const manuscript = roleOf(name) === 'manuscript';
  const kind = tabs().find((t) => t.name === name)?.kind;
  const guard = (run: () => Promise<void>) => () => run().catch(reportError);
  return [
    { label: `Rename “${name}”…`, icon: 'rename', action: guard(() => renameTab(name)) },
    'separator',
    {
      label: 'Treat as a manuscript',
      icon: 'manuscript',
      disabled: manuscript ? 'Already a manuscript' : undefined,
      action: guard(() => setRole(name, 'manuscript')),
    },
    {
      label: 'Treat as material',
      icon: 'material',
      disabled: manuscript ? undefined : 'Already material',
      action: guard(() => setRole(name, 'material')),
    },
    {
      label: `Cut a draft of “${name}”…`,
      icon: 'cut',
      disabled: manuscript ? undefined : 'Only a manuscript has drafts',
      action: () => navHooks.cutSaved?.(name),
    },
    'separator',
    ...(['prose', 'notes', 'outline'] as const).map((k) => ({
      label: `Classify as ${k}`,
      disabled: kind === k ? `Already ${k}` : undefined,
      action: guard(() => reclassify(name, k)),
    })),
    'separator',
    {
      label: `Remove “${name}” from the project…`,
      icon: 'remove',
      disabled: manuscript ? 'A manuscript may be claimed by drafts — treat it as material first' : undefined,
      action: guard(() => removeTab(name)),
    },
  ];
}

// ---- the quick switcher ----------------------------------------------------------------------

/** The document switcher; only with two tabs or more. */
export function openSwitcher(): void {
  const all = tabs();
  if (all.length < 2 || document.querySelector('.switch-list')) return;
  const input = el('input', {
    type: 'text',
    class: 'ask-input',
    placeholder: 'Go to…',
    'aria-label': 'Go to a document',
  }) as HTMLInputElement;
  const list = el('ul', { class: 'switch-list', role: 'listbox', 'aria-label': 'Documents' });
  let matches: string[] = [];
  let selected = 0;
  const back = () => screen.open?.editor.view.focus();
  const dialog = openDialog<string | null>({
    title: 'Switch document',
    classes: ['switcher'],
    cancelled: null,
    onKey: (event, settle) => {
      if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        if (matches.length) selected = (selected + (event.key === 'ArrowDown' ? 1 : -1) + matches.length) % matches.length;
        draw();
        return true;
      }
      if (event.key === 'Enter' && !event.isComposing) {
        settle(matches[selected] ?? null);
        return true;
      }
      return false;
    },
  });
  const draw = () => {
    const rows = matches.map((name, k) =>
      el(
        'li',
        {
          'data-tab': name,
          role: 'option',
          'aria-selected': String(k === selected),
          onclick: () => dialog.settle(name),
        },
        roleIcon(name),
        el('span', { class: 'nav-name' }, name),
        el('span', { class: 'where-role' }, roleOf(name)),
      ),
    );
    list.replaceChildren(...(rows.length ? rows : [el('li', { class: 'nav-empty' }, 'Nothing matches.')]));
    list.querySelector('[aria-selected="true"]')?.scrollIntoView({ block: 'nearest' });
  };
  const filter = () => {
    const text = input.value.trim();
    matches = tabs().map((t) => t.name).filter((name) => !text || contains(name, text));
    selected = 0;
    draw();
  };
  input.addEventListener('input', filter);
  dialog.box.append(input, list);
  filter();
  input.focus();
  void dialog.answer.then((name) => {
    if (name) openTab(name);
    else back();
  });
}

// ---- the outline -----------------------------------------------------------------------------

let selecting = false;
/** Starting blocks of the selected sections. */
let picked = new Set<number>();

/** Plain text of one record: escapes undone, runs of one to three asterisks removed. */
export function plainRecord(text: string): string {
  let out = '';
  for (let i = 0; i < text.length; i++) {
    const c = text[i]!;
    if (c === '\\' && i + 1 < text.length) out += text[++i];
    else if (c !== '*') out += c;
  }
  return out;
}

const escapeHtml = (text: string) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

/** Inline markup as HTML: "***" bold italic, "**" bold, "*" italic, escapes undone, emphasis closed at the end. */
export function inlineHtml(text: string): string {
  let out = '';
  let bold = false;
  let italic = false;
  for (let i = 0; i < text.length; ) {
    const c = text[i]!;
    if (c === '\\' && i + 1 < text.length) {
      out += escapeHtml(text[i + 1]!);
      i += 2;
      continue;
    }
    if (c === '*') {
      let n = 0;
      while (text[i + n] === '*') n++;
      if (n >= 3) {
        const open: boolean = !(bold && italic);
        out += open ? '<b><i>' : '</i></b>';
        bold = italic = open;
        i += 3;
      } else if (n === 2) {
        out += bold ? '</b>' : '<b>';
        bold = !bold;
        i += 2;
      } else {
        out += italic ? '</i>' : '<i>';
        italic = !italic;
        i += 1;
      }
      continue;
    }
    out += escapeHtml(c);
    i += 1;
  }
  if (italic) out += '</i>';
  if (bold) out += '</b>';
  return out;
}

/** The two clipboard forms of the records of some sections. */
export function sectionsForClipboard(records: readonly ParaInput[]): { plain: string; html: string } {
  const plain = records.map((r) => plainRecord(r.text)).join('\n\n');
  const lines = records.map((r) => {
    if (r.level > 0) return `<h${Math.min(r.level, 6)}>${escapeHtml(plainRecord(r.text))}</h${Math.min(r.level, 6)}>`;
    if (r.item) return `<li>${inlineHtml(r.text)}</li>`;
    if (!r.text.trim()) return '<p>\u00a0</p>';
    return `<p>${inlineHtml(r.text)}</p>`;
  });
  return { plain, html: `<div>\n${lines.join('\n')}\n</div>` };
}

function selectedRecords(sections: readonly Section[]): ParaInput[] {
  const records = screen.open?.records ?? [];
  const chosen = sections.filter((s) => picked.has(s.from)).sort((a, b) => a.from - b.from);
  const blocks = new Set<number>();
  for (const s of chosen) for (let i = s.from; i < s.to; i++) blocks.add(i);
  // Records and blocks line up one to one except where a pasted quote gave several records.
  return [...blocks].sort((a, b) => a - b).map((i) => records[i]).filter((r): r is ParaInput => !!r);
}

async function copySections(sections: readonly Section[]): Promise<void> {
  const records = selectedRecords(sections);
  const { plain, html } = sectionsForClipboard(records);
  try {
    await navigator.clipboard.write([
      new ClipboardItem({
        'text/plain': new Blob([plain], { type: 'text/plain' }),
        'text/html': new Blob([html], { type: 'text/html' }),
      }),
    ]);
  } catch {
    await navigator.clipboard.writeText(plain);
  }
  const words = plain.split(/\s+/u).filter(Boolean).length;
  showNote(`Copied ${words.toLocaleString()} words · italics travel where the destination keeps them`);
}

function highlightPicked(): void {
  const editor = document.getElementById('editor');
  if (!editor) return;
  for (const node of editor.querySelectorAll('.outline-picked')) node.classList.remove('outline-picked');
  const sections = screen.open?.editor.sections ?? [];
  const blocks = editor.children;
  for (const s of sections) {
    if (!picked.has(s.from)) continue;
    for (let i = s.from; i < s.to; i++) blocks[i]?.classList.add('outline-picked');
  }
}

/** Redraws the outline of the open tab. */
export function drawOutline(): void {
  const box = byId('outline');
  const editor = screen.open?.editor;
  const sections = editor?.sections ?? [];
  picked = new Set([...picked].filter((from) => sections.some((s) => s.from === from)));
  if (!sections.length) {
    box.replaceChildren(el('p', { class: 'outline-empty' }, 'No headings in this tab.'));
    return;
  }
  const toggle = el(
    'button',
    {
      type: 'button',
      'aria-pressed': String(selecting),
      onclick: () => {
        selecting = !selecting;
        if (!selecting) picked.clear();
        drawOutline();
      },
    },
    'Select sections to copy or export',
  );
  const rows = sections.map((s) => {
    const level = Math.min(s.level, 3);
    const check = selecting
      ? (el('input', {
          type: 'checkbox',
          'aria-label': `Select ${s.text}`,
          checked: picked.has(s.from) ? true : null,
          onchange: (event: Event) => {
            if ((event.target as HTMLInputElement).checked) picked.add(s.from);
            else picked.delete(s.from);
            drawOutline();
          },
        }) as HTMLInputElement)
      : null;
    return el(
      'div',
      { class: `outline-row level-${level}`, 'data-from': s.from },
      check,
      el(
        'button',
        {
          type: 'button',
          title: `${s.text}\n\nHeading level ${s.level} · ${s.words.toLocaleString()} words`,
          onclick: () => editor?.scrollToBlock(s.from),
        },
        el('span', { class: 'outline-level' }, `H${s.level}`),
        el('span', { class: 'outline-text' }, s.text),
        el('span', { class: 'outline-words' }, s.words.toLocaleString()),
      ),
    );
  });
  const footer: HTMLElement[] = [];
  if (selecting) {
    const chosen = sections.filter((s) => picked.has(s.from));
    if (!chosen.length) footer.push(el('p', { class: 'outline-foot' }, 'Tick sections to copy or export part of this draft.'));
    else {
      const words = chosen.reduce((sum, s) => sum + s.words, 0);
      footer.push(
        el(
          'div',
          { class: 'outline-foot' },
          el('span', {}, `${chosen.length} selected · ${words.toLocaleString()} words · about ${Math.max(1, Math.round(words / 250))} pages`),
          el('button', { type: 'button', onclick: () => void copySections(sections).catch(reportError) }, 'Copy'),
          el(
            'button',
            { type: 'button', onclick: () => navHooks.exportSections?.(chosen.map((s) => s.from).sort((a, b) => a - b)) },
            'Export…',
          ),
          el('button', { type: 'button', onclick: () => (picked.clear(), drawOutline()) }, 'Clear'),
        ),
      );
    }
  }
  box.replaceChildren(el('div', { role: 'toolbar', 'aria-label': 'Outline tools', class: 'outline-tools' }, toggle), ...rows, ...footer);
  highlightPicked();
}

function outlineMenu(from: number): MenuEntry[] {
  return [
    { label: 'Jump to heading', icon: 'jump', action: () => screen.open?.editor.scrollToBlock(from) },
    { label: 'Rename heading', icon: 'rename', disabled: 'Editing from the outline is not built yet', action: () => {} },
  ];
}
