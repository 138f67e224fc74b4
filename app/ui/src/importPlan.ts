// The import screen's plan: which surveyed files go in, in which order, under which names and
// title, and how each compares with the one above. Pure functions over the survey's reply, so the
// screen only draws what these decide.

export interface SurveyTab {
  name: string;
  words: number;
  kind: string;
  /** The tab recurs across the work's drafts outside the manuscript: notes carried along. */
  carried: boolean;
}

export interface SurveyFile {
  file: string;
  words: number;
  manuscript: string | null;
  manuscript_is_prose: boolean;
  tabs: SurveyTab[];
  images: number;
  comments: number;
}

export interface SurveyPair {
  a: string;
  b: string;
  containment: number;
  jaccard: number;
}

export interface SurveyReply {
  dir: string;
  works: { title: string; files: SurveyFile[] }[];
  singles: SurveyFile[];
  pairs: SurveyPair[];
  scanned: number;
  failed: [string, string][];
}

export interface PlanRow {
  file: SurveyFile;
  /** Where the staged copy lies: the survey's folder and the file's name. */
  path: string;
  name: string;
  asserted: string;
  /** The tab to import as the manuscript. */
  manuscript: string | null;
  include: boolean;
  /** Tabs mode: the tabs to bring in. */
  tabs: Set<string>;
}

/** A Word document by its name: ".docx" in any case, and not a lock file ("~$"). */
export function isDocxName(name: string): boolean {
  return name.toLowerCase().endsWith('.docx') && !name.startsWith('~$');
}

const versionMark = /[\s_-]*[([]?\s*(rev|revision|final|draft|copy|v)\s*\d*\s*[)\]]?$/iu;

/** A work's title from a file name: ".docx" and trailing version marks removed while text is left. */
export function titleFromFileName(name: string): string {
  let title = name.replace(/\.docx$/i, '').trim();
  for (;;) {
    const shorter = title.replace(versionMark, '').trim();
    if (shorter === title || shorter === '') return title;
    title = shorter;
  }
}

/** The name a row gets from its place among `count` rows (index from 0). */
export function defaultRowName(index: number, count: number): string {
  if (count === 1) return 'Imported draft';
  if (index === 0) return 'First draft';
  if (index === count - 1) return 'Latest draft';
  return `Draft ${index + 1}`;
}

/** Lower-case letters and digits only: how names are matched against titles and file names. */
export function reduced(text: string): string {
  return text.toLowerCase().replace(/[^\p{L}\p{N}]/gu, '');
}

/** The first manuscript whose reduced name lies inside the reduced title or a reduced file name. */
export function targetManuscript(manuscripts: string[], title: string, files: string[]): string | null {
  const haystacks = [title, ...files].map(reduced);
  for (const name of manuscripts) {
    const needle = reduced(name);
    if (needle !== '' && haystacks.some((h) => h.includes(needle))) return name;
  }
  return null;
}

export function findPair(pairs: SurveyPair[], a: string, b: string): SurveyPair | undefined {
  return pairs.find((p) => (p.a === a && p.b === b) || (p.a === b && p.b === a));
}

const percent = (fraction: number) => Math.round(fraction * 100);

/** How a row's file compares with the file of the row above it. */
export function similarityNote(pair: SurveyPair | undefined): { text: string; warn: boolean } {
  if (!pair) return { text: 'no shared text with the one above', warn: true };
  if (pair.containment > 0.8 && pair.jaccard < 0.5) {
    return { text: `${percent(pair.containment)}% of the shorter one is inside the other`, warn: false };
  }
  return {
    text: `${percent(pair.jaccard)}% shared with the one above`,
    warn: pair.jaccard < 0.1 && pair.containment < 0.45,
  };
}

function row(file: SurveyFile, dir: string, name: string): PlanRow {
  return {
    file,
    path: `${dir}/${file.file}`,
    name,
    asserted: '',
    manuscript: file.manuscript,
    include: true,
    tabs: new Set(file.tabs.filter((t) => t.words > 0).map((t) => t.name)),
  };
}

/** The rows of a plan of these files, in this order, named by position. */
export function planRows(files: SurveyFile[], dir: string): PlanRow[] {
  return files.map((f, i) => row(f, dir, defaultRowName(i, files.length)));
}

/** The plan with one more file at its end, named as the last of a longer plan; a file already in it is not added. */
export function appendRow(rows: PlanRow[], file: SurveyFile, dir: string): PlanRow[] {
  if (rows.some((r) => r.file.file === file.file)) return rows;
  return [...rows, row(file, dir, defaultRowName(rows.length, rows.length + 1))];
}

/** What the survey proposes first: the first work; else, among several unrelated files, the first alone. */
export function firstPlan(reply: SurveyReply): { title: string; files: SurveyFile[]; unrelated: boolean } {
  const work = reply.works[0];
  if (work) return { title: work.title, files: work.files, unrelated: false };
  if (reply.singles.length > 1) {
    return { title: titleFromFileName(reply.singles[0]!.file), files: [reply.singles[0]!], unrelated: true };
  }
  const first = reply.singles[0];
  return { title: first ? titleFromFileName(first.file) : '', files: reply.singles, unrelated: false };
}

/** The plan's best likeness to a file outside it, as " · {p}% shared with this plan" when it is worth saying. */
export function likenessToPlan(pairs: SurveyPair[], file: string, planned: string[]): string {
  let best: SurveyPair | undefined;
  for (const other of planned) {
    const p = findPair(pairs, file, other);
    if (p && (!best || p.containment + p.jaccard > best.containment + best.jaccard)) best = p;
  }
  if (!best || !(best.jaccard > 0.02 || best.containment > 0.2)) return '';
  return ` · ${percent(Math.max(best.jaccard, best.containment))}% shared with this plan`;
}

/** The go button may be pressed. */
export function isReady(options: {
  busy: boolean;
  rows: PlanRow[];
  mode: 'draft' | 'tabs';
  target: string | null;
  title: string;
}): boolean {
  if (options.busy || !options.rows.some((r) => r.include)) return false;
  return options.mode === 'tabs' || options.target !== null || options.title.trim() !== '';
}

/** Moves the item at `from` to `to` and gives the new order as old indices. */
export function moved(count: number, from: number, to: number): number[] {
  const order = [...Array(count).keys()];
  const [item] = order.splice(from, 1);
  order.splice(to, 0, item!);
  return order;
}
