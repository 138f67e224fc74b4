// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { recentErrors, reportError, scrubError } from '../../src/errors';

describe('scrubbing a recorded error', () => {
  it.each([
    ['a Windows path to a document', 'could not read C:\\Users\\Ann\\Books\\Moor.docx', 'could not read [a path to a .docx file]'],
    ['an upper-case extension', 'open C:\\Users\\Ann\\Moor.DOCX', 'open [a path to a .docx file]'],
    ['a folder path without extension', 'no project at /home/ann/books/moor', 'no project at [a path]'],
    ['a home-relative path', 'cannot write ~/exports/moor.pdf.', 'cannot write [a path to a .pdf file]'],
    ['a path after "="', 'KESTLE_HOME=/srv/kestle/projects is not a folder', 'KESTLE_HOME=[a path]'],
    ['a path in parentheses', 'missing (/tmp/x/y.tar.gz)', 'missing ([a path to a .gz file]'],
    ['a path stops at a separator', 'no such file /a/b/c.txt · at load (x.js:1)', 'no such file [a path to a .txt file] · at load (x.js:1)'],
    ['a path stops at a line break', 'bad /a/b/c\nnext line', 'bad [a path]\nnext line'],
    ['one folder is not a path', 'see /etc for details', 'see /etc for details'],
    ['a script address is not a path', 'at boot (http://127.0.0.1:5181/assets/index-x.js:1:20)', 'at boot (http://127.0.0.1:5181/assets/index-x.js:1:20)'],
    ['a quoted path keeps its placeholder', 'cannot open "/home/ann/Moor Book/ch 1.docx": gone', 'cannot open "[a path to a .docx file]": gone'],
    ['a name in curly quotes', 'there is no tab “Chapter One” in this project', 'there is no tab [a name] in this project'],
    ['escaped quoted names', 'rename "Old \\"one\\"" → "New"', 'rename [a name] → [a name]'],
    ['single quotes and empty quotes stay', "reading 'length' of \"\"", "reading 'length' of \"\""],
  ])('%s', (_, text, scrubbed) => {
    expect(scrubError(text)).toBe(scrubbed);
  });
});

describe('reportError', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    document.body.innerHTML = '';
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  const bar = () => document.getElementById('errbar');
  const part = (cls: string) => bar()?.querySelector(`.${cls}`)?.textContent ?? null;

  it('shows a plain failure text unchanged, for 12 seconds', () => {
    reportError('there is no tab “Draft”');
    expect(bar()?.getAttribute('role')).toBe('alert');
    expect(part('errmsg')).toBe('there is no tab “Draft”');
    expect(part('errwhere')).toBeNull();
    expect(bar()?.querySelector('button')?.getAttribute('aria-label')).toBe('Dismiss');
    vi.advanceTimersByTime(11_999);
    expect(bar()).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(bar()).toBeNull();
  });

  it('names a typed error and shows its location for 30 seconds', () => {
    const error = new TypeError('x is not a function');
    error.stack = 'TypeError: x is not a function\n    at render (app.js:10:5)\n    at boot (app.js:2:1)';
    reportError(error);
    expect(part('errmsg')).toBe('TypeError · x is not a function');
    expect(part('errwhere')).toBe('render (app.js:10:5)');
    vi.advanceTimersByTime(29_999);
    expect(bar()).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(bar()).toBeNull();
  });

  it('takes the location from an at-sign stack and cuts it to 120 characters', () => {
    const error = new Error('broke');
    error.stack = `render@${'x'.repeat(200)}`;
    reportError(error);
    expect(part('errmsg')).toBe('broke');
    expect(part('errwhere')).toBe(`render@${'x'.repeat(113)}`);
  });

  it('does not take a stack heading that mentions "at" for a location', () => {
    const error = new Error('look at this');
    error.stack = 'Error: look at this';
    reportError(error);
    expect(part('errwhere')).toBeNull();
  });

  it('replaces a showing bar, and the replacement keeps its own timer', () => {
    reportError('first');
    vi.advanceTimersByTime(10_000);
    reportError('second');
    expect(document.querySelectorAll('#errbar')).toHaveLength(1);
    expect(part('errmsg')).toBe('second');
    vi.advanceTimersByTime(2_000);
    expect(part('errmsg')).toBe('second');
    vi.advanceTimersByTime(10_000);
    expect(bar()).toBeNull();
  });

  it('is dismissed at once by its button', () => {
    reportError('gone soon');
    (bar()!.querySelector('button') as HTMLButtonElement).click();
    expect(bar()).toBeNull();
  });

  it('keeps the last ten errors, scrubbed and stamped to the second', () => {
    vi.setSystemTime(new Date('2026-11-12T09:30:15.678Z'));
    for (let i = 1; i <= 11; i++) reportError(`failure ${i} at /home/ann/b/c${i}.docx`);
    const error = new RangeError('tab “Secret” is too long');
    error.stack = 'RangeError: tab “Secret” is too long\n    at save (/home/ann/app/x.js:1:2)';
    reportError(error);
    expect(recentErrors).toHaveLength(10);
    expect(recentErrors[0]).toEqual({ at: '2026-11-12T09:30:15Z', text: 'failure 3 at [a path to a .docx file]' });
    expect(recentErrors[9]!.text).toBe('RangeError · tab [a name] is too long · at save ([a path]');
  });

  it('survives a value that cannot be turned into text', () => {
    expect(() => reportError(Object.create(null))).not.toThrow();
    expect(part('errmsg')).toBe('an error that cannot be shown as text');
  });
});
