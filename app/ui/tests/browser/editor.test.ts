import { expect, seedProject, test, withProbe, type Kestle } from './fixtures';
import type { Page } from '@playwright/test';

/** Mounts an editor of the page's own making on an empty page; its records and changes are at hand. */
async function probeEditor(page: Page, kestle: Kestle, text = ''): Promise<void> {
  await page.goto(kestle.url);
  await withProbe(page);
  await page.evaluate((text) => {
    document.body.innerHTML = '<div id="testEditor"></div>';
    const w = window as any;
    w.changes = [];
    w.handle = window.kestleProbe.createEditor({
      mount: document.getElementById('testEditor')!,
      records: text ? text.split('\n').map((t) => ({ level: 0, item: null, text: t })) : [],
      project: () => '/p',
      onChange: (records: unknown) => w.changes.push({ at: performance.now(), records }),
    });
    w.handle.view.focus();
  }, text);
}

const records = (page: Page) => page.evaluate(() => (window as any).handle.paragraphs);

test('typing a heading, a numbered list, emphasis and a dash gives the records', async ({ page, kestle }) => {
  await probeEditor(page, kestle);
  await page.keyboard.type('Title');
  await page.keyboard.press('Control+Alt+1');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Control+Shift+7');
  await page.keyboard.type('one');
  await page.keyboard.press('Enter');
  await page.keyboard.type('two');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Control+i');
  await page.keyboard.type('it');
  await page.keyboard.press('Control+i');
  await page.keyboard.type(' a--b');
  expect(await records(page)).toEqual([
    { level: 1, item: null, text: 'Title' },
    { level: 0, item: { ordered: true, depth: 0 }, text: 'one' },
    { level: 0, item: { ordered: true, depth: 0 }, text: 'two' },
    { level: 0, item: null, text: '*it* a–b' },
  ]);
  await expect(page.locator('#testEditor p.list-item.ordered')).toHaveCount(2);
  expect(await page.locator('#testEditor p.list-item').evaluateAll((ps) => ps.map((p) => p.getAttribute('data-n')))).toEqual(['1', '2']);
});

test('Backspace right after a new dash puts back what was typed, and only then', async ({ page, kestle }) => {
  await probeEditor(page, kestle);
  await page.keyboard.type('a--');
  await page.keyboard.press('Backspace');
  await page.keyboard.type(' b---');
  expect((await records(page))[0].text).toBe('a-- b—');
  await page.keyboard.press('Backspace');
  expect((await records(page))[0].text).toBe('a-- b–-');
  await page.keyboard.type(' c--');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Backspace');
  expect((await records(page))[0].text).toBe('a-- b–- c');
});

test('list keys: Tab on the first item keeps focus, indent follows the item above, Enter steps out', async ({ page, kestle }) => {
  await probeEditor(page, kestle);
  await page.keyboard.press('Control+Shift+8');
  await page.keyboard.type('first');
  await page.keyboard.press('Tab');
  await expect(page.locator('#testEditor')).toBeFocused();
  await page.keyboard.press('Enter');
  await page.keyboard.type('second');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Tab'); // no deeper than one below the item above
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter'); // an empty item steps out one level
  await page.keyboard.type('third');
  await page.keyboard.press('Shift+Tab'); // at depth 0 it stops being an item
  expect(await records(page)).toEqual([
    { level: 0, item: { ordered: false, depth: 0 }, text: 'first' },
    { level: 0, item: { ordered: false, depth: 1 }, text: 'second' },
    { level: 0, item: null, text: 'third' },
  ]);
  // Toggling the bullet list on items that all are bullets makes them plain again.
  await page.keyboard.press('Control+a');
  await page.keyboard.press('Control+Shift+7');
  await page.keyboard.press('Control+Shift+7');
  expect((await records(page)).map((r: { item: unknown }) => r.item)).toEqual([null, null, null]);
});

test('headings, body text, page breaks, line breaks and marks from the keys', async ({ page, kestle }) => {
  await probeEditor(page, kestle, 'words here');
  await page.keyboard.press('Control+Alt+3');
  await page.keyboard.press('End');
  await page.keyboard.press('Control+Alt+0');
  await page.keyboard.press('Shift+Enter');
  await page.keyboard.press('Control+b');
  await page.keyboard.type('bold');
  await page.keyboard.press('Control+b');
  await page.keyboard.press('Control+u');
  await page.keyboard.type('u');
  await page.keyboard.press('Control+u');
  await page.keyboard.press('Control+Shift+x');
  await page.keyboard.type('s');
  await page.keyboard.press('Control+Enter');
  await page.keyboard.type('after');
  expect(await records(page)).toEqual([
    { level: 0, item: null, text: 'words here\u2028**bold**__u__~~s~~' },
    { level: 0, item: null, text: '\f' },
    { level: 0, item: null, text: 'after' },
  ]);
  await page.keyboard.press('Control+z');
  await page.keyboard.press('Control+z');
  expect((await records(page)).length).toBeLessThan(3);
  await page.keyboard.press('Control+Shift+z');
  await page.keyboard.press('Control+Shift+z');
  expect((await records(page))[2]).toEqual({ level: 0, item: null, text: 'after' });
});

test('the change callback fires 150 ms after the last change, never for a caret move', async ({ page, kestle }) => {
  await probeEditor(page, kestle, 'start');
  await page.keyboard.press('End');
  await page.keyboard.type('abc', { delay: 40 });
  await page.waitForTimeout(400);
  const changes = await page.evaluate(() => (window as any).changes);
  expect(changes).toHaveLength(1);
  expect(changes[0].records).toEqual([{ level: 0, item: null, text: 'startabc' }]);
  await page.keyboard.press('Home');
  await page.keyboard.press('Shift+End');
  await page.waitForTimeout(400);
  expect(await page.evaluate(() => (window as any).changes.length)).toBe(1);
});

test('the writing screen opens its longest prose tab in the editor', async ({ page, kestle }) => {
  const project = await seedProject(kestle, [
    { name: 'Chapter', kind: 'prose', paragraphs: [{ level: 1, item: null, text: 'One' }, { level: 0, item: null, text: 'It was *dark*.' }] },
    { name: 'Notes', kind: 'notes', paragraphs: [{ level: 0, item: null, text: 'a much longer text than the chapter has in it' }] },
  ]);
  await page.goto(kestle.projectUrl(project));
  await expect(page.locator('#editor h1')).toHaveText('One');
  await expect(page.locator('#editor em')).toHaveText('dark');
  await expect(page.locator('#editor')).toBeFocused();
  await page.keyboard.press('Control+End');
  await page.keyboard.type(' The moor--');
  await expect(page.locator('#editor p').last()).toHaveText('It was dark. The moor–');
});
