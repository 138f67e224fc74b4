// Shortcut glyphs written for the platform, and the page-wide keys. The page's keys do what the
// shell's menu does with the same keys, so a browser and the real window behave alike; each key
// the page takes is kept from the browser (Ctrl+S never saves the page, Ctrl+P never prints it).
import { setNav, setPanel } from './frame';
import { runMenu } from './menu';

interface PlatformNavigator {
  userAgentData?: { platform?: string };
  platform?: string;
  userAgent?: string;
}

/** True on a Mac (or an iPhone or iPad): the platform name, else its older field, else the agent text. */
export function isMac(nav: PlatformNavigator = typeof navigator === 'undefined' ? {} : navigator): boolean {
  const name = nav.userAgentData?.platform || nav.platform || nav.userAgent || '';
  return /mac|iphone|ipad/i.test(name);
}

const GLYPH_NAMES: Record<string, string> = { '⌘': 'Ctrl', '⌃': 'Ctrl', '⌥': 'Alt', '⇧': 'Shift' };
const ORDER = ['Ctrl', 'Alt', 'Shift'];

/** The text with its shortcut glyphs written for the platform: "⌘⌥N" reads "Ctrl+Alt+N" off a Mac. */
export function platformKeys(text: string, mac: boolean = isMac()): string {
  if (mac) return text;
  return text.replace(/([⌘⌥⇧⌃]+)(⏎|\S)/gu, (_all, glyphs: string, key: string) => {
    const names = new Set([...glyphs].map((glyph) => GLYPH_NAMES[glyph]!));
    const parts = ORDER.filter((name) => names.has(name));
    parts.push(key === '⏎' ? 'Enter' : key.toUpperCase());
    return parts.join('+');
  });
}

/** Rewrites every tooltip under the root that names a shortcut glyph; nothing on a Mac. */
export function translateTitles(root: ParentNode = document, mac: boolean = isMac()): void {
  if (mac) return;
  for (const node of root.querySelectorAll<HTMLElement>('[title]')) {
    const title = node.getAttribute('title')!;
    if (/[⌘⌥⇧⌃]/u.test(title)) node.setAttribute('title', platformKeys(title, false));
  }
}

/** What the page-wide keys reach besides the menu ids; screens not built yet leave theirs unset. */
export interface PageKeyActions {
  /** The project search panel (Mod+Shift+F). */
  consult?: () => void;
  /** The boards view (Alt+B). */
  boards?: () => void;
  /** The editor's context menu at the caret (the context-menu key, Shift+F10). */
  editorMenu?: () => void;
}

const actions: PageKeyActions = {};
/** Views that Escape closes when shown; each answers true when it was open and is now closed. */
const escapeClosers: (() => boolean)[] = [];

export function setPageKeyActions(next: PageKeyActions): void {
  Object.assign(actions, next);
}

export function onEscapeClose(closer: () => boolean): void {
  escapeClosers.push(closer);
}

const PANEL_KEYS: Record<string, 'history' | 'type' | 'access' | 'settings'> = {
  '3': 'history',
  '4': 'type',
  '5': 'access',
  '6': 'settings',
};

/** The digit of an Alt+digit press, read from the key's place so that layouts that type a symbol still match. */
const digitOf = (event: KeyboardEvent) => (/^Digit\d$/.test(event.code) ? event.code.slice(5) : event.key);

function pageKey(event: KeyboardEvent, mac: boolean): void {
  if (event.defaultPrevented) return;
  const mod = mac ? event.metaKey : event.ctrlKey;
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  const take = (run: () => void) => {
    event.preventDefault();
    run();
  };
  if (mod && !event.altKey) {
    if (key === 's') return take(() => runMenu(event.shiftKey ? 'cut-draft' : 'checkpoint'));
    if (key === 'p' && !event.shiftKey) return take(() => runMenu('switch-tab'));
    if (key === 'f' && event.shiftKey) return take(() => actions.consult?.());
    return;
  }
  if (event.altKey && !event.ctrlKey && !event.metaKey) {
    if (event.code === 'KeyB' || key === 'b') return take(() => actions.boards?.());
    const digit = digitOf(event);
    if (digit === '1' || digit === '2') return take(() => setNav(true));
    const panel = PANEL_KEYS[digit];
    if (panel) return take(() => setPanel(panel));
    return;
  }
  if (key === 'Escape' && !mod) {
    for (const close of escapeClosers) if (close()) return take(() => {});
    return;
  }
  const menuKey = key === 'ContextMenu' || (key === 'F10' && event.shiftKey && !mod && !event.altKey);
  if (menuKey && document.activeElement?.closest('#editor') && actions.editorMenu) {
    return take(actions.editorMenu);
  }
}

let installed = false;

/** Installs the page-wide keys once. */
export function installPageKeys(mac: boolean = isMac()): void {
  if (installed) return;
  installed = true;
  document.addEventListener('keydown', (event) => pageKey(event, mac));
}
