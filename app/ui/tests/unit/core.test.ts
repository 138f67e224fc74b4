import { afterEach, describe, expect, it, vi } from 'vitest';
import { callCore, coreApi, request } from '../../src/core';

interface Sent {
  path: string;
  init: RequestInit;
  fields: Record<string, unknown>;
}

/** Answers every POST with the given status and body, and keeps what was sent. */
function stubFetch(status = 200, body = 'null'): Sent[] {
  const sent: Sent[] = [];
  vi.stubGlobal('fetch', async (path: string, init: RequestInit) => {
    sent.push({ path, init, fields: JSON.parse(String(init.body)) });
    return new Response(body, { status });
  });
  return sent;
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.resetModules();
});

describe('request', () => {
  it('puts cmd first, leaves out undefined fields and keeps nulls', () => {
    const req = request('renametab', { project: '/p', from: undefined, to: null });
    expect(req).toEqual({ cmd: 'renametab', project: '/p', to: null });
    expect(Object.keys(req)[0]).toBe('cmd');
    expect(JSON.stringify(req)).toBe('{"cmd":"renametab","project":"/p","to":null}');
  });

  it('never lets a field change the command', () => {
    expect(request('diff', { cmd: 'deleteproject', a: 1 })).toEqual({ cmd: 'diff', a: 1 });
  });
});

describe('callCore outside the shell', () => {
  it('posts the fields alone as JSON to /api/{cmd}', async () => {
    const sent = stubFetch(200, '{"line":"Kestle 0.9.1"}');
    await expect(callCore('log', { project: '/p', gone: undefined })).resolves.toEqual({
      line: 'Kestle 0.9.1',
    });
    expect(sent).toHaveLength(1);
    expect(sent[0]!.path).toBe('/api/log');
    expect(sent[0]!.init.method).toBe('POST');
    expect(sent[0]!.init.headers).toEqual({ 'content-type': 'application/json' });
    expect(sent[0]!.init.body).toBe('{"project":"/p"}');
  });

  it('sends an empty object for a command without fields', async () => {
    const sent = stubFetch();
    await callCore('projects');
    expect(sent[0]!.init.body).toBe('{}');
  });

  it.each([
    [500, 'no project at that path', 'log: 500 no project at that path'],
    [404, '', 'log: 404 '],
    [300, 'moved', 'log: 300 moved'],
  ])('a status of %i rejects with "{cmd}: {status} {body}"', async (status, body, message) => {
    stubFetch(status, body);
    const failure = await callCore('log', { project: '/p' }).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe(message);
  });

  it('resolves bare JSON values and rejects a body that is not JSON', async () => {
    stubFetch(200, '"text"');
    await expect(callCore('canonical', { paragraphs: [] })).resolves.toBe('text');
    stubFetch(299, '[]');
    await expect(callCore('projects')).resolves.toEqual([]);
    stubFetch(200, '<html>');
    await expect(callCore('projects')).rejects.toThrow(SyntaxError);
  });
});

describe('callCore inside the shell', () => {
  async function shellCore(invoke: (cmd: string, args: Record<string, unknown>) => Promise<unknown>) {
    vi.stubGlobal('window', { __KESTLE__: { invoke: vi.fn(invoke) } });
    vi.resetModules();
    const core = await import('../../src/core');
    return { core, invoke: (globalThis as any).window.__KESTLE__.invoke as ReturnType<typeof vi.fn> };
  }

  it('invokes "api" with req holding cmd and the fields', async () => {
    const { core, invoke } = await shellCore(async () => ({ name: 'Book' }));
    await expect(core.coreApi.renameProject('/p', 'Book')).resolves.toEqual({ name: 'Book' });
    await core.callCore('projects');
    expect(invoke.mock.calls).toEqual([
      ['api', { req: { cmd: 'renameproject', project: '/p', name: 'Book' } }],
      ['api', { req: { cmd: 'projects' } }],
    ]);
  });

  it.each([
    ['a plain string', 'there is no tab “Draft”'],
    ['an Error from the messaging layer', new Error('there is no tab “Draft”')],
  ])('rejects with exactly the core text when the bridge rejects with %s', async (_, thrown) => {
    const { core } = await shellCore(async () => {
      throw thrown;
    });
    const failure = await core.callCore('deletetab', { project: '/p', tab: 'Draft' }).catch((e: unknown) => e);
    expect(failure).toBe('there is no tab “Draft”');
    expect(String(failure)).toBe('there is no tab “Draft”');
  });
});

