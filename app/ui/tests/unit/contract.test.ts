// Every coreApi call, built exactly as the page builds it, goes through the core's own request
// decoder (the request_decode_probe program of the build): each must decode, and every member the
// page sends must arrive as a field with the value sent, so a misspelt or ignored member fails here.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import type { coreApi as CoreApi } from '../../src/core';
import { commandNames } from '../../src/generated/commands';

const probe =
  process.env.KESTLE_DECODE_PROBE ??
  fileURLToPath(new URL('../../../../build/tests/request_decode_probe', import.meta.url));

type Api = typeof CoreApi;
type Req = Record<string, unknown>;
type Verdict = { request?: Req; error?: string };

/** Runs the core's decoder on each request; one verdict per request. */
function decode(requests: Req[]): Verdict[] {
  const out = execFileSync(probe, { input: requests.map((r) => JSON.stringify(r)).join('\n') + '\n' });
  return out
    .toString()
    .trim()
    .split('\n')
    .map((line) => JSON.parse(line) as Verdict);
}

const paras = [{ text: 'It was *late*.' }, { level: 1, text: 'One' }, { item: { ordered: true, depth: 0 }, text: 'a' }];
const typeset = {
  id: 'ts-1',
  name: 'Manuscript',
  paper: { width_pt: 612, height_pt: 792 },
  margin_in: 1,
  font: 'Newsreader',
  size_pt: 12,
  line_spacing: 2,
  running: { header: { left: '{author}', right: '{page}' }, omit_on_first: true },
  hands: { a: 'b' },
};
const blocks = [
  { kind: 'text' as const, text: 'Moor' },
  { kind: 'list' as const, label: 'Cast', ordered: true, items: [{ text: 'Ann', url: 'https://e.invalid' }] },
  { kind: 'image' as const, hash: 'ab', alt: 'a map' },
  { kind: 'gallery' as const, label: null, shots: [{ hash: 'cd', caption: 'c', alt: '' }] },
];

