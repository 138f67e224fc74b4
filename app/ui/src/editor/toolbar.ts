// The selection toolbar ("Format selection"): floats centred above a non-empty selection, or
// below it when there is no room, kept 8 px inside the window. Its buttons never take the
// selection or the focus from the editor.
import { setBlockType, toggleMark } from 'prosemirror-commands';
import type { MarkType } from 'prosemirror-model';
import { Plugin, type Command, type EditorState } from 'prosemirror-state';
import type { EditorView } from 'prosemirror-view';
import { showContextMenu } from '../contextmenu';
import { el } from '../dom';
import { editorMenuHooks } from '../editormenu';
import { alignmentButton, alignmentMenu } from '../looks';
import { icon } from '../icons';
import { platformKeys } from '../keys';
import { headingLevelAt, listItemAt } from './editor';
import { selectedBlocks, toggleList } from './lists';
import { insertFootnote } from './notes';
import { schema } from './schema';

export const TOOLBAR_GAP = 6;
export const TOOLBAR_MARGIN = 8;

/** Where the toolbar goes for a selection box: centred above, else below; kept inside the window. */
export function placeToolbar(
  selection: { top: number; bottom: number; left: number; right: number },
  size: { width: number; height: number },
  room: { width: number; height: number },
): { left: number; top: number; below: boolean } {
  const centre = (selection.left + selection.right) / 2;
  const maxLeft = room.width - TOOLBAR_MARGIN - size.width;
  const left = Math.max(TOOLBAR_MARGIN, Math.min(centre - size.width / 2, maxLeft));
  const above = selection.top - TOOLBAR_GAP - size.height;
  if (above >= TOOLBAR_MARGIN) return { left, top: above, below: false };
  const below = Math.min(selection.bottom + TOOLBAR_GAP, room.height - TOOLBAR_MARGIN - size.height);
  return { left, top: Math.max(TOOLBAR_MARGIN, below), below: true };
}

function markActive(state: EditorState, type: MarkType): boolean {
  const { from, to, empty } = state.selection;
  if (empty) return !!type.isInSet(state.storedMarks ?? state.selection.$from.marks());
  return state.doc.rangeHasMark(from, to, type);
}

function listActive(state: EditorState, ordered: boolean): boolean {
  const paragraphs = selectedBlocks(state).filter((b) => b.node.type === schema.nodes.paragraph);
  return paragraphs.length > 0 && paragraphs.every((b) => (b.node.attrs.item as { ordered: boolean } | null)?.ordered === ordered);
}

/** Whether a view that covers the writing screen is shown (comparison, verification, boards). */
function covered(): boolean {
  return ['diff', 'verify', 'board'].some((id) => document.getElementById(id)?.hidden === false);
}

interface Button {
  label: string;
  icon: string;
  pressed?: (state: EditorState) => boolean;
  run: (view: EditorView, button: HTMLElement) => void;
}

const command = (cmd: Command) => (view: EditorView) => {
  cmd(view.state, view.dispatch, view);
};

function headingMenu(view: EditorView, button: HTMLElement): void {
  const level = headingLevelAt(view.state);
  const body = level === 0 && !listItemAt(view.state);
  const run = (cmd: Command) => () => {
    cmd(view.state, view.dispatch, view);
    view.focus();
  };
  const box = button.getBoundingClientRect();
  showContextMenu(box.left, box.bottom + 4, [
    ...[1, 2, 3, 4, 5, 6].map((n) => ({
      label: `Heading ${n}  ⌘⌥${n}`,
      disabled: level === n ? `Already heading ${n}` : undefined,
      action: run(setBlockType(schema.nodes.heading!, { level: n })),
    })),
    {
      label: 'Body text  ⌘⌥0',
      disabled: body ? 'Already body text' : undefined,
      action: run(setBlockType(schema.nodes.paragraph!, { item: null })),
    },
  ]);
}

const BUTTONS: Button[] = [
  { label: 'Bold  ⌘B', icon: 'bold', pressed: (s) => markActive(s, schema.marks.strong!), run: command(toggleMark(schema.marks.strong!)) },
  { label: 'Italic  ⌘I', icon: 'italic', pressed: (s) => markActive(s, schema.marks.em!), run: command(toggleMark(schema.marks.em!)) },
  {
    label: 'Strikethrough  ⌘⇧X',
    icon: 'strikethrough',
    pressed: (s) => markActive(s, schema.marks.strike!),
    run: command(toggleMark(schema.marks.strike!)),
  },
  { label: 'Underline  ⌘U', icon: 'underline', pressed: (s) => markActive(s, schema.marks.under!), run: command(toggleMark(schema.marks.under!)) },
  { label: 'heading', icon: 'heading-one', pressed: (s) => headingLevelAt(s) > 0, run: headingMenu },
  { label: 'Bullet list  ⌘⇧8', icon: 'bullet-list', pressed: (s) => listActive(s, false), run: command(toggleList(false)) },
  { label: 'Numbered list  ⌘⇧7', icon: 'numbered-list', pressed: (s) => listActive(s, true), run: command(toggleList(true)) },
  { label: 'alignment', icon: 'align-left', pressed: (s) => alignmentButton(s).pressed, run: alignmentMenu },
  { label: 'Make a footnote of the selection  ⌘⌥N', icon: 'footnote', run: command(insertFootnote) },
  { label: 'Comment', icon: 'comment', run: (view) => editorMenuHooks.comment?.(view) },
];

