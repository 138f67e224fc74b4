// Editing a card in place on its board, one card at a time: every input restarts a 600 ms save,
// stopping or a block operation saves at once, and "editcard" goes only when the card changed.
// Pictures come from the file chooser, a drop or a paste, and never from the network.
import { coreApi } from './core';
import { el } from './dom';
import { reportError } from './errors';
import { showNote } from './frame';
import {
  announce,
  boardHooks,
  boardSheet,
  focusedCard,
  newEmptyCard,
  positionOf,
  replaceSheet,
  serial,
  type Sheet,
} from './board';
import { cardLabel, drawEditor, kindName, readCard, sameContent, SAVE_DELAY_MS, type Block, type Card } from './cards';
import { showMenu, type MenuEntry } from './popup';
import { screen } from './screen';

const editing = {
  card: null as string | null,
  form: null as HTMLElement | null,
  timer: undefined as ReturnType<typeof setTimeout> | undefined,
};

const project = () => screen()?.project ?? '';
const stored = (id: string): Card | undefined => boardSheet()?.cards[id];
const cardNode = (id: string) => document.querySelector<HTMLElement>(`#board .board-card[data-card="${CSS.escape(id)}"]`);

/** Sends the card when its form differs from what is stored; the reply becomes the sheet. */
async function save(): Promise<void> {
  clearTimeout(editing.timer);
  editing.timer = undefined;
  const id = editing.card;
  const form = editing.form;
  const card = id ? stored(id) : undefined;
  if (!id || !form || !card) return;
  const now = readCard(form);
  if (sameContent(now, card)) return;
  replaceSheet((await coreApi.editCard(project(), id, now.title, now.blocks as never)) as Sheet);
}

function scheduleSave(): void {
  clearTimeout(editing.timer);
  editing.timer = setTimeout(() => void serial(save).catch(reportError), SAVE_DELAY_MS);
}

/** Opens a card for editing; the pressed field, else the title, takes the focus. */
export function startEditing(id: string, pressed?: Element | null): void {
  if (editing.card === id) return;
  if (editing.card) void stopEditing(true, false);
  const card = stored(id);
  const node = cardNode(id);
  if (!card || !node) return;
  const form = drawEditor(project(), card);
  editing.card = id;
  editing.form = form;
  node.classList.add('editing');
  node.replaceChildren(form);
  form.addEventListener('input', scheduleSave);
  form.addEventListener('keydown', onKey);
  form.addEventListener('click', onClick);
  form.addEventListener('paste', onPaste);
  node.addEventListener('focusout', onFocusOut);
  const fields = [...form.querySelectorAll<HTMLElement>('input, textarea')];
  const target =
    (pressed && fields.find((f) => f === pressed || f.contains(pressed))) ??
    (pressed ? fieldNear(form, pressed) : null) ??
    fields[0];
  target?.focus();
  announce(`Editing ${cardLabel(card)}. Escape to stop.`);
}

/** The field of the block that shows the pressed element, when the press was on a drawn block. */
function fieldNear(form: HTMLElement, pressed: Element): HTMLElement | null {
  const body = pressed.closest('.card-body');
  if (!body) return null;
  const drawn = [...body.children];
  const at = drawn.findIndex((child) => child.contains(pressed));
  if (at < 0) return null;
  const titled = body.querySelector('.card-title') ? 1 : 0;
  if (at < titled) return form.querySelector('.card-edit-title');
  return form.querySelector(`[data-block="${at - titled}"] input, [data-block="${at - titled}"] textarea`);
}

/** Stops editing: saves at once and draws the card again; `said` announces it. */
export async function stopEditing(said: boolean, focus = true): Promise<void> {
  const id = editing.card;
  if (!id) return;
  try {
    await serial(save);
  } finally {
    const node = cardNode(id);
    node?.removeEventListener('focusout', onFocusOut);
    node?.classList.remove('editing');
    // The form is not the drawn card: the next redraw must draw it afresh.
    if (node) node.dataset.content = '';
    editing.card = null;
    editing.form = null;
    const sheet = boardSheet();
    if (sheet) replaceSheet(sheet);
    if (focus) cardNode(id)?.focus();
    if (said) announce(`Stopped editing. ${positionOf(id)}`);
  }
}

function onFocusOut(event: FocusEvent): void {
  const node = event.currentTarget as HTMLElement;
  const next = event.relatedTarget as Element | null;
  // The card's own menus and dialogs keep it open.
  if (next && (node.contains(next) || next.closest('.ctxmenu, .ask-back'))) return;
  setTimeout(() => {
    if (document.activeElement?.closest('.ctxmenu, .ask-back') || node.contains(document.activeElement)) return;
    if (editing.card === node.dataset.card) void stopEditing(false, false).catch(reportError);
  }, 0);
}

