import type { Page } from '@playwright/test';
import { expect, mountEditor, seedProject, test, type Kestle } from './fixtures';

const probeEditor = (page: Page, kestle: Kestle, text: string, project = '/p') => mountEditor(page, kestle.url, text, project);

const records = (page: Page) => page.evaluate(() => (window as any).handle.paragraphs.map((r: { text: string }) => r.text));

/** Puts the probe editor's selection between two document positions. */
const select = (page: Page, from: number, to = from) =>
  page.evaluate(
    ({ from, to }) => {
      const view = (window as any).handle.view;
      const Selection = view.state.selection.constructor;
      view.dispatch(view.state.tr.setSelection(Selection.create(view.state.doc, from, to)));
      view.focus();
    },
    { from, to },
  );

test('Ctrl+Alt+N wraps the selection into a note; not across paragraphs nor inside a note; Backspace at its start deletes it', async ({ page, kestle }) => {
  await probeEditor(page, kestle, 'one two\nthree');
  await select(page, 5, 8); // "two"
  await page.keyboard.press('Control+Alt+n');
  await page.keyboard.type(' more');
  await page.keyboard.press('Control+Alt+n'); // inside the note: nothing
  expect(await records(page)).toEqual(['one ^[two more]', 'three']);
  await expect(page.locator('#testEditor .footnote')).toHaveAttribute('data-n', '1');

  await select(page, 2, 19); // from the first paragraph into the second
  await page.keyboard.press('Control+Alt+n');
  expect(await records(page)).toEqual(['one ^[two more]', 'three']);

  // An empty note at the end of "three": typing lands in it.
  await select(page, 22);
  await page.keyboard.press('Control+Alt+n');
  await page.keyboard.type('x');
  expect(await records(page)).toEqual(['one ^[two more]', 'three^[x]']);
  await expect(page.locator('#testEditor .footnote').nth(1)).toHaveAttribute('data-n', '2');

  await select(page, 6); // the start of the first note's text
  await page.keyboard.press('Backspace');
  expect(await records(page)).toEqual(['one ', 'three^[x]']);
  await expect(page.locator('#testEditor .footnote')).toHaveAttribute('data-n', '1');
});

test('a note stands in the margin at 1400 px and below its paragraph at 800 px', async ({ page, kestle }) => {
  const project = await seedProject(kestle, [
    {
      name: 'Chapter',
      kind: 'prose',
      paragraphs: [
        { level: 0, item: null, text: 'The moor was wide and the light was going.' },
        { level: 0, item: null, text: 'Nobody came.' },
      ],
    },
  ]);
  await page.setViewportSize({ width: 1400, height: 900 });
  await page.goto(kestle.projectUrl(project));
  await expect(page.locator('#editor.ProseMirror')).toBeFocused();
  await page.keyboard.press('Control+Home');
  await page.keyboard.press('End');
  await page.keyboard.press('Control+Alt+n');
  await page.keyboard.type('Seen from the road.');
  const text = page.locator('#editor .fn-text');
  await expect(text).toHaveText('Seen from the road.');
  await expect(page.locator('#editor .footnote')).toHaveAttribute('data-n', '1');

  const boxes = () =>
    page.evaluate(() => {
      const box = (el: Element) => el.getBoundingClientRect().toJSON();
      const editor = document.getElementById('editor')!;
      const first = editor.querySelector('p')!;
      const range = document.createRange();
      range.selectNodeContents(first.firstChild!);
      return { editor: box(editor), paragraph: box(first), words: range.getBoundingClientRect().toJSON(), note: box(editor.querySelector('.fn-text')!), next: box(editor.querySelectorAll('p')[1]!) };
    });
  await expect.poll(async () => (await boxes()).note.left > (await boxes()).editor.right).toBe(true);
  let b = await boxes();
  expect(Math.abs(b.note.top - b.words.top)).toBeLessThan(b.words.height);

  await page.setViewportSize({ width: 800, height: 900 });
  await expect.poll(async () => Math.round((await boxes()).note.left - (await boxes()).editor.left)).toBe(0);
  await expect.poll(async () => {
    const now = await boxes();
    // Below the paragraph's words and above the next paragraph, which the padding pushed down.
    return now.note.top > now.words.bottom && now.note.bottom <= now.next.top;
  }).toBe(true);
  b = await boxes();
  expect(Math.round(b.note.width)).toBe(Math.round(b.editor.width));
});