// Every API function: its arguments in order become these fields of this command.
const table: [name: keyof typeof coreApi, cmd: string, fields: string[]][] = [
  ['projects', 'projects', []],
  ['newProject', 'newproject', ['name']],
  ['renameProject', 'renameproject', ['project', 'name']],
  ['setProjectArchived', 'setprojectarchived', ['project', 'archived']],
  ['deleteProject', 'deleteproject', ['project']],
  ['checkProject', 'checkproject', ['path']],
  ['setProjectAuthor', 'setprojectauthor', ['project', 'author']],
  ['folders', 'folders', ['path']],
  ['stage', 'stage', ['files']],
  ['importWork', 'importwork', ['project', 'work', 'drafts', 'onto']],
  ['addTabs', 'addtabs', ['project', 'parent', 'path', 'tabs']],
  ['startBlank', 'startblank', ['project', 'name']],
  ['pagesCut', 'pagescut', ['project', 'tab', 'paragraphs', 'pages', 'typeset', 'author']],
  ['typesets', 'typesets', ['project']],
  ['saveTypeset', 'savetypeset', ['project', 'typeset']],
  ['deleteTypeset', 'deletetypeset', ['project', 'id']],
  ['citationStyles', 'citationstyles', []],
  ['fonts', 'fonts', []],
  ['about', 'about', []],
  ['bugReport', 'bugreport', ['project']],
  ['sendReport', 'sendreport', ['report', 'reply']],
  ['index', 'index', ['project']],
  ['log', 'log', ['project']],
  ['restore', 'restore', ['project', 'id']],
  ['checkpoint', 'checkpoint', ['project', 'tabs', 'parent', 'note', 'presentation']],
  ['saveWorking', 'saveworking', ['project', 'copy']],
  ['working', 'working', ['project']],
  ['clearWorking', 'clearworking', ['project', 'upto_ms']],
  ['canonical', 'canonical', ['paragraphs']],
  ['checkpointWork', 'checkpointwork', ['project', 'manuscript', 'cut', 'name']],
  ['workChain', 'workchain', ['project', 'manuscript']],
  ['cutDraft', 'cutdraft', ['project', 'id', 'name', 'manuscript']],
  ['renameCut', 'renamecut', ['project', 'id', 'name']],
  ['reorderDrafts', 'reorderdrafts', ['project', 'order']],
  ['renameTab', 'renametab', ['project', 'from', 'to']],
  ['newTab', 'newtab', ['project', 'name', 'kind', 'role']],
  ['deleteTab', 'deletetab', ['project', 'tab']],
  ['reclassifyTab', 'reclassifytab', ['project', 'tab', 'kind']],
  ['setTabRole', 'settabrole', ['project', 'tab', 'role']],
  ['putBlob', 'putblob', ['project', 'base64']],
  ['blob', 'blob', ['project', 'hash']],
  ['presentation', 'presentation', ['project', 'tab', 'id', 'paragraphs']],
  ['setFrontMatter', 'setfrontmatter', ['project', 'tab', 'paragraphs', 'front']],
  ['comments', 'comments', ['project', 'tab']],
  ['addComment', 'addcomment', ['project', 'tab', 'para_text', 'quote', 'author', 'text', 'para']],
  ['replyComment', 'replycomment', ['project', 'tab', 'id', 'author', 'text']],
  ['resolveComment', 'resolvecomment', ['project', 'tab', 'id', 'resolved']],
  ['spelling', 'spelling', ['project', 'paragraphs']],
  ['suggestions', 'suggestions', ['word', 'most']],
  ['learnWord', 'learnword', ['project', 'word']],
  ['wordProgress', 'wordprogress', ['project', 'tab', 'paragraphs', 'today_start_ms']],
  ['setGoal', 'setgoal', ['project', 'goal']],
  ['habits', 'habits', ['project', 'tab', 'paragraphs']],
  ['setHabit', 'sethabit', ['project', 'key', 'why']],
  ['keepHabitWord', 'keephabitword', ['project', 'word', 'keep']],
  ['setHabitLists', 'sethabitlists', ['project', 'lists']],
  ['sources', 'sources', ['project']],
  ['importSources', 'importsources', ['project', 'text']],
  ['removeSource', 'removesource', ['project', 'key']],
  ['search', 'search', ['project', 'query', 'limit']],
  ['verify', 'verify', ['project', 'id']],
  ['certificate', 'certificate', ['project', 'id', 'out', 'manuscript']],
  ['anchor', 'anchor', ['project', 'id', 'tab']],
  ['upgrade', 'upgrade', ['project', 'min_age_secs', 'allow_custom_calendars']],
  ['verifyCertificate', 'verifycertificate', ['path']],
  ['boards', 'boards', ['project']],
  ['newBoard', 'newboard', ['project', 'name']],
  ['newCard', 'newcard', ['project', 'board', 'title', 'blocks', 'width']],
  ['editCard', 'editcard', ['project', 'card', 'title', 'blocks']],
  ['fitCards', 'fitcards', ['project', 'board', 'sizes']],
  ['placeCard', 'placecard', ['project', 'board', 'card', 'width']],
  ['moveCard', 'movecard', ['project', 'board', 'card', 'col', 'row', 'width', 'dir']],
  ['swapCards', 'swapcards', ['project', 'board', 'a', 'b', 'width']],
  ['restoreBoard', 'restoreboard', ['project', 'board', 'spots']],
  ['resizeCard', 'resizecard', ['project', 'board', 'card', 'cols', 'rows', 'by_author']],
  ['deleteCard', 'deletecard', ['project', 'card']],
  ['restoreCard', 'restorecard', ['project', 'card', 'width']],
  ['unplaceCard', 'unplacecard', ['project', 'board', 'card']],
];