// Every API function at least once, with arguments of the shapes the screens hold; the calls that
// once drifted from the core's fields are among them.
const calls: [name: keyof Api, send: (api: Api) => Promise<unknown>][] = [
  ['projects', (a) => a.projects()],
  ['newProject', (a) => a.newProject('Moor')],
  ['renameProject', (a) => a.renameProject('/p', 'Heath')],
  ['setProjectArchived', (a) => a.setProjectArchived('/p', true)],
  ['deleteProject', (a) => a.deleteProject('/p')],
  ['checkProject', (a) => a.checkProject('/p')],
  ['setProjectAuthor', (a) => a.setProjectAuthor('/p', 'Ann Brook')],
  ['setProjectAuthor', (a) => a.setProjectAuthor('/p', null)],
  ['folders', (a) => a.folders('/home')],
  ['folders', (a) => a.folders(null)],
  ['stage', (a) => a.stage([{ name: 'a.docx', base64: 'AAAA' }])],
  ['survey', (a) => a.survey({ paths: ['/a.docx', '/b.docx'] })],
  ['importWork', (a) => a.importWork('/p', 'Moor', [{ path: '/a.docx', tab: null, name: 'First', asserted: '2019' }], null)],
  ['importWork', (a) => a.importWork('/p', 'Moor', [{ path: '/b.docx', name: 'Second' }], 'abc')],
  ['addTabs', (a) => a.addTabs('/p', 'abc', '/notes.docx', ['Notes', 'Cast'])],
  ['startBlank', (a) => a.startBlank('/p', 'Novel')],
  ['exportSelection', (a) => a.exportSelection('/p', 'Novel', paras, 'pdf', '/out.pdf')],
  ['exportSelection', (a) => a.exportSelection('/p', 'Novel', paras, 'docx', '/o', { typeset: 'ts-1', author: null, dryRun: true })],
  ['pagesCut', (a) => a.pagesCut('/p', 'Novel', paras, 3, 'ts-1', 'Ann')],
  ['pagesCut', (a) => a.pagesCut('/p', 'Novel', paras, 3, null, null)],
  ['typesets', (a) => a.typesets('/p')],
  ['saveTypeset', (a) => a.saveTypeset('/p', typeset)],
  ['deleteTypeset', (a) => a.deleteTypeset('/p', 'ts-1')],
  ['citationStyles', (a) => a.citationStyles()],
  ['fonts', (a) => a.fonts()],
  ['about', (a) => a.about()],
  ['bugReport', (a) => a.bugReport('/p')],
  ['bugReport', (a) => a.bugReport(null)],
  ['sendReport', (a) => a.sendReport('report text', 'ann@e.invalid')],
  ['index', (a) => a.index('/p')],
  ['log', (a) => a.log('/p')],
  ['restore', (a) => a.restore('/p', 'abc')],
  ['checkpoint', (a) => a.checkpoint('/p', [{ name: 'Novel', kind: 'prose', paragraphs: paras }], null, 'first')],
  [
    'checkpoint',
    (a) =>
      a.checkpoint('/p', [{ name: 'Novel', kind: 'prose', paragraphs: paras }], 'abc', 'looks', [
        { tab: 'Novel', paragraphs: [{ para: 0, align: 'center', front: true, space_after: 2 }] },
      ]),
  ],
  ['saveWorking', (a) => a.saveWorking('/p', { head: 'abc', saved_ms: 1700000000000, tabs: [{ name: 'Novel' }] })],
  ['working', (a) => a.working('/p')],
  ['clearWorking', (a) => a.clearWorking('/p', 1700000000000)],
  ['canonical', (a) => a.canonical(paras)],
  ['checkpointWork', (a) => a.checkpointWork('/p', 'Novel')],
  ['checkpointWork', (a) => a.checkpointWork('/p', 'Novel', true, 'Second draft')],
  ['workChain', (a) => a.workChain('/p', 'Novel')],
  ['cutDraft', (a) => a.cutDraft('/p', 'abc', 'First', 'Novel')],
  ['renameCut', (a) => a.renameCut('/p', 'abc', 'One')],
  ['reorderDrafts', (a) => a.reorderDrafts('/p', ['b', 'a'])],
  ['renameTab', (a) => a.renameTab('/p', 'Notes', 'Cast')],
  ['newTab', (a) => a.newTab('/p', 'Notes', 'notes', 'material')],
  ['deleteTab', (a) => a.deleteTab('/p', 'Notes')],
  ['reclassifyTab', (a) => a.reclassifyTab('/p', 'Notes', 'research')],
  ['setTabRole', (a) => a.setTabRole('/p', 'Notes', 'manuscript')],
  ['putBlob', (a) => a.putBlob('/p', 'iVBORw0KGgo=')],
  ['blob', (a) => a.blob('/p', 'ab')],
  ['diff', (a) => a.diff({ project: '/p', from: 'abc', to: 'def', tab: 'Novel', section: 1, all_words: true })],
  ['diff', (a) => a.diff({ project: '/p', from: 'abc', working: paras })],
  ['presentation', (a) => a.presentation('/p', 'Novel', 'abc', null)],
  ['presentation', (a) => a.presentation('/p', 'Novel', null, paras)],
  ['setParagraphPresentation', (a) => a.setParagraphPresentation({ project: '/p', tab: 'Novel', paraText: 'One', para: 1 })],
  [
    'setParagraphPresentation',
    (a) =>
      a.setParagraphPresentation({ project: '/p', tab: 'Novel', paraText: 'One', para: 1, align: 'justify', face: 'EB Garamond', clear: true }),
  ],
  ['setFrontMatter', (a) => a.setFrontMatter('/p', 'Novel', [{ para_text: 'One', para: 1 }, { para_text: 'a' }], true)],
  ['comments', (a) => a.comments('/p', 'Novel')],
  ['addComment', (a) => a.addComment('/p', 'Novel', 'One', 'On', 'Ann', 'Sharper?', 1)],
  ['addComment', (a) => a.addComment('/p', 'Novel', 'One', null, 'Ann', 'Sharper?', null)],
  ['replyComment', (a) => a.replyComment('/p', 'Novel', 'c1', 'Bo', 'Yes')],
  ['resolveComment', (a) => a.resolveComment('/p', 'Novel', 'c1', true)],
  ['spelling', (a) => a.spelling('/p', ['Teh moor'])],
  ['suggestions', (a) => a.suggestions('teh')],
  ['learnWord', (a) => a.learnWord('/p', 'Kestle')],
  ['wordProgress', (a) => a.wordProgress('/p', 'Novel', ['One two'], 1700000000000)],
  ['setGoal', (a) => a.setGoal('/p', { tab: 'Novel', target: 50000, from_ms: 1, to_ms: 2 })],
  ['setGoal', (a) => a.setGoal('/p', null)],
  ['habits', (a) => a.habits('/p', 'Novel', ['One'])],
  ['setHabit', (a) => a.setHabit('/p', 'adverbs', 'too many')],
  ['setHabit', (a) => a.setHabit('/p', 'adverbs', null)],
  ['keepHabitWord', (a) => a.keepHabitWord('/p', 'very', false)],
  ['setHabitLists', (a) => a.setHabitLists('/p', [{ name: 'Crutches', words: ['just', 'very'] }])],
  ['sources', (a) => a.sources('/p')],
  ['importSources', (a) => a.importSources('/p', '@book{a, title={A}}')],
  ['removeSource', (a) => a.removeSource('/p', 'a')],
  ['search', (a) => a.search('/p', 'moor')],
  ['verify', (a) => a.verify('/p', 'abc')],
  ['certificate', (a) => a.certificate('/p', 'abc', '/out', 'Novel')],
  ['certificate', (a) => a.certificate('/p', 'abc', '/out', null)],
  ['anchor', (a) => a.anchor('/p', 'abc', 'Novel')],
  ['upgrade', (a) => a.upgrade('/p', 3600, false)],
  ['verifyCertificate', (a) => a.verifyCertificate('/c.pdf')],
  ['boards', (a) => a.boards('/p')],
  ['newBoard', (a) => a.newBoard('/p', 'Plot')],
  ['newCard', (a) => a.newCard('/p', 'b1', 'Ann', blocks, 4)],
  ['editCard', (a) => a.editCard('/p', 'c1', '', blocks)],
  ['fitCards', (a) => a.fitCards('/p', 'b1', [['c1', 2, 3]])],
  ['placeCard', (a) => a.placeCard('/p', 'b1', 'c1', 4)],
  ['moveCard', (a) => a.moveCard('/p', 'b1', 'c1', 1, 2, 4, 'right')],
  ['swapCards', (a) => a.swapCards('/p', 'b1', 'c1', 'c2', 4)],
  ['restoreBoard', (a) => a.restoreBoard('/p', 'b1', [{ card: 'c1', col: 0, row: 0, cols: 2, rows: 1, sized: true }])],
  ['resizeCard', (a) => a.resizeCard('/p', 'b1', 'c1', 2, 2, true)],
  ['deleteCard', (a) => a.deleteCard('/p', 'c1')],
  ['restoreCard', (a) => a.restoreCard('/p', 'c1', 4)],
  ['unplaceCard', (a) => a.unplaceCard('/p', 'b1', 'c1')],
];