test('Ctrl+Alt+C inserts "@[smith2020|p. 12]", needs a key, and a click on the citation edits or removes it', async ({ page, kestle }) => {
  const project = await seedProject(kestle, [{ name: 'Chapter', kind: 'prose', paragraphs: [{ level: 0, item: null, text: 'As shown' }] }]);
  await probeEditor(page, kestle, 'As shown', project);
  await page.keyboard.press('Control+End');
  await page.keyboard.press('Control+Alt+c');
  const dialog = page.getByRole('dialog', { name: 'Insert citation' });
  await expect(dialog).toContainText('This project has no sources yet — import them from the Sources panel');
  await dialog.getByRole('button', { name: 'Insert' }).click();
  await expect(dialog).toContainText('A citation needs a key.');
  await dialog.getByPlaceholder('smith2020').fill(' smith2020 ');
  await expect(dialog).toContainText("Not in this project's sources: an export will show it as its key.");
  await dialog.getByPlaceholder('p. 12').fill('p. 12');
  await dialog.getByRole('button', { name: 'Insert' }).click();
  await expect(dialog).toHaveCount(0);
  await page.keyboard.type('.');
  expect(await records(page)).toEqual(['As shown@[smith2020|p. 12].']);

  await page.locator('#testEditor .cite').click();
  const editing = page.getByRole('dialog', { name: 'Citation' });
  await editing.getByPlaceholder('p. 12').fill('');
  await editing.getByRole('button', { name: 'Save' }).click();
  expect(await records(page)).toEqual(['As shown@[smith2020].']);
  await page.locator('#testEditor .cite').click();
  await page.getByRole('dialog', { name: 'Citation' }).getByRole('button', { name: 'Remove citation' }).click();
  expect(await records(page)).toEqual(['As shown.']);
  await expect(page.locator('#testEditor')).toBeFocused();
});

test('a citation cannot go on a page break', async ({ page, kestle }) => {
  const project = await seedProject(kestle, [
    {
      name: 'Chapter',
      kind: 'prose',
      paragraphs: ['Before', '\f', 'After'].map((text) => ({ level: 0, item: null, text })),
    },
  ]);
  await page.goto(kestle.projectUrl(project));
  await page.locator('#editor .page-break').click();
  await page.keyboard.press('Control+Alt+c');
  await expect(page.locator('#note')).toHaveText('A citation goes in body text, a heading or a note — not here');
  await expect(page.getByRole('dialog')).toHaveCount(0);
});

test('selecting a word shows "Format selection" above it; Bold makes it bold and keeps the selection; Escape hides it', async ({ page, kestle }) => {
  await probeEditor(page, kestle, 'one word here');
  await page.evaluate(() => (document.getElementById('testEditor')!.style.margin = '200px 0 0 300px'));
  await page.locator('#testEditor p').dblclick({ position: { x: 50, y: 8 } });
  const bar = page.getByRole('toolbar', { name: 'Format selection' });
  await expect(bar).toBeVisible();
  const word = await page.evaluate(() => window.getSelection()!.getRangeAt(0).getBoundingClientRect().toJSON());
  const box = (await bar.boundingBox())!;
  expect(Math.round(word.top - (box.y + box.height))).toBe(6);
  expect(Math.abs(box.x + box.width / 2 - (word.left + word.right) / 2)).toBeLessThan(2);

  await bar.getByRole('button', { name: /^Bold/ }).click();
  expect(await records(page)).toEqual(['one **word** here']);
  await expect(page.locator('#testEditor')).toBeFocused();
  await expect(bar.getByRole('button', { name: /^Bold/ })).toHaveAttribute('aria-pressed', 'true');
  expect(await page.evaluate(() => window.getSelection()!.toString())).toBe('word');

  await page.keyboard.press('Escape');
  await expect(bar).toBeHidden();
});

test('the toolbar goes below a selection at the top of the window and stays 8 px inside it', async ({ page, kestle }) => {
  await probeEditor(page, kestle, 'a');
  await page.evaluate(() => {
    const editor = document.getElementById('testEditor')!;
    editor.style.position = 'fixed';
    editor.style.top = '0';
    editor.style.left = '0';
  });
  await page.keyboard.press('Shift+End');
  const bar = page.getByRole('toolbar', { name: 'Format selection' });
  await expect(bar).toBeVisible();
  const box = (await bar.boundingBox())!;
  expect(box.x).toBe(8);
  const words = await page.evaluate(() => window.getSelection()!.getRangeAt(0).getBoundingClientRect().bottom);
  expect(Math.round(box.y - words)).toBe(6);
});