/** The floating toolbar of one editor. */
export function selectionToolbar(): Plugin {
  return new Plugin({
    view(view) {
      const bar = el('div', { class: 'seltool', role: 'toolbar', 'aria-label': 'Format selection', hidden: true });
      const buttons = BUTTONS.map((spec) => {
        const label = spec.label === 'heading' ? 'Make a heading' : spec.label === 'alignment' ? 'Alignment' : platformKeys(spec.label);
        const button = el('button', { type: 'button', tabindex: '-1', title: label, 'aria-label': label }, icon(spec.icon, 16));
        button.addEventListener('click', () => {
          spec.run(view, button);
          place();
        });
        bar.append(button);
        return { spec, button };
      });
      // A press on the toolbar keeps the focus, and so the selection, in the editor.
      bar.addEventListener('mousedown', (event) => event.preventDefault());
      document.body.append(bar);
      let dismissed = false;

      const hide = () => {
        bar.hidden = true;
      };
      const place = () => {
        const { state } = view;
        if (dismissed || state.selection.empty || covered() || view.isDestroyed || !view.dom.isConnected) return hide();
        const focusInside = view.hasFocus() || bar.contains(document.activeElement) || document.querySelector('.ctxmenu');
        if (!focusInside) return hide();
        const level = headingLevelAt(state);
        for (const { spec, button } of buttons) {
          if (spec.pressed) button.setAttribute('aria-pressed', String(spec.pressed(state)));
          if (spec.label === 'heading') {
            const label = level ? `Heading ${level} — change level` : 'Make a heading';
            button.setAttribute('aria-label', label);
            button.title = label;
          }
          if (spec.label === 'alignment') {
            const shown = alignmentButton(state);
            button.setAttribute('aria-label', shown.label);
            button.title = shown.title;
            button.replaceChildren(icon(shown.icon, 16)!);
          }
        }
        const start = view.coordsAtPos(state.selection.from, 1);
        const end = view.coordsAtPos(state.selection.to, -1);
        const oneLine = Math.abs(start.top - end.top) < 2;
        const editorBox = view.dom.getBoundingClientRect();
        const box = {
          top: Math.min(start.top, end.top),
          bottom: Math.max(start.bottom, end.bottom),
          left: oneLine ? Math.min(start.left, end.left) : editorBox.left,
          right: oneLine ? Math.max(start.right, end.right) : editorBox.right,
        };
        bar.hidden = false;
        const size = bar.getBoundingClientRect();
        const at = placeToolbar(box, size, { width: window.innerWidth, height: window.innerHeight });
        bar.style.left = `${at.left}px`;
        bar.style.top = `${at.top}px`;
        bar.classList.toggle('below', at.below);
      };
      const outside = (target: EventTarget | null) =>
        target instanceof globalThis.Node && !view.dom.contains(target) && !bar.contains(target) && !(target instanceof Element && target.closest('.ctxmenu'));
      const onPress = (event: Event) => {
        if (outside(event.target)) {
          dismissed = true;
          hide();
        }
      };
      const onKey = (event: KeyboardEvent) => {
        if (event.key === 'Escape' && !bar.hidden) {
          dismissed = true;
          hide();
        }
      };
      const onScroll = () => {
        if (!bar.hidden) place();
      };
      document.addEventListener('pointerdown', onPress, true);
      document.addEventListener('focusin', onPress, true);
      document.addEventListener('keydown', onKey, true);
      document.addEventListener('scroll', onScroll, true);
      window.addEventListener('resize', onScroll);
      return {
        update(view, before) {
          if (!view.state.selection.eq(before.selection)) dismissed = false;
          place();
        },
        destroy() {
          document.removeEventListener('pointerdown', onPress, true);
          document.removeEventListener('focusin', onPress, true);
          document.removeEventListener('keydown', onKey, true);
          document.removeEventListener('scroll', onScroll, true);
          window.removeEventListener('resize', onScroll);
          bar.remove();
        },
      };
    },
  });
}
