// The page's context menu: one open at a time, fitted into the window, worked by keys before
// anything else sees them. The element under the pointer chooses which menu a right-click opens;
// a right-click anywhere else keeps the platform's own menu.
import { el } from './dom';
import { reportError } from './errors';
import { icon } from './icons';
import { platformKeys } from './keys';

export type MenuEntry =
  | {
      label: string;
      icon?: string;
      /** When set, the item is shown disabled with this reason as its tooltip and a visible note. */
      disabled?: string;
      action: () => void | Promise<unknown>;
    }
  | 'separator';

const MARGIN = 8;
/** A menu opened this soon after a right-button press takes the focus itself, not its first item. */
const RIGHT_PRESS_FOCUS_MS = 600;

let lastRightPress = -Infinity;
let closeOpen: (() => void) | undefined;

/** The start of a menu of `size` placed at `at` in a window of `room`, kept 8 pixels from each edge. */
export function fitAxis(at: number, size: number, room: number): number {
  if (at + size <= room - MARGIN) return at;
  if (at - size >= MARGIN) return at - size;
  return Math.max(MARGIN, room - MARGIN - size);
}

/** True while a context menu is open. */
export function contextMenuOpen(): boolean {
  return closeOpen != null;
}

/** Opens a context menu at window coordinates; any menu already open closes first. */
export function showContextMenu(x: number, y: number, items: readonly MenuEntry[]): HTMLElement {
  closeOpen?.();
  const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  const menu = el('div', { class: 'ctxmenu', role: 'menu', tabindex: '-1' });
  const buttons: HTMLButtonElement[] = [];
  for (const item of items) {
    if (item === 'separator') {
      menu.append(el('div', { class: 'ctxsep', role: 'separator' }));
      continue;
    }
    const gap = /\s{2,}/.exec(item.label);
    const label = gap ? item.label.slice(0, gap.index) : item.label;
    const hint = gap ? item.label.slice(gap.index + gap[0].length) : '';
    const button = el(
      'button',
      {
        type: 'button',
        role: 'menuitem',
        class: item.disabled ? 'off' : null,
        disabled: item.disabled ? true : null,
        'aria-disabled': item.disabled ? 'true' : null,
        title: item.disabled ?? null,
      },
      (item.icon && icon(item.icon, 16)) || el('span', { class: 'ctxicon' }),
      el('span', { class: 'ctxlabel' }, label),
      hint ? el('span', { class: 'ctxkey' }, platformKeys(hint)) : null,
      item.disabled ? el('span', { class: 'ctxwhy' }, item.disabled) : null,
    ) as HTMLButtonElement;
    if (!item.disabled) {
      button.addEventListener('click', () => {
        close();
        try {
          void Promise.resolve(item.action()).catch(reportError);
        } catch (e) {
          reportError(e);
        }
      });
      buttons.push(button);
    }
    menu.append(button);
  }
  menu.style.left = '0px';
  menu.style.top = '0px';
  document.body.append(menu);

  const width = window.innerWidth;
  const height = window.innerHeight;
  let rect = menu.getBoundingClientRect();
  if (rect.height > height - 2 * MARGIN) {
    menu.style.maxHeight = `${height - 2 * MARGIN}px`;
    menu.style.overflowY = 'auto';
    rect = menu.getBoundingClientRect();
  }
  menu.style.left = `${fitAxis(x, rect.width, width)}px`;
  menu.style.top = `${rect.height >= height - 2 * MARGIN ? MARGIN : fitAxis(y, rect.height, height)}px`;

  const move = (step: number | 'first' | 'last') => {
    if (!buttons.length) return;
    const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
    const next =
      step === 'first'
        ? 0
        : step === 'last'
          ? buttons.length - 1
          : at < 0
            ? step > 0
              ? 0
              : buttons.length - 1
            : (at + step + buttons.length) % buttons.length;
    buttons[next]!.focus();
  };
  const onKey = (event: KeyboardEvent) => {
    const steps: Record<string, number | 'first' | 'last'> = {
      ArrowDown: 1,
      ArrowUp: -1,
      Tab: event.shiftKey ? -1 : 1,
      Home: 'first',
      End: 'last',
    };
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopImmediatePropagation();
      close();
      return;
    }
    const step = steps[event.key];
    if (step === undefined) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    move(step);
  };
  const onPress = (event: PointerEvent) => {
    if (!menu.contains(event.target as Node)) close();
  };
  let pressTimer: ReturnType<typeof setTimeout> | undefined;
  const close = () => {
    if (closeOpen !== close) return;
    closeOpen = undefined;
    clearTimeout(pressTimer);
    document.removeEventListener('keydown', onKey, true);
    document.removeEventListener('pointerdown', onPress, true);
    menu.remove();
    if (opener) {
      if (opener.hasAttribute('aria-expanded')) opener.setAttribute('aria-expanded', 'false');
      // The editor takes the focus back without scrolling, so its caret stays where the author left it.
      if (opener.isConnected) opener.focus({ preventScroll: opener.closest('#editor') != null });
    }
  };
  closeOpen = close;
  document.addEventListener('keydown', onKey, true);
  // The press that opened the menu is still on its way; listen only once it has passed.
  pressTimer = setTimeout(() => document.addEventListener('pointerdown', onPress, true), 0);
  // A right press opens one menu: a menu opened later by a key gives its first item the focus.
  const byPointer = performance.now() - lastRightPress < RIGHT_PRESS_FOCUS_MS;
  lastRightPress = -Infinity;
  if (byPointer || !buttons.length) menu.focus({ preventScroll: true });
  else buttons[0]!.focus();
  return menu;
}

/** Closes the open context menu, if any. */
export function closeContextMenu(): void {
  closeOpen?.();
}

/** A menu for a right-click on `target`, or null to leave the platform's menu. */
export type MenuChooser = (target: Element, event: MouseEvent) => readonly MenuEntry[] | null;

const choosers: MenuChooser[] = [];

/** Adds a chooser; the first to answer with a menu wins, and `before` puts it ahead of those added so far. */
export function addContextMenus(chooser: MenuChooser, before = false): void {
  if (before) choosers.unshift(chooser);
  else choosers.push(chooser);
}

let installed = false;
/** When the keyboard has just opened a menu, the context-menu event that may follow it opens no second one. */
let keyMenuAt = -Infinity;

export function markKeyboardMenu(): void {
  keyMenuAt = performance.now();
  lastRightPress = -Infinity;
}

/** Wires right-clicks to the page's menus, once. */
export function installContextMenus(): void {
  if (installed) return;
  installed = true;
  document.addEventListener(
    'pointerdown',
    (event) => {
      if (event.button === 2) lastRightPress = performance.now();
    },
    true,
  );
  document.addEventListener('contextmenu', (event) => {
    // A menu of the element itself (the spelling menu of a marked word) has taken it already.
    if (event.defaultPrevented) return;
    const target = event.target instanceof Element ? event.target : null;
    // A keyboard's menu event goes to the focused element, which is in the menu the key just opened.
    if (performance.now() - keyMenuAt < 1000 || target?.closest('.ctxmenu')) {
      event.preventDefault();
      return;
    }
    if (!target) return;
    for (const choose of choosers) {
      const items = choose(target, event);
      if (!items) continue;
      event.preventDefault();
      showContextMenu(event.clientX, event.clientY, items);
      return;
    }
  });
}
