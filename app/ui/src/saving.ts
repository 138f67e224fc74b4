// The save layers of an open project. The page owns the unsaved writing and hands it to the core
// in layers: unsaved records in memory (150 ms after an edit), the working copy (1.5 s, with a
// local-storage copy when the core refuses it), the automatic project save (20 s), and the
// author's own Checkpoint and Cut draft.
import { coreApi } from './core';
import { presentationForSave } from './looks';
import { askConfirm, askText, dialogOpen, tellMessage } from './dialogs';
import type { ParaInput } from './editor/records';
import { textToRecords } from './editor/records';
import { errorText, reportError } from './errors';
import { showNote } from './frame';
import { sameRecords } from './recordsEqual';
import { readStoredJson, writeStored } from './storage';
import type { StateRow } from './writing';

export const WORKING_DELAY_MS = 1_500;
export const AUTOSAVE_DELAY_MS = 20_000;

export interface SavedTab {
  name: string;
  kind: string;
  /** The canonical text last saved. */
  saved: string;
  baseline: ParaInput[];
  unsaved?: ParaInput[];
}

export interface WorkingCopy {
  head: string | null;
  saved_ms: number;
  tabs: { name: string; kind: string; paragraphs: ParaInput[] }[];
}

const localKey = (project: string) => `kestle.working:${project}`;

/** The note of a project save: the tabs edited since the last one. */
export function saveNote(edited: readonly string[], openTab: string, automatic: boolean): string {
  const names =
    edited.length === 0
      ? openTab
      : edited.length <= 3
        ? edited.join(', ')
        : `${edited.slice(0, 2).join(', ')} and ${edited.length - 2} more`;
  return (automatic ? 'working save · ' : 'edit ') + names;
}

export class SaveLayers {
  head: StateRow;
  tabs: SavedTab[];
  private edited: string[] = [];
  private workingTimer: ReturnType<typeof setTimeout> | undefined;
  private autoTimer: ReturnType<typeof setTimeout> | undefined;
  /** Called whenever the dirty flag or the head state may have changed. */
  onState: () => void = () => {};
  /** Called after every new saved state or chain entry made here: the history reads the log again. */
  onHistory: () => void = () => {};

  constructor(
    readonly project: string,
    head: StateRow,
    tabs: { name: string; kind: string; text: string }[],
    /** The open tab's name and its editor's records, its pending change sent first. */
    private readonly openTab: () => { name: string; records: ParaInput[] } | undefined,
  ) {
    this.head = head;
    this.tabs = tabs.map((t) => ({ name: t.name, kind: t.kind, saved: t.text, baseline: textToRecords(t.text) }));
  }

  tab(name: string): SavedTab | undefined {
    return this.tabs.find((t) => t.name === name);
  }

  role(name: string): string {
    return this.head.tabs.find((t) => t.name === name)?.role ?? 'material';
  }

  get dirty(): boolean {
    return this.tabs.some((t) => t.unsaved);
  }

  /** Keeps a tab's records as unsaved unless they equal its baseline (the author leaves the tab). */
  keep(name: string, records: ParaInput[]): void {
    const tab = this.tab(name);
    if (!tab) return;
    tab.unsaved = sameRecords(records, tab.baseline) ? undefined : records;
    this.onState();
  }

  /**
   * A new head state made by a tab command, with the tabs restored from it: the kind comes from the
   * head (else the tab's earlier kind), the baseline from the restored text; unsaved records stay
   * with their tab's name, unless the new baseline already holds them.
   */
  adopt(head: StateRow, restored: readonly { name: string; text: string }[]): void {
    const before = new Map(this.tabs.map((t) => [t.name, t]));
    const kinds = new Map(head.tabs.map((t) => [t.name, t.kind]));
    this.head = head;
    this.tabs = restored.map((r) => {
      const old = before.get(r.name);
      const tab: SavedTab = {
        name: r.name,
        kind: kinds.get(r.name) ?? old?.kind ?? 'unsure',
        saved: r.text,
        baseline: textToRecords(r.text),
      };
      if (old?.unsaved && !sameRecords(old.unsaved, tab.baseline)) tab.unsaved = old.unsaved;
      return tab;
    });
    this.edited = this.edited.filter((name) => this.tab(name));
    this.onState();
  }

  /** A tab renamed by the core: its unsaved records and its place among the edited follow the name. */
  renamed(from: string, to: string): void {
    const tab = this.tab(from);
    if (tab) tab.name = to;
    this.edited = this.edited.map((name) => (name === from ? to : name));
  }

  /** A removed tab's unsaved records go with it. */
  forget(name: string): void {
    const tab = this.tab(name);
    if (tab) tab.unsaved = undefined;
    this.edited = this.edited.filter((n) => n !== name);
    this.onState();
  }