// ---- block operations ------------------------------------------------------------------------------

/** Reads the card back, changes its blocks, sends it at once and redraws the form. */
async function change(apply: (blocks: Block[]) => Block[] | null, said: string, focusBlock?: number): Promise<void> {
  const id = editing.card;
  const form = editing.form;
  if (!id || !form) return;
  clearTimeout(editing.timer);
  const now = readCard(form);
  const blocks = apply([...now.blocks]);
  if (!blocks) return;
  await serial(async () => {
    replaceSheet((await coreApi.editCard(project(), id, now.title, blocks as never)) as Sheet);
  });
  redrawForm(id, focusBlock);
  announce(said);
}

function redrawForm(id: string, focusBlock?: number): void {
  const card = stored(id);
  const node = cardNode(id);
  if (!card || !node || editing.card !== id) return;
  const form = drawEditor(project(), card);
  form.addEventListener('input', scheduleSave);
  form.addEventListener('keydown', onKey);
  form.addEventListener('click', onClick);
  form.addEventListener('paste', onPaste);
  editing.form = form;
  node.replaceChildren(form);
  const box = focusBlock != null ? form.querySelector(`[data-block="${focusBlock}"]`) : null;
  const fields = box ? [...box.querySelectorAll<HTMLElement>('input, textarea')] : [];
  // A list's first item, rather than its label, is where the typing goes.
  (box?.querySelector<HTMLElement>('.card-edit-item, .card-edit-text') ?? fields[0] ?? form.querySelector<HTMLElement>('.card-edit-title'))?.focus();
}

const newBlock = (kind: 'text' | 'list' | 'numbered'): Block =>
  kind === 'text' ? { kind: 'text', text: '' } : { kind: 'list', ordered: kind === 'numbered', items: [] };

const added = (kind: 'text' | 'list' | 'numbered') =>
  kind === 'text' ? 'Text block added.' : kind === 'list' ? 'List added. Type the first item.' : 'Numbered list added. Type the first item.';

function insertMenu(at: number, where: string, x: number, y: number): void {
  const insert = (kind: 'text' | 'list' | 'numbered') => () =>
    change((blocks) => (blocks.splice(at, 0, newBlock(kind)), blocks), added(kind), at);
  showMenu(x, y, [
    { label: `Text ${where}`, action: insert('text') },
    { label: `List ${where}`, action: insert('list') },
    { label: `Numbered list ${where}`, action: insert('numbered') },
    'separator',
    { label: `Picture ${where}`, action: () => choosePictures({ at, gallery: false }) },
    { label: `Gallery ${where}`, action: () => choosePictures({ at, gallery: true }) },
  ]);
}

function blockMenu(index: number, x: number, y: number): void {
  const form = editing.form;
  if (!form) return;
  const { blocks } = readCard(form);
  const block = blocks[index];
  if (!block) return;
  const kind = kindName(block);
  const items: MenuEntry[] = [
    { label: 'Insert above…', action: () => insertMenu(index, 'above', x, y) },
    { label: 'Insert below…', action: () => insertMenu(index + 1, 'below', x, y) },
    'separator',
    {
      label: 'Move up',
      disabled: index === 0 ? 'Already first' : undefined,
      action: () => change((b) => (b.splice(index - 1, 0, ...b.splice(index, 1)), b), `${kind} moved up.`, index - 1),
    },
    {
      label: 'Move down',
      disabled: index === blocks.length - 1 ? 'Already last' : undefined,
      action: () => change((b) => (b.splice(index + 1, 0, ...b.splice(index, 1)), b), `${kind} moved down.`, index + 1),
    },
  ];
  if (block.kind === 'list') {
    items.push({
      label: block.ordered ? 'Make it a plain list' : 'Make it numbered',
      action: () =>
        change(
          (b) => ((b[index] = { ...block, ordered: !block.ordered }), b),
          block.ordered ? 'Now a plain list.' : 'Now numbered.',
          index,
        ),
    });
  }
  items.push('separator', { label: `Remove this ${kind}`, action: () => change((b) => (b.splice(index, 1), b), `${kind} removed.`) });
  showMenu(x, y, items);
}