// Commands of the core that the page never sends (every export goes through "exportselection").
const neverSent = ['darlings', 'fixture', 'parts', 'forgetword', 'exporttypst', 'exportlatex', 'exportdocx',
  'exporthtml', 'exportepub'];

let api: Api;
const sent: Req[] = [];
const sentBy: string[] = [];

beforeAll(async () => {
  if (!existsSync(probe)) throw new Error(`${probe} is missing: build the core first (make build)`);
  // Inside the shell the request is handed over whole, "cmd" beside the fields.
  vi.stubGlobal('window', {
    __KESTLE__: {
      invoke: async (_: string, args: { req: Req }) => {
        sent.push(JSON.parse(JSON.stringify(args.req)) as Req);
        return null;
      },
    },
  });
  vi.resetModules();
  api = (await import('../../src/core')).coreApi;
  for (const [name, send] of calls) {
    await send(api);
    sentBy.push(name);
    if (sent.length !== sentBy.length) throw new Error(`${name} did not send exactly one request`);
  }
});

afterAll(() => {
  vi.unstubAllGlobals();
  vi.resetModules();
});

describe('every coreApi call against the core decoder', () => {
  it('decodes, each member arriving as the field of the same name and value', () => {
    const verdicts = decode(sent);
    expect(verdicts).toHaveLength(sent.length);
    verdicts.forEach((verdict, i) => {
      const label = `${sentBy[i]} ${JSON.stringify(sent[i])}`;
      expect(verdict.error, label).toBeUndefined();
      expect(verdict.request, label).toMatchObject(sent[i]!);
    });
  });

  it('covers every API function, and every command but those the page never sends', () => {
    expect(new Set(calls.map(([name]) => name))).toEqual(new Set(Object.keys(api)));
    const cmds = new Set(sent.map((r) => r.cmd));
    expect([...cmds].sort()).toEqual(commandNames.filter((c) => !neverSent.includes(c)).sort());
  });

  it('refuses what the core does not take, so a drifted call cannot pass', () => {
    expect(decode([{ cmd: 'folders', path: null }, { cmd: 'newtab', project: '/p', name: 'N', kind: 'k' }])).toEqual([
      { error: 'invalid type: null, expected a string' },
      { error: 'missing field `role`' },
    ]);
  });
});
