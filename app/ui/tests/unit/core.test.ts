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

// The fields of every call are checked against the core's decoder in contract.test.ts; these are
// the page's own defaults.
describe('coreApi defaults', () => {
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
      () => coreApi.exportSelection('/p', 'Novel', [], 'docx', '/o', { typeset: 't', author: 'A', dryRun: true }),
      { project: '/p', tab: 'Novel', paragraphs: [], format: 'docx', out: '/o', typeset: 't', author: 'A', dry_run: true },
    ],
    [
      'setParagraphPresentation without align and face',
      () => coreApi.setParagraphPresentation({ project: '/p', tab: 'T', paraText: 'Once.', para: 4 }),
      { project: '/p', tab: 'T', para_text: 'Once.', para: 4, align: null, face: null, clear: false },
    ],
    [
      'setParagraphPresentation with every option',
      () => coreApi.setParagraphPresentation({ project: '/p', tab: 'T', paraText: 'x', para: 0, align: 'center', face: 'Garamond', clear: true }),
      { project: '/p', tab: 'T', para_text: 'x', para: 0, align: 'center', face: 'Garamond', clear: true },
    ],
    ['survey with the caller\'s object', () => coreApi.survey({ paths: ['/a.docx'] }), { paths: ['/a.docx'] }],
    ['diff with the caller\'s object', () => coreApi.diff({ project: '/p', from: '1', to: '2' }), { project: '/p', from: '1', to: '2' }],
  ])('%s', async (_, send, fields) => {
    const sent = stubFetch();
    await send();
    expect(sent[0]!.fields).toEqual(fields);
  });
});
