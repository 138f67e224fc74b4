// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { reportError } from '../../src/errors';
import { composeReport, describeCopy, REPORT_CARET, reportFileName, sendFailure, type SelfDescription } from '../../src/report';

const build: SelfDescription = {
  core: '0.9.1',
  channel: 'beta',
  commit: '53d6566+changes',
  built: '2026-11-12',
  format: 13,
  os: 'linux',
  arch: 'x86_64',
  project: null,
};

/** Answers "bugreport" with the status and body, and keeps the fields it was sent. */
function stubBugReport(status: number, body: string): Record<string, unknown>[] {
  const sent: Record<string, unknown>[] = [];
  vi.stubGlobal('fetch', async (path: string, init: RequestInit) => {
    if (path === '/api/bugreport') sent.push(JSON.parse(String(init.body)));
    return new Response(body, { status });
  });
  return sent;
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('the lines about this copy', () => {
  it.each([
    ['beta', 'Kestle 0.9.1 (beta) · build 53d6566+changes · 2026-11-12 · text format v13 · linux x86_64'],
    ['release', 'Kestle 0.9.1 · build 53d6566+changes · 2026-11-12 · text format v13 · linux x86_64'],
    [null, 'Kestle 0.9.1 · build 53d6566+changes · 2026-11-12 · text format v13 · linux x86_64'],
  ])('channel %s', (channel, first) => {
    expect(describeCopy({ ...build, channel })).toEqual([first, 'No project open']);
  });

  it('counts a project with English digit grouping', () => {
    const project = { tabs: 3, manuscripts: 1, words: 123456, saves: 12, sources: 0 };
    expect(describeCopy({ ...build, project })[1]).toBe('Project: 3 tabs (1 manuscripts), 123,456 words, 12 saves, 0 sources');
  });
});

describe('composeReport', () => {
  it('asks with the project (null on the library) and lays the report out with the caret line first', async () => {
    const sent = stubBugReport(200, JSON.stringify(build));
    const text = await composeReport(null);
    expect(sent).toEqual([{ project: null }]);
    const lines = text.split('\n');
    expect(lines.slice(0, 9)).toEqual([
      'What happened:',
      '',
      '',
      'What I expected:',
      '',
      '',
      '— About this copy of Kestle —',
      'Kestle 0.9.1 (beta) · build 53d6566+changes · 2026-11-12 · text format v13 · linux x86_64',
      'No project open',
    ]);
    expect(lines[9]).toBe(`Browser engine: ${navigator.userAgent}`);
    expect(lines.slice(10)).toEqual(['', '— Recent errors —', '(none since the app was opened)']);
    expect(text.slice(REPORT_CARET, REPORT_CARET + 1)).toBe('\n');
    expect(text.slice(0, REPORT_CARET)).toBe('What happened:\n');
  });

  it('keeps paths and names out of a failed self-description, and lists recent errors scrubbed', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    stubBugReport(500, 'cannot read “The Moor” at /home/ann/books/Moor/project.json');
    reportError(new Error('there is no tab “Chapter Nine” at /home/ann/books/moor'));
    const text = await composeReport('/home/ann/books/Moor');
    expect(text).toContain(
      '(the app could not describe itself: bugreport: 500 cannot read [a name] at [a path to a .json file])',
    );
    expect(text).toMatch(/\n\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ {2}there is no tab \[a name\] at \[a path\]/);
    expect(text).not.toContain('Moor');
    expect(text).not.toContain('Chapter Nine');
  });
});

describe('the dialog texts', () => {
  it('names a saved report by its UTC date', () => {
    expect(reportFileName(new Date('2026-12-31T23:30:00-05:00'))).toBe('kestle-report-2027-01-01.txt');
  });

  it.each([
    ['a shell text', 'the report server has had all it can take today', 'Not sent: the report server has had all it can take today. The report is still here — copy it or save it.'],
    ['an error object', new Error('could not reach the report server'), 'Not sent: could not reach the report server. The report is still here — copy it or save it.'],
    ['a text with "Error: "', 'Error: too many reports', 'Not sent: too many reports. The report is still here — copy it or save it.'],
  ])('a failed send: %s', (_, error, said) => {
    expect(sendFailure(error)).toBe(said);
  });
});