// These take their fields from one object rather than from positions.
const byObject: [name: keyof typeof coreApi, cmd: string][] = [
  ['survey', 'survey'],
  ['diff', 'diff'],
  ['exportSelection', 'exportselection'],
  ['setParagraphPresentation', 'setparagraphpresentation'],
];

describe('coreApi', () => {
  it('covers 82 distinct commands, none of those the page never sends', () => {
    expect(Object.keys(coreApi).sort()).toEqual([...table, ...byObject].map(([name]) => name).sort());
    const cmds = new Set([...table, ...byObject].map(([, cmd]) => cmd));
    expect(cmds.size).toBe(82);
    for (const never of ['darlings', 'fixture', 'parts', 'forgetword', 'exporttypst', 'exportlatex',
      'exportdocx', 'exporthtml', 'exportepub']) {
      expect(cmds.has(never)).toBe(false);
    }
  });

  it.each(table)('%s sends %s with its arguments as fields in order', async (name, cmd, fields) => {
    const sent = stubFetch();
    const args = fields.map((_, i) => `arg${i}`);
    await (coreApi[name] as (...a: unknown[]) => Promise<unknown>)(...args);
    expect(sent[0]!.path).toBe(`/api/${cmd}`);
    expect(sent[0]!.fields).toEqual(Object.fromEntries(fields.map((f, i) => [f, `arg${i}`])));
  });

  it.each([
    ['search without a limit', () => coreApi.search('/p', 'moor'), { project: '/p', query: 'moor', limit: 12 }],
    ['suggestions without a count', () => coreApi.suggestions('teh'), { word: 'teh', most: 3 }],
    [
      'checkpoint without a presentation',
      () => coreApi.checkpoint('/p', [], 'abc', 'note'),
      { project: '/p', tabs: [], parent: 'abc', note: 'note', presentation: [] },
    ],
    [
      'checkpointWork without the cut flag',
      () => coreApi.checkpointWork('/p', 'Novel'),
      { project: '/p', manuscript: 'Novel', cut: false },
    ],
    [
      'exportSelection without options',
      () => coreApi.exportSelection('/p', 'Novel', [], 'pdf', '/out.pdf'),
      { project: '/p', tab: 'Novel', paragraphs: [], format: 'pdf', out: '/out.pdf', dry_run: false },
    ],
    [
      'exportSelection with options',
      () => coreApi.exportSelection('/p', 'Novel', [], 'docx', '/o', { typeset: { id: 't' }, author: 'A', dryRun: true }),
      { project: '/p', tab: 'Novel', paragraphs: [], format: 'docx', out: '/o', typeset: { id: 't' }, author: 'A', dry_run: true },
    ],
    [
      'setParagraphPresentation without align and face',
      () => coreApi.setParagraphPresentation({ project: '/p', tab: 'T', paraText: 'Once.', para: 4 }),
      { project: '/p', tab: 'T', para_text: 'Once.', para: 4, align: null, face: null, clear: false },
    ],
    [
      'setParagraphPresentation with every option',
      () => coreApi.setParagraphPresentation({ project: '/p', tab: 'T', paraText: 'x', para: 0, align: 'center', face: { italic: true }, clear: true }),
      { project: '/p', tab: 'T', para_text: 'x', para: 0, align: 'center', face: { italic: true }, clear: true },
    ],
    ['survey with the caller\'s object', () => coreApi.survey({ paths: ['/a.docx'] }), { paths: ['/a.docx'] }],
    ['diff with the caller\'s object', () => coreApi.diff({ project: '/p', a: '1', b: '2' }), { project: '/p', a: '1', b: '2' }],
  ])('%s', async (_, send, fields) => {
    const sent = stubFetch();
    await send();
    expect(sent[0]!.fields).toEqual(fields);
  });
});
