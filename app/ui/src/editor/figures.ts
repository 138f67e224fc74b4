// Figures: pictures kept in the project's store and drawn from the picture cache, their
// description and caption, pictures inserted from a file or dropped on the editor, pasted
// pictures stored in the background, and the repair of pictures written into the text itself.
import type { Node } from 'prosemirror-model';
import { Plugin, PluginKey, Selection, type EditorState, type Transaction } from 'prosemirror-state';
import type { EditorView, NodeView } from 'prosemirror-view';
import { coreApi } from '../core';
import { askConfirm, askText, tellMessage } from '../dialogs';
import { el } from '../dom';
import { errorText } from '../errors';
import { showNote } from '../frame';
import { pictureUrl, pictureUrlNow } from '../pictures';
import { parseInline, serializeInline } from './inline';
import { isStoreRef, schema } from './schema';

/** Asks for a text: title, detail, starting value, the button's label; null when cancelled. */
export type AskFor = (title: string, detail: string, value: string, okLabel: string) => Promise<string | null>;

export interface FigureOptions {
  project: () => string;
  askDescription?: AskFor;
  askCaption?: AskFor;
}

interface ImageAttrs {
  src: string;
  alt: string;
  caption: string;
}

const DESCRIBE_DETAIL =
  'Read aloud to anyone who cannot see it, and never printed. Leave it empty if the picture is decorative — an empty description is honest, an invented one is not. You can add or change it later by clicking the label on the image.';
const CHANGE_DETAIL =
  'Read aloud to anyone who cannot see the image, and never printed. A caption — visible text under a figure — is a different thing and is not built yet. Leave this empty if the image is decorative; an empty description is honest, an invented one is not.';
const CAPTION_DETAIL =
  'Printed under the figure and read by everyone — a different thing from the description, which is announced only to someone who cannot see the image. *Emphasis* works here as it does in prose. How it is set — size, alignment, a rule above it — comes from the export template, so it is not in the hash.';

const isDataUrl = (src: string) => src.startsWith('data:');

/** A caption drawn with its italic and bold; other marks read as plain text. */
function captionNodes(caption: string): globalThis.Node[] {
  return parseInline(caption, true).map((node) => {
    const text = node.isText ? node.text! : node.textContent;
    let out: globalThis.Node = document.createTextNode(text);
    if (node.marks.some((m) => m.type.name === 'strong')) out = el('strong', {}, out);
    if (node.marks.some((m) => m.type.name === 'em')) out = el('em', {}, out);
    return out;
  });
}

/** The figure view: the picture, its caption line and its description badge. */
class FigureView implements NodeView {
  dom: HTMLElement;
  private img: HTMLImageElement;
  private missing: HTMLElement;
  private caption: HTMLElement;
  private badge: HTMLElement;
  private shown = '';

  constructor(
    private node: Node,
    private view: EditorView,
    private getPos: () => number | undefined,
    private options: Required<FigureOptions>,
  ) {
    this.img = el('img', { draggable: 'false' }) as HTMLImageElement;
    this.missing = el('span', { class: 'figure-missing' });
    this.caption = el('span', { class: 'figure-caption', title: 'Printed under the figure. Click to edit.', role: 'button' });
    this.badge = el('button', { type: 'button', class: 'figure-badge' });
    this.dom = el('figure', { class: 'figure', contenteditable: 'false' }, this.img, this.missing, this.caption, this.badge);
    // A press on the badge or the caption leaves the editor's selection where it is.
    for (const part of [this.badge, this.caption]) part.addEventListener('mousedown', (event) => event.preventDefault());
    this.badge.addEventListener('click', () => void this.ask('alt'));
    this.caption.addEventListener('click', () => void this.ask('caption'));
    this.draw();
  }

  private get attrs(): ImageAttrs {
    return this.node.attrs as ImageAttrs;
  }

  private draw(): void {
    const { src, alt, caption } = this.attrs;
    this.img.alt = alt;
    this.badge.textContent = alt ? 'Description' : 'No description';
    this.badge.title = alt
      ? `Read to anyone who cannot see this image:\n\n${alt}\n\nClick to change.`
      : 'This image is announced as nothing by a screen reader. Click to describe it.';
    this.caption.replaceChildren(...(caption ? captionNodes(caption) : ['Add a caption']));
    this.caption.classList.toggle('empty', !caption);
    if (src !== this.shown) this.drawPicture(src);
  }

