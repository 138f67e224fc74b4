// The small modal dialogs every screen uses, in one shared form: a full-window backdrop
// ("ask-back") holding the box ("ask") with a heading, an optional hint, the controls and a
// row of buttons ("ask-go"). A click outside the box or Escape cancels; each dialog settles
// once and then removes itself and its key listener.
import { el } from './dom';

let serial = 0;

export interface DialogParts<T> {
  box: HTMLElement;
  /** Ends the dialog with this answer; later calls do nothing. */
  settle(answer: T): void;
  answer: Promise<T>;
}

export interface DialogOptions<T> {
  title: string;
  detail?: string;
  role?: 'dialog' | 'alertdialog';
  /** Classes of the box besides "ask". */
  classes?: string[];
  /** The answer on Escape or a click outside the box. */
  cancelled: T;
  /** Keys other than Escape, seen first while the dialog is open; true when handled. */
  onKey?: (event: KeyboardEvent, settle: (answer: T) => void) => boolean;
}

/** Opens an empty dialog of the shared form; the caller fills `box` after the hint. */
export function openDialog<T>(options: DialogOptions<T>): DialogParts<T> {
  const headingId = `askTitle${++serial}`;
  const box = el(
    'div',
    {
      class: ['ask', ...(options.classes ?? [])].join(' '),
      role: options.role ?? 'dialog',
      'aria-modal': 'true',
      'aria-labelledby': headingId,
    },
    el('h2', { id: headingId }, options.title),
    options.detail ? el('p', { class: 'ask-hint' }, options.detail) : null,
  );
  const back = el('div', { class: 'ask-back' }, box);
  let done = false;
  let resolve!: (answer: T) => void;
  const answer = new Promise<T>((r) => (resolve = r));
  const onKey = (event: KeyboardEvent) => {
    if (done) return;
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      settle(options.cancelled);
      return;
    }
    if (options.onKey?.(event, settle)) {
      event.preventDefault();
      event.stopPropagation();
    }
  };
  const settle = (value: T) => {
    if (done) return;
    done = true;
    document.removeEventListener('keydown', onKey, true);
    back.remove();
    resolve(value);
  };
  back.addEventListener('mousedown', (event) => {
    if (event.target === back) settle(options.cancelled);
  });
  document.addEventListener('keydown', onKey, true);
  document.body.append(back);
  return { box, settle, answer };
}

/** True while any dialog of the shared form is open (the automatic save waits for it). */
export function dialogOpen(): boolean {
  return document.querySelector('.ask-back') != null;
}

function button(label: string, classes: string, onClick: () => void): HTMLButtonElement {
  return el('button', { type: 'button', class: classes, onclick: onClick }, label) as HTMLButtonElement;
}

/** Asks for a text; resolves with it as typed (untrimmed), or null when cancelled. */
export function askText(title: string, detail: string, value: string, okLabel = 'Save'): Promise<string | null> {
  const input = el('input', { type: 'text', class: 'ask-input', 'aria-label': title }) as HTMLInputElement;
  input.value = value;
  const dialog = openDialog<string | null>({
    title,
    detail,
    cancelled: null,
    onKey: (event, settle) => {
      if (event.key !== 'Enter' || event.target !== input || event.isComposing) return false;
      settle(input.value);
      return true;
    },
  });
  dialog.box.append(
    input,
    el(
      'div',
      { class: 'ask-go' },
      button(okLabel, 'primary', () => dialog.settle(input.value)),
      button('Cancel', '', () => dialog.settle(null)),
    ),
  );
  input.focus();
  input.select();
  return dialog.answer;
}

/** Asks to go ahead; Enter accepts, Escape declines. */
export function askConfirm(title: string, detail: string, okLabel = 'Continue', danger = false): Promise<boolean> {
  const dialog = openDialog<boolean>({
    title,
    detail,
    role: 'alertdialog',
    cancelled: false,
    onKey: (event, settle) => {
      if (event.key !== 'Enter') return false;
      // Enter on the focused Cancel button cancels; anywhere else it accepts.
      settle(!(event.target instanceof HTMLElement && event.target.dataset.answer === 'no'));
      return true;
    },
  });
  const ok = button(okLabel, danger ? 'primary danger' : 'primary', () => dialog.settle(true));
  const cancel = button('Cancel', '', () => dialog.settle(false));
  cancel.dataset.answer = 'no';
  dialog.box.append(el('div', { class: 'ask-go' }, ok, cancel));
  ok.focus();
  return dialog.answer;
}

/** Asks to go ahead with a destructive act: Cancel comes first and holds the focus, so Enter cancels. */
export function askDanger(title: string, detail: string, okLabel: string): Promise<boolean> {
  const dialog = openDialog<boolean>({ title, detail, role: 'alertdialog', cancelled: false });
  const cancel = button('Cancel', 'primary', () => dialog.settle(false));
  const ok = button(okLabel, 'danger', () => dialog.settle(true));
  dialog.box.append(el('div', { class: 'ask-go' }, cancel, ok));
  cancel.focus();
  return dialog.answer;
}

/** Shows a message with one button "OK"; resolves when it is closed in any way. */
export async function tellMessage(title: string, detail: string): Promise<void> {
  await askConfirm(title, detail, 'OK');
}
