// The fixed frame of the window: the navigation column, the side panel with its rail, and the
// notice. Breakpoints: at 1024 px or less the column and the panel do not share the window, at
// 900 px or less the open column covers it, at 640 px or less the panels lie over the text.
import { icon } from './icons';
import { readStored, writeStored } from './storage';

export const PANELS = ['history', 'comments', 'sources', 'habits', 'type', 'access', 'settings'] as const;
export type PanelView = (typeof PANELS)[number];

const byId = (id: string) => document.getElementById(id);
const narrowerThan = (px: number) => window.matchMedia(`(max-width: ${px}px)`).matches;

/** Called when a view opens (or with null when the panel collapses); the writing screen's panes listen. */
const panelListeners = new Set<(view: PanelView | null) => void>();
export function onPanel(listener: (view: PanelView | null) => void): void {
  panelListeners.add(listener);
}

let shownView: PanelView | null = null;
let lastView: PanelView | null = null;

function showNav(open: boolean): void {
  byId('nav')?.classList.toggle('collapsed', !open);
  byId('navToggle')?.setAttribute('aria-expanded', String(open));
}

/** Opens or closes the navigation column and stores the choice. */
export function setNav(open: boolean): void {
  showNav(open);
  writeStored('kestle.nav', open ? 'open' : 'closed');
  if (open && narrowerThan(1024)) setPanel(null);
}

export function navOpen(): boolean {
  return !byId('nav')?.classList.contains('collapsed');
}

function drawCollapse(): void {
  const button = byId('railCollapse');
  if (!button) return;
  const open = shownView != null;
  button.setAttribute('aria-label', open ? 'Hide panel' : 'Show panel');
  button.title = open ? 'Hide panel' : 'Show panel';
  button.setAttribute('aria-expanded', String(open));
  button.replaceChildren(icon(open ? 'collapse' : 'expand', 17)!);
}

function drawPanel(view: PanelView | null): void {
  shownView = view;
  if (view) lastView = view;
  byId('side')?.classList.toggle('collapsed', view == null);
  for (const name of PANELS) {
    const section = byId(`panel-${name}`);
    if (section) section.hidden = name !== view;
    byId(`rail-${name}`)?.setAttribute('aria-selected', String(name === view));
  }
  drawCollapse();
}

/** Shows one view of the side panel, or collapses it for null. */
export function setPanel(view: PanelView | null): void {
  drawPanel(view);
  writeStored('kestle.panel', view ?? '');
  if (view && narrowerThan(1024)) showNav(false);
  for (const listener of panelListeners) listener(view);
}

export function panelView(): PanelView | null {
  return shownView;
}

const RAIL_ICONS: Record<PanelView, [icon: string, label: string]> = {
  history: ['history', 'History'],
  comments: ['comment', 'Comments'],
  sources: ['notes', 'Sources'],
  habits: ['view', 'Habits'],
  type: ['typography', 'Typography'],
  access: ['accessibility', 'Accessibility'],
  settings: ['settings', 'Settings'],
};

/** Wires the rail and reopens the stored view; "outline" and "contents" were once panels and start collapsed. */
export function setUpRail(): void {
  for (const name of PANELS) {
    const button = byId(`rail-${name}`);
    if (!button) continue;
    const [glyph, label] = RAIL_ICONS[name];
    button.replaceChildren(icon(glyph, 17)!);
    button.setAttribute('aria-label', label);
    button.addEventListener('click', () => setPanel(shownView === name ? null : name));
  }
  byId('railCollapse')?.addEventListener('click', () => setPanel(shownView ? null : (lastView ?? 'history')));
  const stored = readStored('kestle.panel') ?? '';
  const view = (PANELS as readonly string[]).includes(stored) ? (stored as PanelView) : null;
  // The stored view is reopened without touching the stored choices.
  drawPanel(view);
}

/** Wires the navigation column; its first state follows "kestle.nav" unless the window is narrow. */
export function setUpNav(): void {
  const side = readStored('kestle.navSide') === 'end' ? 'end' : 'start';
  document.body.classList.toggle('nav-end', side === 'end');
  showNav(!narrowerThan(900) && readStored('kestle.nav') !== 'closed');
  if (navOpen() && shownView && narrowerThan(1024)) showNav(false);
  byId('navToggle')?.addEventListener('click', () => setNav(!navOpen()));
  byId('navClose')?.addEventListener('click', () => {
    setNav(false);
    byId('navToggle')?.focus();
  });
  const narrow = window.matchMedia('(max-width: 900px)');
  narrow.addEventListener('change', () => {
    if (narrow.matches && navOpen()) showNav(false);
  });
  // On a narrow window the column covers the text: choosing a place in it closes it.
  for (const id of ['navList', 'outline']) {
    byId(id)?.addEventListener('click', (event) => {
      if (narrow.matches && (event.target as Element | null)?.closest('button, a')) setNav(false);
    });
  }
}

/** Sets which side holds the navigation column, and stores it. */
export function setNavSide(side: 'start' | 'end'): void {
  document.body.classList.toggle('nav-end', side === 'end');
  writeStored('kestle.navSide', side);
}

let noteTimer: ReturnType<typeof setTimeout> | undefined;

/** Shows a short notice at the foot of the window for 6 seconds. */
export function showNote(text: string): void {
  const note = byId('note');
  if (!note) return;
  note.textContent = text;
  note.classList.add('show');
  clearTimeout(noteTimer);
  noteTimer = setTimeout(() => note.classList.remove('show'), 6000);
}