function onClick(event: MouseEvent): void {
  const target = event.target as HTMLElement;
  const box = target.closest<HTMLElement>('.card-edit-block');
  const at = target.getBoundingClientRect();
  if (target.closest('.card-block-menu') && box) {
    blockMenu(Number(box.dataset.block), at.left, at.bottom);
  } else if (target.closest('.card-add-block')) {
    insertMenu(readCard(editing.form!).blocks.length, 'at the end', at.left, at.bottom);
  } else if (target.closest('.card-shot-remove') && box) {
    const shot = Number(target.closest<HTMLElement>('.card-edit-shot')!.dataset.shot);
    const index = Number(box.dataset.block);
    void change(
      (b) => {
        const g = b[index];
        if (g?.kind !== 'gallery') return null;
        b[index] = { ...g, shots: g.shots.filter((_s, i) => i !== shot) };
        return b;
      },
      'Picture removed from the gallery.',
      index,
    ).catch(reportError);
  } else if (target.closest('.card-gallery-add') && box) {
    choosePictures({ gallery: Number(box.dataset.block) });
  }
}

function onKey(event: KeyboardEvent): void {
  const target = event.target as HTMLElement;
  const box = target.closest<HTMLElement>('.card-edit-block');
  if (event.key === 'Escape') {
    event.preventDefault();
    event.stopPropagation();
    void stopEditing(true).catch(reportError);
    return;
  }
  if ((event.key === 'ContextMenu' || (event.key === 'F10' && event.shiftKey)) && box) {
    event.preventDefault();
    event.stopPropagation();
    const at = target.getBoundingClientRect();
    blockMenu(Number(box.dataset.block), at.left, at.bottom);
    return;
  }
  if (!target.classList.contains('card-edit-item')) return;
  const li = target.closest('li')!;
  if (event.key === 'Enter' && !event.shiftKey) {
    event.preventDefault();
    const next = el('li', {}, el('input', { class: 'card-edit-item', spellcheck: 'false', 'aria-label': 'Item' }));
    li.after(next);
    next.querySelector('input')!.focus();
    scheduleSave();
  } else if (event.key === 'Backspace' && (target as HTMLInputElement).value === '' && li.previousElementSibling) {
    event.preventDefault();
    const previous = li.previousElementSibling.querySelector('input')!;
    li.remove();
    previous.focus();
    previous.setSelectionRange(previous.value.length, previous.value.length);
    scheduleSave();
  }
}

// ---- pictures ------------------------------------------------------------------------------------

interface Place {
  /** Index of the block to put them before; the end when unset. */
  at?: number;
  /** Always make a gallery, even of one picture. */
  gallery?: boolean | number | null;
}

function base64(file: Blob): Promise<string> {
  return new Promise((done, fail) => {
    const reader = new FileReader();
    reader.onload = () => done(String(reader.result).replace(/^data:[^,]*,/, ''));
    reader.onerror = () => fail(reader.error);
    reader.readAsDataURL(file);
  });
}

/** Stores the pictures and puts them in the edited card: into a gallery, or as a new block. */
async function addPictures(files: readonly File[], place: Place): Promise<void> {
  const id = editing.card;
  if (!id || !files.length) return;
  const hashes: string[] = [];
  for (const file of files) hashes.push(((await coreApi.putBlob(project(), await base64(file))) as { hash: string }).hash);
  const n = hashes.length;
  if (typeof place.gallery === 'number') {
    const index = place.gallery;
    await change(
      (b) => {
        const g = b[index];
        if (g?.kind !== 'gallery') return null;
        b[index] = { ...g, shots: [...g.shots, ...hashes.map((hash) => ({ hash, alt: '' }))] };
        return b;
      },
      n === 1 ? 'Picture added to the gallery, not described yet.' : `${n} pictures added to the gallery, not described yet.`,
      index,
    );
    return;
  }
  await change(
    (b) => {
      const block: Block =
        n === 1 && !place.gallery
          ? { kind: 'image', hash: hashes[0]!, alt: '' }
          : { kind: 'gallery', shots: hashes.map((hash) => ({ hash, alt: '' })) };
      b.splice(place.at ?? b.length, 0, block);
      return b;
    },
    n === 1 && !place.gallery ? 'Picture added, not described yet.' : `Gallery of ${n} added, not described yet.`,
  );
}

function choosePictures(place: Place): void {
  const input = el('input', { type: 'file', accept: 'image/*', multiple: true }) as HTMLInputElement;
  input.addEventListener('change', () => void addPictures([...(input.files ?? [])], place).catch(reportError));
  input.click();
}

/** The host a web picture lives on, without "www."; "another server" when it cannot be read. */
export function pictureHost(address: string): string {
  try {
    const host = new URL(address).hostname;
    return host ? host.replace(/^www\./, '') : 'another server';
  } catch {
    return 'another server';
  }
}

