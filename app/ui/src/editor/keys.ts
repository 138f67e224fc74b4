// The editor's key bindings and its one typing rule (two hyphens make a dash).
import { baseKeymap, chainCommands, exitCode, setBlockType, toggleMark } from 'prosemirror-commands';
import { redo, undo } from 'prosemirror-history';
import { keymap } from 'prosemirror-keymap';
import { Plugin, PluginKey, TextSelection, type Command } from 'prosemirror-state';
import { indentItems, listEnter, outdentItems, toggleList } from './lists';
import { deleteNoteAtStart, insertFootnote } from './notes';
import { schema } from './schema';

const insertLineBreak: Command = (state, dispatch) => {
  dispatch?.(state.tr.replaceSelectionWith(schema.nodes.hard_break!.create()).scrollIntoView());
  return true;
};

/** A page break in place of the selection; the caret goes to the start of the text after it. */
export const insertPageBreak: Command = (state, dispatch) => {
  if (!dispatch) return true;
  const tr = state.tr.deleteSelection();
  const $pos = tr.selection.$from;
  const pageBreak = schema.nodes.page_break!.create();
  if ($pos.depth !== 1) {
    dispatch(tr.replaceSelectionWith(pageBreak).scrollIntoView());
    return true;
  }
  if ($pos.parentOffset === 0 && $pos.parent.content.size > 0) {
    tr.insert($pos.before(1), pageBreak);
  } else {
    // At the end the text after the break is a fresh body paragraph; in the middle the block splits.
    const atEnd = $pos.parentOffset === $pos.parent.content.size;
    tr.split($pos.pos, 1, atEnd ? [{ type: schema.nodes.paragraph! }] : undefined);
    tr.insert($pos.pos + 1, pageBreak);
  }
  const after = tr.mapping.map($pos.pos, 1);
  tr.setSelection(TextSelection.near(tr.doc.resolve(after)));
  dispatch(tr.scrollIntoView());
  return true;
};

const consume: Command = () => true;

/**
 * Ctrl+Home and Ctrl+End done here: blocks off screen skip layout, and the browser's own move then
 * stops at the start of the last laid-out block instead of the end of the text.
 */
function toEdge(end: boolean, extend: boolean): Command {
  return (state, dispatch) => {
    const edge = end ? TextSelection.atEnd(state.doc) : TextSelection.atStart(state.doc);
    const selection = extend ? TextSelection.between(state.selection.$anchor, edge.$head) : edge;
    dispatch?.(state.tr.setSelection(selection).scrollIntoView());
    return true;
  };
}

/** The page's own bindings; the toolkit's defaults come after them. */
export function editorKeys(): Plugin {
  const bindings: Record<string, Command> = {
    'Mod-z': undo,
    'Mod-Shift-z': redo,
    'Mod-y': redo,
    'Mod-i': toggleMark(schema.marks.em!),
    'Mod-b': toggleMark(schema.marks.strong!),
    'Mod-u': toggleMark(schema.marks.under!),
    'Mod-Shift-x': toggleMark(schema.marks.strike!),
    'Mod-Alt-0': setBlockType(schema.nodes.paragraph!, { item: null }),
    'Mod-Shift-8': toggleList(false),
    'Mod-Shift-7': toggleList(true),
    Tab: indentItems,
    'Shift-Tab': outdentItems,
    Enter: listEnter,
    'Shift-Enter': chainCommands(exitCode, insertLineBreak),
    'Mod-Enter': insertPageBreak,
    'Mod-Alt-n': insertFootnote,
    Backspace: deleteNoteAtStart,
    // The screen opens project search on this key; the editor must not take it as anything else.
    'Mod-Shift-f': consume,
    'Mod-Home': toEdge(false, false),
    'Mod-End': toEdge(true, false),
    'Mod-Shift-Home': toEdge(false, true),
    'Mod-Shift-End': toEdge(true, true),
  };
  for (let level = 1; level <= 6; level++) {
    bindings[`Mod-Alt-${level}`] = setBlockType(schema.nodes.heading!, { level });
  }
  return keymap(bindings);
}

export const defaultKeys = () => keymap(baseKeymap);

interface DashMemory {
  /** The position just after the new dash. */
  at: number;
  /** What was typed, to put back on Backspace. */
  typed: string;
}

const dashKey = new PluginKey<DashMemory | null>('dash');

/**
 * "-" after "-" makes "–", "-" after "–" makes "—". A Backspace right after, before anything else
 * changes or the caret moves, puts back exactly what was typed.
 */
export function dashRule(): Plugin<DashMemory | null> {
  return new Plugin<DashMemory | null>({
    key: dashKey,
    state: {
      init: () => null,
      apply: (tr, memory) => {
        const meta = tr.getMeta(dashKey) as DashMemory | null | undefined;
        if (meta !== undefined) return meta;
        return tr.docChanged || tr.selectionSet ? null : memory;
      },
    },
    props: {
      handleTextInput(view, from, to, text) {
        if (text !== '-' || from !== to || from < 1) return false;
        const $from = view.state.doc.resolve(from);
        if ($from.parentOffset < 1) return false;
        const before = view.state.doc.textBetween(from - 1, from);
        const dash = before === '-' ? '–' : before === '–' ? '—' : null;
        if (!dash) return false;
        const marks = view.state.storedMarks ?? $from.marks();
        const tr = view.state.tr.replaceWith(from - 1, from, schema.text(dash, marks));
        tr.setSelection(TextSelection.create(tr.doc, from));
        tr.setMeta(dashKey, { at: from, typed: before + '-' });
        view.dispatch(tr);
        return true;
      },
      handleKeyDown(view, event) {
        if (event.key !== 'Backspace' || event.ctrlKey || event.metaKey || event.altKey) return false;
        const memory = dashKey.getState(view.state);
        const { selection } = view.state;
        if (!memory || !selection.empty || selection.head !== memory.at) return false;
        const marks = view.state.doc.resolve(memory.at).marks();
        const tr = view.state.tr.replaceWith(memory.at - 1, memory.at, schema.text(memory.typed, marks));
        tr.setSelection(TextSelection.create(tr.doc, memory.at + 1));
        tr.setMeta(dashKey, null);
        view.dispatch(tr);
        event.preventDefault();
        return true;
      },
    },
  });
}
