// The import screen, first import: so far the blank start. Bringing documents in is its own
// piece of work that fills this screen.
import { el } from './dom';

export interface ImportOptions {
  /** First import only: start the project with an empty manuscript. */
  blankStart?: () => void;
}

/** Renders the import screen into the container. */
export function showImport(container: HTMLElement, options: ImportOptions): void {
  container.replaceChildren(
    el(
      'section',
      { class: 'import' },
      el('p', { class: 'label' }, 'Import'),
      el('h1', {}, 'Bring existing work in'),
      el(
        'p',
        { class: 'lede' },
        'Drop the documents you have already written. Nothing is written until you press Import, and everything below is a guess you should correct.',
      ),
      options.blankStart
        ? el(
            'div',
            { class: 'blank-start' },
            el('button', { type: 'button', class: 'primary', onclick: options.blankStart }, 'Start with a blank page'),
            el('p', { class: 'hint' }, 'Nothing to bring in yet. You can add files any time afterwards.'),
          )
        : null,
    ),
  );
}
