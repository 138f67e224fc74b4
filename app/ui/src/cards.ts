// Card content: how a card's blocks are drawn on a board, and its label. Text is always placed
// as text; links are made only for web addresses and open in a new window without the referrer.
import { el } from './dom';
import { pictureUrl } from './pictures';

export interface ListItem {
  text: string;
  url?: string | null;
}

export interface Shot {
  hash: string;
  caption?: string | null;
  alt: string;
}

export type Block =
  | { kind: 'text'; text: string }
  | { kind: 'list'; label?: string | null; ordered: boolean; items: ListItem[] }
  | { kind: 'image'; hash: string; alt: string }
  | { kind: 'gallery'; label?: string | null; shots: Shot[] };

export interface Card {
  id: string;
  title: string;
  blocks: Block[];
  created_ms?: number;
}

const LABEL_MAX = 60;

/** The first words a block offers as a label. */
function blockLabel(block: Block): string {
  switch (block.kind) {
    case 'text':
      return block.text.trim();
    case 'list':
      return block.label?.trim() || block.items[0]?.text.trim() || '';
    case 'image':
      return block.alt.trim();
    case 'gallery':
      return block.label?.trim() || block.shots[0]?.caption?.trim() || block.shots[0]?.alt.trim() || '';
  }
}

/** A card's label: its title, else its first words, cut to 60 characters; else "Untitled card". */
export function cardLabel(card: Pick<Card, 'title' | 'blocks'>): string {
  const title = card.title.trim();
  if (title) return title;
  for (const block of card.blocks) {
    const text = blockLabel(block);
    if (!text) continue;
    const chars = [...text];
    return chars.length > LABEL_MAX ? `${chars.slice(0, LABEL_MAX).join('')}…` : text;
  }
  return 'Untitled card';
}

const WEB = /^https?:\/\/\S+$/;
const LINKS = /\[([^\]]*)\]\((https?:\/\/[^\s)]+)\)|(https?:\/\/\S+)/g;

function link(text: string, href: string): HTMLElement {
  return el('a', { href, target: '_blank', rel: 'noopener noreferrer', referrerpolicy: 'no-referrer' }, text);
}

/** Text with its web links clickable: "[label](http…)" and bare "http…" addresses; all else as text. */
export function linkedText(text: string): DocumentFragment {
  const out = document.createDocumentFragment();
  let at = 0;
  for (const m of text.matchAll(LINKS)) {
    const href = m[2] ?? m[3]!;
    if (!WEB.test(href)) continue;
    out.append(text.slice(at, m.index));
    out.append(link(m[2] ? m[1]! : href, href));
    at = m.index + m[0].length;
  }
  out.append(text.slice(at));
  return out;
}

/** A picture of the store, loaded when it comes near the view; "not in the store" when missing. */
export function picture(project: string, hash: string, alt: string, onSettled?: () => void): HTMLElement {
  const figure = el('figure', { class: 'card-picture' });
  const img = el('img', { alt, loading: 'lazy' }) as HTMLImageElement;
  figure.append(img);
  void pictureUrl(project, hash).then((url) => {
    if (url) {
      img.addEventListener('load', () => onSettled?.(), { once: true });
      img.addEventListener('error', () => onSettled?.(), { once: true });
      img.src = url;
    } else {
      img.remove();
      figure.append(el('p', { class: 'card-missing' }, 'This picture is not in the store.'));
      onSettled?.();
    }
  });
  return figure;
}