  /** The open tab's new records: kept as unsaved unless they equal the baseline; the timers restart. */
  changed(name: string, records: ParaInput[]): void {
    const tab = this.tab(name);
    if (!tab) return;
    tab.unsaved = sameRecords(records, tab.baseline) ? undefined : records;
    if (!this.edited.includes(name)) this.edited.push(name);
    this.restartTimers();
    this.onState();
  }

  private restartTimers(): void {
    clearTimeout(this.workingTimer);
    clearTimeout(this.autoTimer);
    this.workingTimer = setTimeout(() => void this.saveWorking().catch(reportError), WORKING_DELAY_MS);
    this.autoTimer = setTimeout(() => this.autoSave(), AUTOSAVE_DELAY_MS);
  }

  private autoSave(): void {
    if (dialogOpen()) {
      this.autoTimer = setTimeout(() => this.autoSave(), AUTOSAVE_DELAY_MS);
      return;
    }
    if (this.dirty) void this.projectSave(true).catch(reportError);
  }

  /** Brings the open editor's pending change in. */
  private stash(): void {
    const open = this.openTab();
    if (open) {
      const tab = this.tab(open.name);
      if (tab) tab.unsaved = sameRecords(open.records, tab.baseline) ? undefined : open.records;
    }
  }

  workingCopy(): WorkingCopy | null {
    const tabs = this.tabs.filter((t) => t.unsaved).map((t) => ({ name: t.name, kind: t.kind, paragraphs: t.unsaved! }));
    return tabs.length ? { head: this.head.id ?? null, saved_ms: Date.now(), tabs } : null;
  }

  /** Sends the working copy; when the core refuses it, keeps it in local storage. False when neither held it. */
  async saveWorking(): Promise<boolean> {
    this.stash();
    const copy = this.workingCopy();
    if (!copy) return true;
    try {
      await coreApi.saveWorking(this.project, copy);
      return true;
    } catch (e) {
      if (writeStored(localKey(this.project), JSON.stringify(copy))) return true;
      reportError(e);
      return false;
    }
  }

  /** A project save of every tab; throws the author's text when it fails. */
  async projectSave(automatic: boolean): Promise<void> {
    const t = Date.now();
    this.stash();
    const open = this.openTab();
    const snapshot = new Map(this.tabs.map((tab) => [tab.name, tab.unsaved]));
    const edited = [...this.edited];
    const sent = this.tabs.map((tab) => ({
      name: tab.name,
      kind: tab.kind,
      paragraphs: tab.unsaved ?? tab.baseline,
    }));
    let head: StateRow;
    try {
      head = (await coreApi.checkpoint(
        this.project,
        sent,
        this.head.id ?? null,
        saveNote(edited, open?.name ?? this.tabs[0]?.name ?? '', automatic),
        presentationForSave(),
      )) as StateRow;
    } catch (e) {
      const held = await this.saveWorking().catch(() => false);
      throw new Error(
        held
          ? `Could not save (${errorText(e)}). Your unsaved writing is held beside the project and will be offered back if this page closes.`
          : `Could not save (${errorText(e)}), and could not hold your unsaved writing either. Copy it out now — select all, copy — before closing or reloading.`,
      );
    }
    this.head = head;
    this.edited = this.edited.filter((name) => !edited.includes(name));
    const sentByName = new Map(sent.map((t) => [t.name, t.paragraphs]));
    for (const tab of this.tabs) {
      const paragraphs = sentByName.get(tab.name);
      // A tab edited while the request was out keeps its newer writing as unsaved.
      if (!paragraphs || !snapshot.has(tab.name) || tab.unsaved !== snapshot.get(tab.name)) continue;
      tab.baseline = paragraphs;
      tab.saved = tab.baseline.map((r) => r.text).join('\n');
      tab.unsaved = undefined;
    }
    this.onState();
    this.onHistory();
    coreApi.clearWorking(this.project, t).catch(reportError);
    const local = readStoredJson(localKey(this.project)) as WorkingCopy | undefined;
    if (local && !(local.saved_ms > t)) localStorage.removeItem(localKey(this.project));
    showNote(automatic ? 'Saved' : `Checkpoint ${head.id.slice(0, 12)} · doc_hash ${(head.doc_hash ?? '').slice(0, 12)}`);
  }

  /** Checkpoint of the open tab: a chain entry for a manuscript, a project save for material. */
  async checkpoint(): Promise<void> {
    const open = this.openTab();
    if (!open) return;
    if (this.role(open.name) !== 'manuscript') {
      try {
        if (this.dirty) await this.projectSave(true);
        showNote(`Saved · “${open.name}” is material, so it is kept with every save rather than given a chain of its own`);
      } catch (e) {
        reportError(e);
      }
      return;
    }
    await this.chainEntry(open.name, null);
  }

  /** Cut draft of the open tab. */
  async cutDraft(): Promise<void> {
    const open = this.openTab();
    if (!open) return;
    if (this.role(open.name) !== 'manuscript') {
      await tellMessage(
        `“${open.name}” is material`,
        'A draft is cut from a work. Notes and research are carried alongside one rather than versioned as one — open a manuscript to cut a draft, or treat this tab as a manuscript first.',
      );
      return;
    }
    const name = (
      await askText(
        `Cut a draft of “${open.name}”`,
        "It commits to this manuscript's text alone. The name is yours and stays out of the record.",
        'Second draft',
        'Cut draft',
      )
    )?.trim();
    if (!name) return;
    await this.chainEntry(open.name, name);
  }

