// The one road from the page to the core: `callCore`, and `coreApi`, a named function per
// command the page sends. Replies are used as they arrive; failures are never parsed.
import type {
  Block,
  CommandFields,
  CommandName,
  DraftInput,
  Goal,
  HabitList,
  ParaInput,
  ParaRef,
  Spot,
  StagedFile,
  StatedPresentation,
  TabInput,
  Typeset,
  WorkingCopy,
} from './generated/commands';
import { isShell } from './shell';

export type Fields = Record<string, unknown>;

/** The "api" request: "cmd" first, then the fields; an undefined field is left out. */
export function request(cmd: string, fields: Fields): Fields {
  const req: Fields = { cmd };
  for (const [key, value] of Object.entries(fields)) {
    // The command name comes from the path or the caller's function, never from a field.
    if (value !== undefined && key !== 'cmd') req[key] = value;
  }
  return req;
}

let binding: Promise<typeof import('./bridge/invoke')> | undefined;

function shellBinding(): Promise<typeof import('./bridge/invoke')> {
  binding ??= import('./bridge/invoke').catch((e: unknown) => {
    binding = undefined;
    throw e;
  });
  return binding;
}

/**
 * Sends one command. Inside the shell a failure rejects with the core's text as a plain
 * string; in a browser it rejects with an Error reading "{cmd}: {status} {body}".
 */
export async function callCore<T = unknown>(cmd: string, fields: Fields = {}): Promise<T> {
  if (isShell) {
    const { invoke } = await shellBinding();
    return (await invoke('api', { req: request(cmd, fields) })) as T;
  }
  const response = await fetch(`/api/${cmd}`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(fields),
  });
  if (response.status < 200 || response.status > 299) {
    throw new Error(`${cmd}: ${response.status} ${await response.text()}`);
  }
  return (await response.json()) as T;
}

// Reply shapes belong to the screens that read them; the fields each command takes are the
// core's own, from the command list the build writes out of the core's request table.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
const call = <C extends CommandName>(cmd: C, fields: CommandFields[C]): Promise<any> =>
  callCore(cmd, fields as Fields);

type Of<C extends CommandName, F extends keyof CommandFields[C]> = NonNullable<CommandFields[C][F]>;

/** The two roles a tab can have. */
export type TabRole = 'manuscript' | 'material';

export interface ExportOptions {
  /** The id of the typeset to set the text in. */
  typeset?: string | null;
  author?: string | null;
  dryRun?: boolean;
}

export interface ParagraphPresentationOptions {
  project: string;
  tab: string;
  paraText: string;
  para: number;
  align?: Of<'setparagraphpresentation', 'align'> | null;
  /** The typeface's name. */
  face?: string | null;
  clear?: boolean;
}