  private drawPicture(src: string): void {
    this.shown = src;
    const show = (url: string | null) => {
      if (this.shown !== src) return;
      this.dom.classList.toggle('missing', !url);
      if (url) this.img.src = url;
      else this.img.removeAttribute('src');
      // Only a store reference has a digest to name; any other address is never loaded.
      this.missing.textContent = url ? '' : `Image not in this store${isStoreRef(src) ? ` · ${src.slice(7, 19)}` : ''}`;
    };
    if (isDataUrl(src)) return show(src);
    if (!isStoreRef(src)) return show(null);
    const project = this.options.project();
    const now = pictureUrlNow(project, src);
    if (now) return show(now);
    this.dom.classList.remove('missing');
    this.missing.textContent = '';
    void pictureUrl(project, src).then(show);
  }

  private setAttrs(change: Partial<ImageAttrs>): void {
    const pos = this.getPos();
    if (pos === undefined || this.view.isDestroyed) return;
    const node = this.view.state.doc.nodeAt(pos);
    if (!node || node.type !== schema.nodes.image) return;
    this.view.dispatch(this.view.state.tr.setNodeMarkup(pos, null, { ...node.attrs, ...change }));
  }

  /** Asks for the description or the caption and stores the trimmed answer. */
  private async ask(which: 'alt' | 'caption'): Promise<void> {
    const now = this.attrs[which];
    const answer =
      which === 'alt'
        ? await this.options.askDescription(now ? "Change this image's description" : 'Describe this image', CHANGE_DETAIL, now, 'Save description')
        : await this.options.askCaption(now ? 'Edit this caption' : 'Add a caption', CAPTION_DETAIL, now, 'Save caption');
    if (answer !== null) this.setAttrs({ [which]: answer.trim() });
    this.view.focus();
  }

  update(node: Node): boolean {
    if (node.type !== this.node.type) return false;
    this.node = node;
    this.draw();
    return true;
  }

  stopEvent(event: Event): boolean {
    const target = event.target as Element | null;
    return !!target?.closest?.('.figure-badge, .figure-caption');
  }

  ignoreMutation(): boolean {
    return true;
  }
}

// ---- inserting -------------------------------------------------------------------------------

function readDataUrl(file: Blob): Promise<string> {
  return new Promise((done, fail) => {
    const reader = new FileReader();
    reader.onload = () => done(String(reader.result));
    reader.onerror = () => fail(reader.error ?? new Error('the file could not be read'));
    reader.readAsDataURL(file);
  });
}

/** Stores a picture file, asks for its description and puts the figure in place of the selection. */
export async function insertPicture(view: EditorView, file: Blob, options: FigureOptions): Promise<void> {
  const ask = options.askDescription ?? askText;
  let stored: { hash: string; bytes: number };
  try {
    const url = await readDataUrl(file);
    stored = (await coreApi.putBlob(options.project(), url.slice(url.indexOf(',') + 1))) as { hash: string; bytes: number };
  } catch (e) {
    await tellMessage('Could not insert that image', errorText(e));
    return;
  }
  const alt = await ask('Describe this image', DESCRIBE_DETAIL, '', 'Insert');
  if (alt === null || view.isDestroyed) {
    if (!view.isDestroyed) view.focus();
    return;
  }
  const image = schema.nodes.image!.create({ src: `sha256:${stored.hash}`, alt: alt.trim() });
  view.dispatch(view.state.tr.replaceSelectionWith(image).scrollIntoView());
  view.focus();
  showNote(`Image inserted · ${Math.round(stored.bytes / 1024)} KB`);
}

/** Opens the file chooser for pictures and inserts the one chosen. */
export function choosePicture(view: EditorView, options: FigureOptions): void {
  const input = el('input', { type: 'file', accept: 'image/*', hidden: true }) as HTMLInputElement;
  input.addEventListener('change', () => {
    const file = input.files?.[0];
    input.remove();
    if (file) void insertPicture(view, file, options);
  });
  document.body.append(input);
  input.click();
}

const draggingImage = (event: DragEvent) =>
  [...(event.dataTransfer?.items ?? [])].some((item) => item.kind === 'file' && item.type.startsWith('image/'));

// ---- pending uploads -------------------------------------------------------------------------