  private async chainEntry(tab: string, cut: string | null): Promise<void> {
    try {
      if (this.dirty) await this.projectSave(true);
      const entry = (await coreApi.checkpointWork(this.project, tab, cut != null, cut ?? undefined)) as {
        position: number;
        text_hash: string;
      };
      const hash12 = entry.text_hash.slice(0, 12);
      showNote(
        cut != null
          ? `Cut “${cut}” — entry ${entry.position} in ${tab}'s chain, claiming ${hash12}.`
          : `Checkpointed ${tab} — entry ${entry.position}, claiming ${hash12}.`,
      );
      this.onHistory();
    } catch (e) {
      const text = errorText(e);
      if (text.includes('already the latest')) showNote(`${tab} has not changed since its last checkpoint.`);
      else await tellMessage('Could not checkpoint', text);
    }
  }

  /** A cut of the last saved state for a manuscript, from the tab list: unsaved writing is not in it. */
  async cutSaved(tab: string): Promise<void> {
    if (!this.head.id) return;
    this.openTab();
    if (
      this.dirty &&
      !(await askConfirm(
        'Cut from the last saved state?',
        'There are unsaved changes. A cut records what was saved, not what is on screen.',
        'Cut anyway',
      ))
    ) {
      return;
    }
    const name = (
      await askText(
        `Cut a draft of “${tab}”`,
        "It commits to that manuscript's text alone — editing anything else afterwards does not change what it claims.",
        'Second draft',
        'Cut draft',
      )
    )?.trim();
    if (!name) return;
    try {
      this.head = (await coreApi.cutDraft(this.project, this.head.id, name, tab)) as StateRow;
    } catch (e) {
      await tellMessage('Something went wrong', `Could not cut that draft: ${errorText(e)}`);
      return;
    }
    this.onState();
    this.onHistory();
  }

  /** Offers back unsaved writing held from an earlier visit; true when the author restored it. */
  async recover(ask: (title: string, detail: string) => Promise<boolean>): Promise<boolean> {
    let fromCore: WorkingCopy | null = null;
    try {
      fromCore = (await coreApi.working(this.project)) as WorkingCopy | null;
    } catch {
      fromCore = null;
    }
    const local = readStoredJson(localKey(this.project)) as WorkingCopy | undefined;
    const usable = (c: WorkingCopy | null | undefined): c is WorkingCopy =>
      !!c && typeof c.saved_ms === 'number' && Array.isArray(c.tabs) && c.tabs.length > 0;
    const copies = [fromCore, local].filter(usable).sort((a, b) => b.saved_ms - a.saved_ms);
    const copy = copies[0];
    if (!copy) return false;
    const differing: WorkingCopy['tabs'] = [];
    for (const tab of copy.tabs) {
      const saved = this.head.tabs.find((t) => t.name === tab.name);
      if (!saved) {
        differing.push(tab);
        continue;
      }
      try {
        const { sha256 } = (await coreApi.canonical(tab.paragraphs)) as { sha256: string };
        if (sha256 !== saved.chunk) differing.push(tab);
      } catch {
        differing.push(tab);
      }
    }
    if (!differing.length) {
      coreApi.clearWorking(this.project, copy.saved_ms).catch(reportError);
      if (local && !(local.saved_ms > copy.saved_ms)) localStorage.removeItem(localKey(this.project));
      return false;
    }
    const present = differing.filter((t) => this.tab(t.name));
    const gone = differing.filter((t) => !this.tab(t.name));
    if (!present.length) return false;
    const quoted = (list: { name: string }[]) => list.map((t) => `“${t.name}”`).join(', ');
    let detail = `Held at ${new Date(copy.saved_ms).toLocaleString()}, in ${quoted(present)}, and never saved.`;
    if (copy.head && copy.head !== this.head.id) {
      detail +=
        ' It was typed on top of an earlier save than the one now open, so restoring puts it over anything saved in those tabs since.';
    }
    if (gone.length) detail += ` Not restorable here, because the tab no longer exists: ${quoted(gone)}.`;
    detail += ' Not now keeps it, and it will be offered again.';
    if (!(await ask('Unsaved writing was recovered', detail))) return false;
    for (const t of present) this.tab(t.name)!.unsaved = t.paragraphs;
    clearTimeout(this.autoTimer);
    this.autoTimer = setTimeout(() => this.autoSave(), AUTOSAVE_DELAY_MS);
    this.onState();
    return true;
  }

  /** Before the page goes: the editor's last words in, and the working copy on its way. */
  leaving(): void {
    this.openTab();
    void this.saveWorking().catch(() => {});
  }
}