export const coreApi = {
  projects: () => call('projects', {}),
  newProject: (name: string) => call('newproject', { name }),
  renameProject: (project: string, name: string) => call('renameproject', { project, name }),
  setProjectArchived: (project: string, archived: boolean) =>
    call('setprojectarchived', { project, archived }),
  deleteProject: (project: string) => call('deleteproject', { project }),
  checkProject: (path: string) => call('checkproject', { path }),
  // No author (null) is sent as the empty text, which removes it.
  setProjectAuthor: (project: string, author: string | null) =>
    call('setprojectauthor', { project, author: author ?? '' }),
  // No path (null) leaves the field out: the core starts from its own places.
  folders: (path: string | null) => call('folders', { path: path ?? undefined }),
  stage: (files: StagedFile[]) => call('stage', { files }),
  survey: (query: CommandFields['survey']) => call('survey', query),
  importWork: (project: string, work: string, drafts: DraftInput[], onto: string | null) =>
    call('importwork', { project, work, drafts, onto }),
  addTabs: (project: string, parent: string, path: string, tabs: string[]) =>
    call('addtabs', { project, parent, path, tabs }),
  startBlank: (project: string, name: string) => call('startblank', { project, name }),
  exportSelection: (
    project: string,
    tab: string,
    paragraphs: ParaInput[],
    format: string,
    out: string,
    options: ExportOptions = {},
  ) =>
    call('exportselection', {
      project,
      tab,
      paragraphs,
      format,
      out,
      typeset: options.typeset,
      author: options.author,
      dry_run: options.dryRun ?? false,
    }),
  pagesCut: (
    project: string,
    tab: string,
    paragraphs: ParaInput[],
    pages: number,
    typeset: string | null,
    // Left out when undefined, as the export screen sends it without an author.
    author?: string | null,
  ) => call('pagescut', { project, tab, paragraphs, pages, typeset, author }),
  typesets: (project: string) => call('typesets', { project }),
  saveTypeset: (project: string, typeset: Typeset) => call('savetypeset', { project, typeset }),
  deleteTypeset: (project: string, id: string) => call('deletetypeset', { project, id }),
  citationStyles: () => call('citationstyles', {}),
  fonts: () => call('fonts', {}),
  about: (): Promise<{ line: string; version: unknown }> => call('about', {}),
  bugReport: (project: string | null) => call('bugreport', { project }),
  sendReport: (report: string, reply: string) => call('sendreport', { report, reply }),
  index: (project: string) => call('index', { project }),
  log: (project: string) => call('log', { project }),
  restore: (project: string, id: string) => call('restore', { project, id }),
  checkpoint: (
    project: string,
    tabs: TabInput[],
    parent: string | null,
    note: string,
    presentation: StatedPresentation[] = [],
  ) => call('checkpoint', { project, tabs, parent, note, presentation }),
  saveWorking: (project: string, copy: WorkingCopy) => call('saveworking', { project, copy }),
  working: (project: string) => call('working', { project }),
  clearWorking: (project: string, uptoMs: number) =>
    call('clearworking', { project, upto_ms: uptoMs }),
  canonical: (paragraphs: ParaInput[]) => call('canonical', { paragraphs }),
  checkpointWork: (project: string, manuscript: string, cut = false, name?: string | null) =>
    call('checkpointwork', { project, manuscript, cut, name }),
  workChain: (project: string, manuscript: string) => call('workchain', { project, manuscript }),
  cutDraft: (project: string, id: string, name: string, manuscript: string) =>
    call('cutdraft', { project, id, name, manuscript }),
  renameCut: (project: string, id: string, name: string) => call('renamecut', { project, id, name }),
  reorderDrafts: (project: string, order: string[]) => call('reorderdrafts', { project, order }),
  renameTab: (project: string, from: string, to: string) => call('renametab', { project, from, to }),
  newTab: (project: string, name: string, kind: string, role: TabRole) =>
    call('newtab', { project, name, kind, role }),
  deleteTab: (project: string, tab: string) => call('deletetab', { project, tab }),
  reclassifyTab: (project: string, tab: string, kind: string) =>
    call('reclassifytab', { project, tab, kind }),
  setTabRole: (project: string, tab: string, role: TabRole) =>
    call('settabrole', { project, tab, role }),
  putBlob: (project: string, base64: string) => call('putblob', { project, base64 }),
  blob: (project: string, hash: string): Promise<{ base64: string; mime: string }> =>
    call('blob', { project, hash }),
  diff: (query: CommandFields['diff']) => call('diff', query),
  presentation: (project: string, tab: string, id: string | null, paragraphs: ParaInput[] | null) =>
    call('presentation', { project, tab, id, paragraphs }),
  setParagraphPresentation: (options: ParagraphPresentationOptions) =>
    call('setparagraphpresentation', {
      project: options.project,
      tab: options.tab,
      para_text: options.paraText,
      para: options.para,
      align: options.align ?? null,
      face: options.face ?? null,
      clear: options.clear ?? false,
    }),
  setFrontMatter: (project: string, tab: string, paragraphs: ParaRef[], front: boolean) =>
    call('setfrontmatter', { project, tab, paragraphs, front }),
  comments: (project: string, tab: string) => call('comments', { project, tab }),
  addComment: (
    project: string,
    tab: string,
    paraText: string,
    quote: string | null,
    author: string,
    text: string,
    para: number | null,
  ) => call('addcomment', { project, tab, para_text: paraText, quote, author, text, para }),
  replyComment: (project: string, tab: string, id: string, author: string, text: string) =>
    call('replycomment', { project, tab, id, author, text }),
  resolveComment: (project: string, tab: string, id: string, resolved: boolean) =>
    call('resolvecomment', { project, tab, id, resolved }),
  spelling: (project: string, paragraphs: string[]) => call('spelling', { project, paragraphs }),
  suggestions: (word: string, most = 3) => call('suggestions', { word, most }),
  learnWord: (project: string, word: string) => call('learnword', { project, word }),
  wordProgress: (project: string, tab: string, paragraphs: string[], todayStartMs: number) =>
    call('wordprogress', { project, tab, paragraphs, today_start_ms: todayStartMs }),
  setGoal: (project: string, goal: Goal | null) => call('setgoal', { project, goal }),
  habits: (project: string, tab: string, paragraphs: string[]) =>
    call('habits', { project, tab, paragraphs }),
  setHabit: (project: string, key: string, why: string | null) => call('sethabit', { project, key, why }),
  keepHabitWord: (project: string, word: string, keep: boolean) =>
    call('keephabitword', { project, word, keep }),
  setHabitLists: (project: string, lists: HabitList[]) => call('sethabitlists', { project, lists }),
  sources: (project: string) => call('sources', { project }),
  importSources: (project: string, text: string) => call('importsources', { project, text }),
  removeSource: (project: string, key: string) => call('removesource', { project, key }),
  search: (project: string, query: string, limit = 12) => call('search', { project, query, limit }),
  verify: (project: string, id: string) => call('verify', { project, id }),
  certificate: (project: string, id: string, out: string, manuscript: string | null) =>
    call('certificate', { project, id, out, manuscript }),
  anchor: (project: string, id: string, tab: string | null) => call('anchor', { project, id, tab }),
  upgrade: (project: string, minAgeSecs: number | undefined, allowCustomCalendars: boolean) =>
    call('upgrade', { project, min_age_secs: minAgeSecs, allow_custom_calendars: allowCustomCalendars }),
  verifyCertificate: (path: string) => call('verifycertificate', { path }),
  boards: (project: string) => call('boards', { project }),
  newBoard: (project: string, name: string) => call('newboard', { project, name }),
  newCard: (project: string, board: string, title: string, blocks: Block[], width: number) =>
    call('newcard', { project, board, title, blocks, width }),
  editCard: (project: string, card: string, title: string, blocks: Block[]) =>
    call('editcard', { project, card, title, blocks }),
  fitCards: (project: string, board: string, sizes: Of<'fitcards', 'sizes'>) =>
    call('fitcards', { project, board, sizes }),
  placeCard: (project: string, board: string, card: string, width: number) =>
    call('placecard', { project, board, card, width }),
  moveCard: (
    project: string,
    board: string,
    card: string,
    col: number,
    row: number,
    width: number,
    dir: Of<'movecard', 'dir'>,
  ) => call('movecard', { project, board, card, col, row, width, dir }),
  swapCards: (project: string, board: string, a: string, b: string, width: number) =>
    call('swapcards', { project, board, a, b, width }),
  restoreBoard: (project: string, board: string, spots: Spot[]) =>
    call('restoreboard', { project, board, spots }),
  resizeCard: (project: string, board: string, card: string, cols: number, rows: number, byAuthor: boolean) =>
    call('resizecard', { project, board, card, cols, rows, by_author: byAuthor }),
  deleteCard: (project: string, card: string) => call('deletecard', { project, card }),
  restoreCard: (project: string, card: string, width: number) => call('restorecard', { project, card, width }),
  unplaceCard: (project: string, board: string, card: string) =>
    call('unplacecard', { project, board, card }),
};