/** Uploads of pasted pictures by project and data address; each is sent once while the page lives. */
const uploads = new Map<string, Promise<string | null>>();
/** Digests of the uploads that succeeded. */
const stored = new Map<string, string>();

const uploadKey = (project: string, url: string) => `${project}\u0000${url}`;

/** Data addresses of each top-level block's pictures, kept by node so that a change reads only its blocks. */
const dataUrlsOf = new WeakMap<Node, string[]>();

function pendingUrls(doc: Node): Set<string> {
  const out = new Set<string>();
  doc.forEach((block) => {
    let urls = dataUrlsOf.get(block);
    if (!urls) {
      const found: string[] = [];
      block.descendants((node) => {
        if (node.type === schema.nodes.image && isDataUrl(node.attrs.src as string)) found.push(node.attrs.src as string);
        return !node.isLeaf;
      });
      urls = found;
      dataUrlsOf.set(block, urls);
    }
    for (const url of urls) out.add(url);
  });
  return out;
}

/** Every picture still at `url` gets the stored reference, in one transaction; null when none is left. */
function storeReference(state: EditorState, url: string, hash: string): Transaction | null {
  const tr = state.tr;
  state.doc.descendants((node, pos) => {
    if (node.type === schema.nodes.image && node.attrs.src === url) {
      tr.setNodeMarkup(pos, null, { ...node.attrs, src: `sha256:${hash}` });
    }
    return !node.isLeaf;
  });
  return tr.docChanged ? tr : null;
}

function upload(project: string, url: string): Promise<string | null> {
  const key = uploadKey(project, url);
  let pending = uploads.get(key);
  if (!pending) {
    pending = (coreApi.putBlob(project, url.slice(url.indexOf(',') + 1)) as Promise<{ hash?: string }>)
      .then((reply) => {
        if (!reply?.hash) return null;
        stored.set(key, reply.hash);
        return reply.hash;
      })
      // A failure leaves the picture pending and unsaved; it is not tried again.
      .catch(() => null);
    uploads.set(key, pending);
  }
  return pending;
}

function storePending(view: EditorView, project: string): void {
  for (const url of pendingUrls(view.state.doc)) {
    const known = stored.get(uploadKey(project, url));
    if (known) {
      const tr = storeReference(view.state, url, known);
      if (tr) view.dispatch(tr);
      continue;
    }
    if (uploads.has(uploadKey(project, url))) continue;
    void upload(project, url).then((hash) => {
      if (!hash || view.isDestroyed) return;
      const tr = storeReference(view.state, url, hash);
      if (tr) view.dispatch(tr);
    });
  }
}

const figuresKey = new PluginKey('figures');

/** Figure views, picture drops and the background storing of pasted pictures. */
export function figures(options: FigureOptions): Plugin {
  const full: Required<FigureOptions> = {
    project: options.project,
    askDescription: options.askDescription ?? askText,
    askCaption: options.askCaption ?? askText,
  };
  const highlight = (view: EditorView, on: boolean) => (view.dom as HTMLElement).classList.toggle('drop-image', on);
  return new Plugin({
    key: figuresKey,
    props: {
      nodeViews: {
        image: (node, view, getPos) => new FigureView(node, view, getPos, full),
      },
      handleDOMEvents: {
        dragover(view, event) {
          if (draggingImage(event)) highlight(view, true);
          return false;
        },
        dragleave(view, event) {
          if (!view.dom.contains(event.relatedTarget as globalThis.Node | null)) highlight(view, false);
          return false;
        },
        dragend(view) {
          highlight(view, false);
          return false;
        },
      },
      handleDrop(view, event) {
        highlight(view, false);
        const file = [...(event.dataTransfer?.files ?? [])].find((f) => f.type.startsWith('image/'));
        if (!file) return false;
        event.preventDefault();
        const at = view.posAtCoords({ left: event.clientX, top: event.clientY });
        if (at) view.dispatch(view.state.tr.setSelection(selectionAt(view.state, at.pos)));
        void insertPicture(view, file, full);
        return true;
      },
    },
    view(view) {
      // Not while the view is being built: a picture stored meanwhile would be dispatched into a view
      // that does not exist yet.
      queueMicrotask(() => {
        if (!view.isDestroyed) storePending(view, full.project());
      });
      return {
        update(view, before) {
          if (view.state.doc !== before.doc) storePending(view, full.project());
        },
      };
    },
  });
}