/** The card as it shows on a board; `onPicture` hears each picture settle (loaded, failed or missing). */
export function drawCard(project: string, card: Card, onPicture?: () => void): HTMLElement {
  const body = el('div', { class: 'card-body' });
  if (card.title.trim()) body.append(el('h3', { class: 'card-title' }, card.title));
  for (const block of card.blocks) {
    switch (block.kind) {
      case 'text':
        body.append(el('p', { class: 'card-text' }, linkedText(block.text)));
        break;
      case 'list': {
        const list = el(block.ordered ? 'ol' : 'ul', { class: 'card-list' });
        for (const item of block.items) {
          list.append(el('li', {}, item.url && WEB.test(item.url) ? link(item.text, item.url) : linkedText(item.text)));
        }
        body.append(el('div', { class: 'card-block' }, block.label ? el('h4', {}, block.label) : null, list));
        break;
      }
      case 'image':
        body.append(picture(project, block.hash, block.alt, onPicture));
        break;
      case 'gallery':
        body.append(
          el(
            'div',
            { class: 'card-block' },
            block.label ? el('h4', {}, block.label) : null,
            el(
              'div',
              { class: 'card-gallery' },
              ...block.shots.map((shot) => {
                const figure = picture(project, shot.hash, shot.alt, onPicture);
                if (shot.caption) figure.append(el('figcaption', {}, shot.caption));
                return figure;
              }),
            ),
          ),
        );
        break;
    }
  }
  if (!card.title.trim() && card.blocks.length === 0) body.append(el('p', { class: 'card-empty' }, 'Empty card'));
  return body;
}

/** How many pictures a card draws. */
export function pictureCount(card: Card): number {
  return card.blocks.reduce((n, b) => n + (b.kind === 'image' ? 1 : b.kind === 'gallery' ? b.shots.length : 0), 0);
}

// ---- editing in place ----------------------------------------------------------------------------

export const SAVE_DELAY_MS = 600;
const ADDRESS_AT_END = /^(.*\S)\s+(https?:\/\/\S+)$/s;

/** A list item as typed: a final web address after some words becomes its link. */
export function itemOf(typed: string): ListItem {
  const text = typed.trim();
  if (WEB.test(text)) return { text, url: text };
  const m = ADDRESS_AT_END.exec(text);
  return m ? { text: m[1]!, url: m[2]! } : { text };
}

/** The name a block has in menus and announcements. */
export function kindName(block: Block): string {
  if (block.kind === 'image') return 'picture';
  if (block.kind === 'list') return block.ordered ? 'numbered list' : 'list';
  return block.kind;
}

const field = (tag: 'input' | 'textarea', value: string, attrs: Record<string, string> = {}) => {
  const node = el(tag, { spellcheck: 'false', ...attrs }) as HTMLInputElement | HTMLTextAreaElement;
  node.value = value;
  if (tag === 'textarea') {
    const grow = () => {
      node.style.height = 'auto';
      node.style.height = `${node.scrollHeight}px`;
    };
    node.addEventListener('input', grow);
    requestAnimationFrame(grow);
  }
  return node;
};

