import type { Page, Request } from '@playwright/test';
import { expect, seedProject, test, type Kestle } from './fixtures';

const para = (text: string) => ({ level: 0, item: null, text });

async function openBook(page: Page, kestle: Kestle, lines: string[]): Promise<string> {
  const project = await seedProject(kestle, [{ name: 'Book', kind: 'prose', paragraphs: lines.map(para) }]);
  await page.goto(kestle.projectUrl(project));
  await expect(page.locator('#editor.ProseMirror')).toBeFocused({ timeout: 20_000 });
  return project;
}

async function comment(page: Page, on: string, text: string, item = 'Comment on this paragraph…'): Promise<void> {
  await page.locator('#editor p', { hasText: on }).first().click({ button: 'right' });
  await page.getByRole('menuitem', { name: item }).click();
  const dialog = page.getByRole('dialog', { name: 'Leave a note' });
  await dialog.getByRole('textbox').fill(text);
  await dialog.getByRole('button', { name: 'Comment' }).click();
}

const panel = (page: Page) => page.locator('#panel-comments');

test('a note is left, answered, resolved and shown again', async ({ page, kestle }) => {
  await page.addInitScript(() => localStorage.setItem('kestle.author', 'Ada Lovelace'));
  await openBook(page, kestle, ['The mill stood by the river.', 'Night fell.']);
  await expect(page.locator('#rail-comments')).toBeHidden();

  await comment(page, 'The mill', 'Which mill?');
  const card = panel(page).locator('.cmt-card');
  await expect(card).toHaveCount(1);
  await expect(card.locator('.cmt-initials')).toHaveText('AL');
  await expect(card.locator('.cmt-author').first()).toHaveText('Ada Lovelace');
  await expect(panel(page).locator('.cmt-count')).toHaveText('1 open of 1');
  await expect(page.locator('#rail-comments')).toBeVisible();
  await expect(page.locator('#editor p.cmt-para')).toHaveText('The mill stood by the river.');

  await card.getByRole('button', { name: 'Reply' }).click();
  const reply = page.getByRole('dialog', { name: 'Reply to Ada Lovelace' });
  await reply.getByRole('textbox').fill('The old one.');
  await reply.getByRole('button', { name: 'Reply' }).click();
  await expect(card.locator('.cmt-replies li')).toHaveText(/The old one\./);

  await card.getByRole('button', { name: 'Resolve' }).click();
  await expect(panel(page).locator('.cmt-empty')).toHaveText('Every note here is resolved.');
  await expect(page.locator('#editor .cmt')).toHaveCount(0);
  await panel(page).getByLabel('Show resolved').check();
  await expect(panel(page).locator('.cmt-card.resolved')).toHaveCount(1);
  await expect(page.locator('#editor .cmt.cmt-done')).toHaveCount(1);
  await panel(page).getByRole('button', { name: 'Reopen' }).click();
  await expect(panel(page).locator('.cmt-count')).toHaveText('1 open of 1');
});

test('a quote is sent only when it lies within the paragraph', async ({ page, kestle }) => {
  const sent: Record<string, unknown>[] = [];
  page.on('request', (r: Request) => r.url().endsWith('/api/addcomment') && sent.push(r.postDataJSON()));
  await openBook(page, kestle, ['First line here.', 'Second line there.']);

  await page.locator('#editor p').first().dblclick({ position: { x: 12, y: 10 } });
  await page.locator('#editor p').first().click({ button: 'right', position: { x: 12, y: 10 } });
  await page.getByRole('menuitem', { name: 'Comment on the selection…' }).click();
  await page.getByRole('dialog', { name: 'Leave a note' }).getByRole('textbox').fill('On a word');
  await page.getByRole('dialog').getByRole('button', { name: 'Comment' }).click();
  await expect(panel(page).locator('.cmt-quote')).toHaveText('First');
  await expect(page.locator('#editor .cmt:not(.cmt-para)')).toHaveText('First');
  expect(sent[0]).toMatchObject({ para_text: 'First line here.', quote: 'First', para: 0, author: 'Me' });

  // From the middle of one paragraph into the next.
  const first = page.locator('#editor p').first();
  const box = await first.boundingBox();
  await page.mouse.move(box!.x + 30, box!.y + box!.height / 2);
  await page.mouse.down();
  const second = await page.locator('#editor p').nth(1).boundingBox();
  await page.mouse.move(second!.x + 40, second!.y + second!.height / 2);
  await page.mouse.up();
  await page.locator('#editor p').first().click({ button: 'right', position: { x: 40, y: 8 } });
  await page.getByRole('menuitem', { name: 'Comment on the selection…' }).click();
  await expect(page.getByRole('dialog', { name: 'Leave a note' })).toContainText('On this paragraph');
  await page.getByRole('dialog').getByRole('textbox').fill('Across');
  await page.getByRole('dialog').getByRole('button', { name: 'Comment' }).click();
  await expect(panel(page).locator('.cmt-card')).toHaveCount(2);
  expect(sent[1]).toMatchObject({ quote: null, para: 0 });
});

test('a note whose paragraph is deleted and saved goes adrift, last and unmarked', async ({ page, kestle }) => {
  const project = await openBook(page, kestle, ['Keep this.', 'Cut this line.', 'And this.']);
  await comment(page, 'Keep this', 'Fine');
  await comment(page, 'Cut this', 'Cut it?');
  await expect(panel(page).locator('.cmt-card')).toHaveCount(2);

  await page.locator('#editor p', { hasText: 'Cut this' }).click();
  await page.keyboard.press('Home');
  await page.keyboard.press('Shift+End');
  await page.keyboard.press('Backspace');
  await page.keyboard.press('Backspace');
  await page.keyboard.press('Control+s');
  await expect(panel(page).locator('.cmt-card').last().locator('.cmt-tag')).toHaveText('adrift');
  await expect(panel(page).locator('.cmt-card').last()).toContainText('Cut it?');
  await expect(panel(page).locator('.cmt-lost')).toHaveText('1 note lost the text it was left on.');
  await expect(page.locator('#editor .cmt')).toHaveCount(1);
  expect((await kestle.api('comments', { project, tab: 'Book' })).find((c: { text: string }) => c.text === 'Cut it?').para).toBeNull();
});
