// The page's own small menu, opened at a point (a context menu) or under an element: items with
// an optional reason shown when they are disabled, separators as null. Arrow keys move, Enter
// chooses, Escape or a press outside closes it and gives the focus back.
import { el } from './dom';
import { reportError } from './errors';

export interface PopupItem {
  label: string;
  action?: () => void;
  disabled?: boolean;
  /** Why the item is disabled, shown as its tooltip. */
  reason?: string;
}

let closeOpen: (() => void) | undefined;

/** Closes the open menu, if any; true when there was one. */
export function closePopup(): boolean {
  if (!closeOpen) return false;
  closeOpen();
  return true;
}

/** Opens a menu at a point of the window; the first enabled item takes the focus. */
export function openPopup(x: number, y: number, items: readonly (PopupItem | null)[], label = 'Menu'): HTMLElement {
  closePopup();
  const back = document.activeElement as HTMLElement | null;
  const menu = el('div', { class: 'popup ctxmenu', role: 'menu', 'aria-label': label });
  const buttons: HTMLButtonElement[] = [];
  const close = (restore = true) => {
    if (closeOpen !== closeThis) return;
    closeOpen = undefined;
    document.removeEventListener('mousedown', outside, true);
    menu.remove();
    if (restore) back?.focus?.({ preventScroll: true });
  };
  const closeThis = () => close();
  for (const item of items) {
    if (!item) {
      menu.append(el('div', { role: 'separator', class: 'popup-sep' }));
      continue;
    }
    const button = el(
      'button',
      {
        type: 'button',
        role: 'menuitem',
        title: item.disabled ? item.reason : undefined,
        'aria-disabled': item.disabled ? 'true' : undefined,
        onclick: () => {
          if (item.disabled) return;
          close();
          item.action?.();
        },
      },
      item.label,
    ) as HTMLButtonElement;
    if (item.disabled) button.classList.add('disabled');
    buttons.push(button);
    menu.append(button);
  }
  const outside = (event: MouseEvent) => {
    if (!menu.contains(event.target as Node)) close(false);
  };
  menu.addEventListener('keydown', (event) => {
    const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
    if (event.key === 'Escape') close();
    else if (event.key === 'ArrowDown') buttons[(at + 1) % buttons.length]?.focus();
    else if (event.key === 'ArrowUp') buttons[(at - 1 + buttons.length) % buttons.length]?.focus();
    else if (event.key === 'Tab') close();
    else return;
    event.preventDefault();
    event.stopPropagation();
  });
  document.body.append(menu);
  const box = menu.getBoundingClientRect();
  menu.style.left = `${Math.max(0, Math.min(x, window.innerWidth - box.width - 4))}px`;
  menu.style.top = `${Math.max(0, Math.min(y, window.innerHeight - box.height - 4))}px`;
  document.addEventListener('mousedown', outside, true);
  closeOpen = closeThis;
  (buttons.find((b) => !b.classList.contains('disabled')) ?? buttons[0])?.focus();
  return menu;
}

/** A menu entry as the screens write them: a disabled item carries its reason. */
export type MenuEntry =
  | { label: string; disabled?: string; action: () => void | Promise<unknown> }
  | 'separator';

/** Opens a menu of entries at a point; a failing action is reported. */
export function showMenu(x: number, y: number, entries: readonly MenuEntry[], label = 'Menu'): HTMLElement {
  return openPopup(
    x,
    y,
    entries.map((e) =>
      e === 'separator'
        ? null
        : {
            label: e.label,
            disabled: e.disabled != null,
            reason: e.disabled,
            action: () => void Promise.resolve().then(e.action).catch(reportError),
          },
    ),
    label,
  );
}