/** The editing form of a card: every text a field, each block with its "⋯" menu button. */
export function drawEditor(project: string, card: Card): HTMLElement {
  const form = el('div', { class: 'card-edit' });
  form.append(field('input', card.title, { class: 'card-edit-title', placeholder: 'Untitled', 'aria-label': 'Title' }));
  card.blocks.forEach((block, index) => {
    const box = el('div', { class: 'card-edit-block', 'data-block': String(index), 'data-kind': block.kind });
    if (block.kind === 'list') box.dataset.ordered = String(block.ordered);
    const menu = el('button', { type: 'button', class: 'card-block-menu', 'aria-label': 'This block', 'aria-haspopup': 'menu' }, '⋯');
    switch (block.kind) {
      case 'text':
        box.append(field('textarea', block.text, { class: 'card-edit-text', rows: '1', 'aria-label': 'Text' }));
        break;
      case 'list': {
        const items = block.items.length ? block.items : [{ text: '' }];
        box.append(
          field('input', block.label ?? '', { class: 'card-edit-label', placeholder: 'Label', 'aria-label': 'List label' }),
          el(
            block.ordered ? 'ol' : 'ul',
            { class: 'card-edit-items' },
            ...items.map((item) =>
              el('li', {}, field('input', item.url && item.url !== item.text ? `${item.text} ${item.url}` : item.text, { class: 'card-edit-item', 'aria-label': 'Item' })),
            ),
          ),
        );
        break;
      }
      case 'image':
        box.dataset.hash = block.hash;
        box.append(picture(project, block.hash, block.alt), field('input', block.alt, { class: 'card-edit-alt', placeholder: 'Describe this picture', 'aria-label': 'Description' }));
        break;
      case 'gallery':
        box.append(
          field('input', block.label ?? '', { class: 'card-edit-label', placeholder: 'Label', 'aria-label': 'Gallery label' }),
          el(
            'div',
            { class: 'card-gallery' },
            ...block.shots.map((shot, i) => {
              const name = shot.caption?.trim() || shot.alt.trim() || 'this picture';
              return el(
                'div',
                { class: 'card-edit-shot', 'data-hash': shot.hash, 'data-shot': String(i) },
                picture(project, shot.hash, shot.alt),
                el('button', { type: 'button', class: 'card-shot-remove', 'aria-label': `Remove ${name} from the gallery` }, '×'),
                field('input', shot.caption ?? '', { class: 'card-edit-caption', placeholder: 'Caption', 'aria-label': 'Caption' }),
                field('input', shot.alt, { class: 'card-edit-alt', placeholder: 'Describe this picture', 'aria-label': 'Description' }),
              );
            }),
            el('button', { type: 'button', class: 'card-gallery-add', 'aria-label': 'Add pictures to this gallery' }, '+'),
          ),
        );
        break;
    }
    box.append(menu);
    form.append(box);
  });
  form.append(el('button', { type: 'button', class: 'card-add-block', 'aria-haspopup': 'menu' }, 'Add a block ▾'));
  return form;
}

const valueOf = (node: Element | null) => (node as HTMLInputElement | null)?.value ?? '';

/** The card as its editing form holds it now. */
export function readCard(form: HTMLElement): Pick<Card, 'title' | 'blocks'> {
  const blocks: Block[] = [];
  for (const box of form.querySelectorAll<HTMLElement>('.card-edit-block')) {
    const label = valueOf(box.querySelector('.card-edit-label')).trim();
    switch (box.dataset.kind) {
      case 'text':
        blocks.push({ kind: 'text', text: valueOf(box.querySelector('.card-edit-text')).replace(/\n+$/, '') });
        break;
      case 'list': {
        const items = [...box.querySelectorAll('.card-edit-item')].map((n) => valueOf(n).trim()).filter(Boolean).map(itemOf);
        blocks.push({ kind: 'list', ...(label ? { label } : {}), ordered: box.dataset.ordered === 'true', items });
        break;
      }
      case 'image':
        blocks.push({ kind: 'image', hash: box.dataset.hash!, alt: valueOf(box.querySelector('.card-edit-alt')).trim() });
        break;
      case 'gallery':
        blocks.push({
          kind: 'gallery',
          ...(label ? { label } : {}),
          shots: [...box.querySelectorAll<HTMLElement>('.card-edit-shot')].map((shot) => {
            const caption = valueOf(shot.querySelector('.card-edit-caption')).trim();
            return { hash: shot.dataset.hash!, ...(caption ? { caption } : {}), alt: valueOf(shot.querySelector('.card-edit-alt')).trim() };
          }),
        });
        break;
    }
  }
  return { title: valueOf(form.querySelector('.card-edit-title')).trim(), blocks };
}

/** The stored form of a card for comparing: absent optional members and nulls alike. */
export function sameContent(a: Pick<Card, 'title' | 'blocks'>, b: Pick<Card, 'title' | 'blocks'>): boolean {
  const norm = (c: Pick<Card, 'title' | 'blocks'>) =>
    JSON.stringify([c.title, c.blocks], (_k, v: unknown) => (v === null ? undefined : v));
  return norm(a) === norm(b);
}