function dataImages(html: string): File[] {
  const doc = new DOMParser().parseFromString(html, 'text/html');
  const out: File[] = [];
  for (const img of doc.querySelectorAll('img[src^="data:"]')) {
    const m = /^data:(image\/[\w.+-]+);base64,(.*)$/s.exec(img.getAttribute('src')!);
    if (!m) continue;
    const bytes = Uint8Array.from(atob(m[2]!), (c) => c.charCodeAt(0));
    out.push(new File([bytes], 'pasted.png', { type: m[1] }));
  }
  return out;
}

/** The web addresses of the pictures in pasted HTML, read without loading any of them. */
function webPictures(html: string): string[] {
  const doc = new DOMParser().parseFromString(html, 'text/html');
  return [...doc.querySelectorAll('img[src]')].map((img) => img.getAttribute('src')!).filter((src) => !src.startsWith('data:'));
}

function clipboardImages(data: DataTransfer): File[] {
  const fromItems = [...data.items].filter((i) => i.kind === 'file' && i.type.startsWith('image/')).map((i) => i.getAsFile()!).filter(Boolean);
  if (fromItems.length) return fromItems;
  const files = [...data.files].filter((f) => f.type.startsWith('image/'));
  if (files.length) return files;
  return dataImages(data.getData('text/html'));
}

/** A paste while editing: pictures go in, HTML comes in as its plain text only. */
function onPaste(event: ClipboardEvent): void {
  const data = event.clipboardData;
  if (!data) return;
  event.stopPropagation();
  const images = clipboardImages(data);
  const target = event.target as HTMLElement;
  if (images.length) {
    event.preventDefault();
    const gallery = target.closest<HTMLElement>('[data-kind="gallery"]');
    void addPictures(images, gallery ? { gallery: Number(gallery.dataset.block) } : {}).catch(reportError);
    return;
  }
  const html = data.getData('text/html');
  if (html && webPictures(html).length && !data.getData('text/plain').trim()) {
    event.preventDefault();
    tellWebPicture(webPictures(html)[0]!);
  }
  // Fields take the plain text of anything else themselves.
}

function tellWebPicture(address: string): void {
  const text = `That picture is on ${pictureHost(address)}, not on your clipboard — only a link to it was copied. Kestle does not fetch from the network, so save the image to your disk and drop it in.`;
  announce(text);
  showNote(text);
}

/** A paste on the board outside a card being edited: pictures go to the focused card. */
function boardPaste(event: ClipboardEvent): void {
  const data = event.clipboardData;
  if (!data || editing.card) return;
  const images = clipboardImages(data);
  const html = data.getData('text/html');
  if (!images.length) {
    const web = html ? webPictures(html) : [];
    if (web.length) {
      event.preventDefault();
      tellWebPicture(web[0]!);
    }
    return;
  }
  event.preventDefault();
  const card = focusedCard();
  if (card) void dropOnCard(images, card, null).catch(reportError);
}

async function dropOnCard(files: File[], card: string, gallery: number | null): Promise<void> {
  startEditing(card);
  await addPictures(files, gallery != null ? { gallery } : { gallery: files.length > 1 });
}

async function dropFiles(files: File[], target: { card?: string; cell?: { col: number; row: number } | null; gallery?: number | null }): Promise<void> {
  if (target.card) {
    await dropOnCard(files, target.card, target.gallery ?? null);
    return;
  }
  const id = await newEmptyCard(target.cell ?? null);
  if (!id) return;
  startEditing(id);
  const n = files.length;
  await addPictures(files, { gallery: n > 1 });
  announce(n === 1 ? 'New card from a picture, not described yet.' : `New card from ${n} pictures, not described yet.`);
}

/** Appends a block from the card menu and puts the caret in it. */
async function addBlock(card: string, kind: 'text' | 'list' | 'numbered'): Promise<void> {
  startEditing(card);
  const end = readCard(editing.form!).blocks.length;
  await change((b) => (b.push(newBlock(kind)), b), kind === 'text' ? 'Text block added.' : 'List added. Type the first item.', end);
}

export function setUpCardEditing(): void {
  boardHooks.edit = startEditing;
  boardHooks.editing = () => editing.card;
  boardHooks.addBlock = (card, kind) => void addBlock(card, kind).catch(reportError);
  boardHooks.dropFiles = (files, target) => void dropFiles(files, target).catch(reportError);
  boardHooks.paste = boardPaste;
}
