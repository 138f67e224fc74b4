// The editor's general context menu, with the reason each item cannot be used where it is off.
// Items whose screens live elsewhere (find, notes, citations, images, comments, front matter)
// reach them through `editorMenuHooks`; an unset hook does nothing.
import { setBlockType, toggleMark } from 'prosemirror-commands';
import { TextSelection, type Command, type EditorState } from 'prosemirror-state';
import type { EditorView } from 'prosemirror-view';
import { addContextMenus, markKeyboardMenu, showContextMenu, type MenuEntry } from './contextmenu';
import { caretParagraph, headingLevelAt } from './editor/editor';
import { insertPageBreak } from './editor/keys';
import { toggleList } from './editor/lists';
import { schema } from './editor/schema';
import { runMenu } from './menu';

export const editorMenuHooks: {
  footnote?: (view: EditorView) => void;
  citation?: (view: EditorView) => void;
  image?: (view: EditorView) => void;
  comment?: (view: EditorView) => void;
  /** Whether the caret's paragraph is front matter; unset while the looks are not built. */
  isFrontMatter?: (block: number) => boolean;
  toggleFrontMatter?: (block: number) => void;
  /** The manual project save ("Checkpoint now"). */
  checkpointNow?: () => void;
} = {};

/** The kind of place the selection is in. */
function place(state: EditorState): { block: string; inNote: boolean; oneBlock: boolean } {
  const { $from, $to } = state.selection;
  const block = state.doc.child(caretParagraph(state)).type.name;
  let inNote = false;
  for (let d = $from.depth; d > 0; d--) if ($from.node(d).type.name === 'footnote') inNote = true;
  const oneBlock = $from.depth >= 1 && $to.depth >= 1 && $from.before(1) === $to.before(1);
  return { block, inNote, oneBlock };
}

/** The editor menu's entries for the editor's present state. */
export function editorMenu(view: EditorView): MenuEntry[] {
  const state = view.state;
  const selected = !state.selection.empty;
  const { block, inNote, oneBlock } = place(state);
  const level = headingLevelAt(state);
  const textual = block === 'paragraph' || block === 'heading';
  const caretBlock = state.doc.child(caretParagraph(state));
  const isItem = block === 'paragraph' && caretBlock.attrs.item != null;
  const run = (command: Command) => () => {
    command(view.state, view.dispatch);
    view.focus();
  };
  const clipboard = (command: 'cut' | 'copy') => () => {
    view.focus();
    document.execCommand(command);
  };
  // The window's web view pastes for the page (clipboard access is granted to its own pages); a
  // browser refuses that and reads the clipboard's text instead.
  const paste = async () => {
    view.focus();
    if (document.execCommand('paste')) return;
    const text = await navigator.clipboard.readText().catch(() => '');
    if (!text) return;
    view.dispatch(view.state.tr.insertText(text).scrollIntoView());
    view.focus();
  };
  const listOff =
    block === 'heading'
      ? 'A heading is not a list item — make it body text first'
      : block !== 'paragraph'
        ? 'Only body text can become a list item'
        : undefined;
  const noteOff = selected
    ? oneBlock && textual && !inNote
      ? undefined
      : 'A note belongs to one paragraph — select inside a single one'
    : textual && !inNote
      ? undefined
      : 'A note can only go in body text or a heading';
  const index = caretParagraph(state);
  const front = editorMenuHooks.isFrontMatter?.(index) ?? false;
  const hook = (name: 'footnote' | 'citation' | 'image' | 'comment') => () => editorMenuHooks[name]?.(view);
  return [
    { label: 'Cut', icon: 'cut', disabled: selected ? undefined : 'Nothing selected', action: clipboard('cut') },
    { label: 'Copy', icon: 'copy', disabled: selected ? undefined : 'Nothing selected', action: clipboard('copy') },
    { label: 'Paste', icon: 'paste', action: paste },
    'separator',
    { label: 'Find…  ⌘F', icon: 'find', action: () => runMenu('find') },
    { label: 'Find and replace…  ⌘⌥F', icon: 'compare', action: () => runMenu('replace') },
    'separator',
    ...[1, 2, 3].map((n) => ({
      label: `Heading ${n}  ⌘⌥${n}`,
      icon: ['heading-one', 'heading-two', 'heading-three'][n - 1],
      disabled: level === n ? `Already heading ${n}` : undefined,
      action: run(setBlockType(schema.nodes.heading!, { level: n })),
    })),
    {
      label: 'Body text  ⌘⌥0',
      icon: 'paragraph',
      disabled: block === 'paragraph' && !isItem ? 'Already body text' : undefined,
      action: run(setBlockType(schema.nodes.paragraph!, { item: null })),
    },
    { label: 'Bullet list  ⌘⇧8', icon: 'bullet-list', disabled: listOff, action: run(toggleList(false)) },
    { label: 'Numbered list  ⌘⇧7', icon: 'numbered-list', disabled: listOff, action: run(toggleList(true)) },
    'separator',
    { label: 'Bold  ⌘B', icon: 'bold', action: run(toggleMark(schema.marks.strong!)) },
    { label: 'Italic  ⌘I', icon: 'italic', action: run(toggleMark(schema.marks.em!)) },
    { label: 'Strikethrough  ⌘⇧X', icon: 'strikethrough', action: run(toggleMark(schema.marks.strike!)) },
    { label: 'Underline  ⌘U', icon: 'underline', action: run(toggleMark(schema.marks.under!)) },
    'separator',
    {
      label: selected ? 'Make a footnote of the selection  ⌘⌥N' : 'Insert footnote  ⌘⌥N',
      icon: 'footnote',
      disabled: noteOff,
      action: hook('footnote'),
    },
    {
      label: front ? 'Not front matter' : 'Mark as front matter',
      icon: 'paragraph',
      action: () => editorMenuHooks.toggleFrontMatter?.(index),
    },
    {
      label: 'Insert citation…  ⌘⌥C',
      icon: 'library',
      disabled: textual || inNote ? undefined : 'A citation goes in body text, a heading or a note',
      action: hook('citation'),
    },
    { label: 'Insert image…', icon: 'image', action: hook('image') },
    { label: 'Insert page break  ⌘⏎', icon: 'page-break', action: run(insertPageBreak) },
    'separator',
    { label: selected ? 'Comment on the selection…' : 'Comment on this paragraph…', icon: 'comment', action: hook('comment') },
    { label: 'Checkpoint now', icon: 'checkpoint', action: () => editorMenuHooks.checkpointNow?.() },
  ];
}

/** Opens the editor menu at the caret: its left edge, below its line (the context-menu key, Shift+F10). */
export function openEditorMenuAtCaret(view: EditorView): void {
  const at = view.coordsAtPos(view.state.selection.head);
  markKeyboardMenu();
  showContextMenu(at.left, at.bottom, editorMenu(view));
}

/** Right-clicks in the editor open its menu; the caret first moves to the pressed point unless it is inside a selection. */
export function installEditorMenu(view: () => EditorView | undefined): void {
  addContextMenus((target, event) => {
    const current = view();
    if (!current || !target.closest('#editor')) return null;
    const hit = current.posAtCoords({ left: event.clientX, top: event.clientY });
    const { from, to, empty } = current.state.selection;
    if (hit && (empty || hit.pos < from || hit.pos > to)) {
      current.dispatch(current.state.tr.setSelection(TextSelection.near(current.state.doc.resolve(hit.pos))));
    }
    return editorMenu(current);
  });
}