function selectionAt(state: EditorState, pos: number): Selection {
  return Selection.near(state.doc.resolve(Math.max(0, Math.min(pos, state.doc.content.size))));
}

// ---- repair ----------------------------------------------------------------------------------

// A picture written into the text: "![" alt "](data:" type "/" subtype ";base64," data, an
// optional quoted caption, ")". The text may have its "!" escaped, and in a note its brackets.
const EMBEDDED = /\\?!\\?\[((?:\\.|[^\]\\])*)\\?\]\(data:([\w.+-]+)\/([\w.+-]+);base64,([A-Za-z0-9+/=\s]*?)(\s+"(?:\\.|[^"\\])*")?\)/g;

/** The pictures written into one block's text. */
function embeddedIn(block: Node): RegExpMatchArray[] {
  if (!block.textContent.includes('](data:')) return [];
  return [...serializeInline(block).matchAll(EMBEDDED)];
}

/** How many pictures the document holds written into its text. */
export function countEmbedded(doc: Node): number {
  let n = 0;
  doc.forEach((block) => {
    if (block.isTextblock) n += embeddedIn(block).length;
  });
  return n;
}

/**
 * Asks to move the pictures written into the text into the store; on Repair each is stored and
 * replaced by a figure, every changed block in one transaction (one undo).
 */
export async function offerRepair(view: EditorView, project: string, ask = askConfirmRepair): Promise<void> {
  const n = countEmbedded(view.state.doc);
  if (!n) return;
  const one = n === 1;
  const go = await ask(
    `${n} ${one ? 'picture' : 'pictures'} written into the text`,
    one
      ? "A picture is stored as raw data inside this draft rather than in the project's store. That puts it in the document's hash, and it does not display as an image. Repairing moves the bytes into the store and leaves a proper figure in their place. Nothing else in the draft changes, and it is one undo."
      : "Pictures are stored as raw data inside this draft rather than in the project's store. That puts them in the document's hash, and they do not display as images. Repairing moves the bytes into the store and leaves a proper figure in their place. Nothing else in the draft changes, and it is one undo.",
  );
  if (!go || view.isDestroyed) return;
  const blocks: { block: Node; text: string; repaired: number }[] = [];
  const work: Promise<void>[] = [];
  view.state.doc.forEach((block) => {
    if (!block.isTextblock) return;
    const found = embeddedIn(block);
    if (!found.length) return;
    work.push(
      (async () => {
        const hashes = await Promise.all(
          found.map((m) =>
            (coreApi.putBlob(project, m[4]!.replace(/\s+/g, '')) as Promise<{ hash?: string }>)
              .then((reply) => reply?.hash ?? null)
              .catch(() => null),
          ),
        );
        let k = 0;
        let repaired = 0;
        const text = serializeInline(block).replace(EMBEDDED, (all, alt: string, _t, _s, _d, caption?: string) => {
          const hash = hashes[k++];
          if (!hash) return all;
          repaired++;
          return `![${alt}](sha256:${hash}${caption ? ` ${caption.trim()}` : ''})`;
        });
        if (repaired) blocks.push({ block, text, repaired });
      })(),
    );
  });
  await Promise.all(work);
  if (view.isDestroyed) return;
  if (!blocks.length) {
    await tellMessage('Could not repair', 'The pictures could not be stored. Nothing was changed.');
    return;
  }
  // Blocks are found again by identity: the author may have typed while the pictures were stored.
  const changed = new Map(blocks.map((b) => [b.block, b]));
  const tr = view.state.tr;
  const places: { pos: number; block: Node; text: string }[] = [];
  let repaired = 0;
  view.state.doc.forEach((block, pos) => {
    const found = changed.get(block);
    if (!found) return;
    places.push({ pos, block, text: found.text });
    repaired += found.repaired;
  });
  if (!repaired) return;
  for (const { pos, block, text } of places.reverse()) {
    tr.replaceWith(pos, pos + block.nodeSize, block.type.create(block.attrs, parseInline(text), block.marks));
  }
  if (tr.docChanged) view.dispatch(tr);
  showNote(`Repaired ${repaired} ${repaired === 1 ? 'picture' : 'pictures'} · saved on the next checkpoint`);
}

const askConfirmRepair = (title: string, detail: string) => askConfirm(title, detail, 'Repair');
