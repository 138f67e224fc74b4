// @vitest-environment happy-dom
import { beforeEach, describe, expect, it } from 'vitest';
import { joinFolder, startCandidates } from '../../src/folders';
import { factsOf } from '../../src/libraryCards';
import { forgetRecent, normalisePath, recentProjects, rememberRecent } from '../../src/recent';
import { lastPart } from '../../src/route';
import { sinceText } from '../../src/since';

describe('sinceText', () => {
  const now = Date.UTC(2026, 10, 12, 9, 30);
  const ago = (ms: number) => sinceText(now - ms, now);
  const s = 1000;
  const day = 86_400_000;
  it.each([
    [80 * s, 'just now'],
    [90 * s, '2 minutes ago'],
    [150 * s, '3 minutes ago'],
    [59 * 60 * s, '59 minutes ago'],
    [60 * 60 * s, '1 hour ago'],
    [23 * 3600 * s, '23 hours ago'],
    [1 * day, '1 day ago'],
    [29 * day, '29 days ago'],
    [36 * day, '1 month ago'],
    [20 * 30 * day, '2 years ago'],
    [17 * 30 * day, '17 months ago'],
  ])('%i ms ago reads "%s"', (ms, text) => {
    expect(ago(ms)).toBe(text);
  });

  it('has no time for 0, null or undefined', () => {
    for (const none of [0, null, undefined]) expect(sinceText(none, now)).toBe('not opened yet');
  });
});

describe('paths naming one project', () => {
  it.each([
    ['C:\\Users\\Ann\\Moor\\', 'c:/users/ann/moor'],
    ['c:/Users/Ann/Moor', 'c:/users/ann/moor'],
    ['\\\\server\\Share\\Moor', '//server/share/moor'],
    ['/home/Ann/Moor/', '/home/Ann/Moor'],
    ['/home/Ann/Moor//', '/home/Ann/Moor'],
    ['/', '/'],
  ])('%s normalises to %s', (path, normal) => {
    expect(normalisePath(path)).toBe(normal);
  });

  it('keeps the case of Linux paths apart', () => {
    expect(normalisePath('/home/ann/moor')).not.toBe(normalisePath('/home/ann/Moor'));
  });

  it.each([
    ['/home/ann/Moor', 'Moor'],
    ['/home/ann/Moor/', 'Moor'],
    ['Moor', 'Moor'],
  ])('the last part of %s is %s', (path, part) => {
    expect(lastPart(path)).toBe(part);
  });
});

describe('the recent list', () => {
  beforeEach(() => localStorage.clear());

  it('puts a repeat first without a second entry, Windows paths by their normal form', () => {
    rememberRecent('/a');
    rememberRecent('C:\\Books\\Moor');
    rememberRecent('/b');
    rememberRecent('c:/books/moor/');
    expect(recentProjects()).toEqual(['c:/books/moor/', '/b', '/a']);
    rememberRecent('/A');
    expect(recentProjects()).toEqual(['/A', 'c:/books/moor/', '/b', '/a']);
  });

  it('keeps twelve, the thirteenth pushing out the oldest', () => {
    for (let i = 1; i <= 13; i++) rememberRecent(`/p${i}`);
    const list = recentProjects();
    expect(list).toHaveLength(12);
    expect(list[0]).toBe('/p13');
    expect(list).not.toContain('/p1');
    expect(list[11]).toBe('/p2');
  });

  it('forgets by the normal form', () => {
    rememberRecent('C:\\Books\\Moor');
    rememberRecent('/b');
    forgetRecent('c:/books/moor');
    expect(recentProjects()).toEqual(['/b']);
  });

  it.each([
    ['text that is not JSON', '[/a'],
    ['a value that is not a list', '{"a":1}'],
    ['a list with other values', '["/a", 3, null, "/b"]'],
  ])('reads %s leniently', (_, stored) => {
    localStorage.setItem('kestle.recentProjects', stored);
    const read = recentProjects();
    expect(read.every((p) => typeof p === 'string')).toBe(true);
    rememberRecent('/c');
    expect(recentProjects()[0]).toBe('/c');
  });
});

describe('the folder chooser\'s paths', () => {
  it.each([
    ['/home/ann', 'Books', '/home/ann/Books'],
    ['/home/ann/', 'Books', '/home/ann/Books'],
    ['/', 'home', '/home'],
    ['C:\\Users\\', 'Ann', 'C:\\Users\\Ann'],
    ['\\\\server\\share', 'Moor', '\\\\server\\share\\Moor'],
  ])('%s joined with %s is %s', (path, name, joined) => {
    expect(joinFolder(path, name)).toBe(joined);
  });

  it('tries the start, each ancestor, the root, then the core\'s default', () => {
    expect(startCandidates('/home/ann/gone/')).toEqual(['/home/ann/gone', '/home/ann', '/home', '/', '']);
    expect(startCandidates('')).toEqual(['/', '']);
  });
});

describe('a project card\'s facts', () => {
  it.each([
    [{ checkpoints: 0, words: 0 }, 'empty — nothing imported yet'],
    [{ checkpoints: 1, words: 0, cuts: 0 }, '0 words · 1 saved state'],
    [{ checkpoints: 3, words: 12500, cuts: 1 }, '12,500 words · 1 draft · 3 saved states'],
    [{ checkpoints: 2, words: 1, cuts: 2 }, '1 words · 2 drafts · 2 saved states'],
  ])('%o reads "%s"', (counts, facts) => {
    expect(factsOf({ path: '/p', name: 'P', ...counts })).toBe(facts);
  });
});
