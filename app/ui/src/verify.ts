// The verification overlay: a whole-window sheet that reports what was checked and what was
// found. Other reports of the writing screen (the spell report) use the same sheet.
import { el, type Child } from './dom';

const byId = (id: string) => document.getElementById(id)!;

let returnFocus: HTMLElement | null = null;

/** Shows the overlay with this content; the close button takes the focus. */
export function showOverlay(...content: Child[]): void {
  const overlay = byId('verify');
  if (overlay.hidden) returnFocus = document.activeElement as HTMLElement | null;
  byId('verifyBody').replaceChildren(...content.filter((c): c is Node | string => c != null && c !== false));
  overlay.hidden = false;
  byId('closeVerify').focus();
}

export function closeOverlay(): void {
  const overlay = byId('verify');
  if (overlay.hidden) return;
  overlay.hidden = true;
  returnFocus?.focus?.({ preventScroll: true });
  returnFocus = null;
}

/** Wires the overlay's close button and Escape. */
export function setUpOverlay(): void {
  const overlay = byId('verify');
  byId('closeVerify').addEventListener('click', closeOverlay);
  overlay.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    closeOverlay();
  });
}


