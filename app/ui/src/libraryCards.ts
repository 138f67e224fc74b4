// The library's project cards: the part every card shares, and the three kinds of card.
import { el } from './dom';
import type { ProjectCheck, ProjectSummary } from './projectTypes';
import { lastPart } from './route';
import { sinceText } from './since';

const count = (n: number) => n.toLocaleString();
const counted = (n: number, one: string) => `${count(n)} ${one}${n === 1 ? '' : 's'}`;

/** The card's line of facts. */
export function factsOf(project: ProjectSummary): string {
  const states = project.checkpoints ?? 0;
  if (states === 0) return 'empty — nothing imported yet';
  const cuts = project.cuts ?? 0;
  return [
    `${count(project.words ?? 0)} words`,
    cuts > 0 ? counted(cuts, 'draft') : null,
    counted(states, 'saved state'),
  ]
    .filter(Boolean)
    .join(' · ');
}

export interface CardActions {
  open(project: ProjectSummary): void;
  rename(project: ProjectSummary): void;
  archive(project: ProjectSummary, archived: boolean): void;
  remove(project: ProjectSummary): void;
  forget(path: string): void;
}

function shared(project: ProjectSummary, actions: CardActions, ...extra: (Node | null)[]): HTMLElement {
  const time = sinceText(project.updated_ms || project.created_ms);
  const opener = el(
    'button',
    { type: 'button', class: 'card-open', onclick: () => actions.open(project) },
    el('span', { class: 'card-name' }, project.name),
    el('span', { class: 'card-facts' }, factsOf(project)),
    project.error ? el('span', { class: 'card-error' }, `cannot be read: ${project.error}`) : null,
    el('span', { class: 'card-time' }, time),
  );
  return el('li', { class: project.error ? 'card broken' : 'card' }, opener, ...extra);
}

const small = (label: string, aria: string, onClick: () => void, extra: Record<string, string> = {}) =>
  el('button', { type: 'button', class: 'card-act', 'aria-label': aria, onclick: onClick, ...extra }, label);

const acts = (...buttons: HTMLElement[]) => el('div', { class: 'card-acts' }, ...buttons);

export function activeCard(project: ProjectSummary, actions: CardActions): HTMLElement {
  const { name } = project;
  return shared(
    project,
    actions,
    acts(
      small('✎', `Rename ${name}`, () => actions.rename(project), { title: 'Rename' }),
      small('Archive', `Archive ${name}`, () => actions.archive(project, true)),
    ),
  );
}

export function archivedCard(project: ProjectSummary, actions: CardActions): HTMLElement {
  const { name } = project;
  return shared(
    project,
    actions,
    acts(
      small('Restore', `Restore ${name} to the library`, () => actions.archive(project, false)),
      small('Delete…', `Delete ${name} from disk`, () => actions.remove(project), { class: 'card-act danger' }),
    ),
  );
}

/** A card for a project opened from elsewhere, or for a path where none is any more. */
export function recentCard(path: string, check: ProjectCheck, actions: CardActions): HTMLElement {
  const where = el('span', { class: 'card-path', title: path }, path);
  if (check.is_project && check.info) {
    const info = check.info;
    return shared(
      info,
      actions,
      where,
      acts(small('Forget', `Forget ${info.name}`, () => actions.forget(path))),
    );
  }
  const name = lastPart(path);
  return el(
    'li',
    { class: 'card missing' },
    el(
      'div',
      { class: 'card-open' },
      el('span', { class: 'card-name' }, name),
      el(
        'span',
        { class: 'card-facts' },
        check.exists ? 'missing — no project at this path any more' : 'missing — nothing at this path any more',
      ),
    ),
    where,
    acts(small('Forget', `Forget ${name}`, () => actions.forget(path))),
  );
}
