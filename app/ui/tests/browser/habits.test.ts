// The Habits panel: a check on request, a habit's occurrences stepped through in the editor,
// dismissals followed by a new check, and the author's own lists kept whole.
import type { Page, Request } from '@playwright/test';
import { expect, seedProject, test, type Kestle } from './fixtures';

const line = 'The morning was grey over the moor and the road ran down to the river. Suddenly she turned and looked back at the house. He nodded slowly and smiled.';

async function openDraft(page: Page, kestle: Kestle): Promise<string> {
  const paragraphs = Array.from({ length: 30 }, () => ({ level: 0, item: null, text: line }));
  const project = await seedProject(kestle, [{ name: 'Chapter', kind: 'prose', paragraphs }]);
  return project;
}

function requestsTo(page: Page, cmd: string): unknown[] {
  const bodies: unknown[] = [];
  page.on('request', (request: Request) => {
    if (new URL(request.url()).pathname === `/api/${cmd}`) bodies.push(request.postDataJSON());
  });
  return bodies;
}

test('a check lists the habits, steps through one in the editor, and a dismissal goes with the next check', async ({ page, kestle }) => {
  const project = await openDraft(page, kestle);
  await page.goto(kestle.projectUrl(project));
  await expect(page.locator('#editor.ProseMirror')).toBeVisible();
  await page.locator('#rail-habits').click();
  const panel = page.locator('#panel-habits');
  await panel.getByRole('button', { name: 'Check this draft' }).click();
  await expect(panel.getByRole('button', { name: 'Check again' })).toBeVisible();
  const count = panel.locator('.habits-count');
  await expect(count).toHaveText(/^870 words · \d+ habits$/);
  const habits = Number(/· (\d+) habits/.exec((await count.textContent())!)![1]);
  const first = panel.locator('li.habit').first();
  await expect(first.locator('.habit-facts')).toHaveText('30 uses · fiction ~0.0');
  const label = (await first.locator('.habit-name span').first().textContent())!;

  await first.locator('.habit-name').click();
  await expect(first.locator('.habit-where')).toHaveText('1 of 30');
  await expect(page.locator('#editor .habit-hit')).toHaveCount(30);
  const selected = () => page.evaluate(() => getSelection()!.toString());
  expect(label.toLowerCase()).toContain((await selected()).toLowerCase().split(' ')[1]!);
  await first.getByRole('button', { name: 'Previous' }).click();
  await expect(first.locator('.habit-where')).toHaveText('30 of 30');
  await first.getByRole('button', { name: 'Next' }).click();
  await expect(first.locator('.habit-where')).toHaveText('1 of 30');

  await first.getByRole('button', { name: 'Not a habit' }).click();
  await expect(count).toHaveText(`870 words · ${habits - 1} habits · 1 dismissed`);
  await expect(panel.locator('li.habit .habit-name span:first-child')).not.toContainText([label]);
  await expect(page.locator('#editor .habit-hit')).toHaveCount(0);
});

test('"New list…" before any check keeps the lists the project already has', async ({ page, kestle }) => {
  const project = await openDraft(page, kestle);
  await kestle.api('sethabitlists', { project, lists: [{ name: 'Softeners', words: ['slowly', 'quite'] }] });
  const set = requestsTo(page, 'sethabitlists');
  await page.goto(kestle.projectUrl(project));
  await expect(page.locator('#editor.ProseMirror')).toBeVisible();
  await page.locator('#rail-habits').click();
  const panel = page.locator('#panel-habits');
  await panel.getByRole('button', { name: 'New list…' }).click();
  await page.getByRole('dialog', { name: 'A list of your own' }).locator('input').fill('Flag words');
  await page.getByRole('button', { name: 'Next' }).click();
  await page.getByRole('dialog', { name: 'Words in “Flag words”' }).locator('input').fill(' suddenly, , grey ,');
  await page.getByRole('button', { name: 'Save list' }).click();
  await expect(panel.locator('.habits-count')).toBeVisible();
  expect(set).toEqual([
    {
      project,
      lists: [
        { name: 'Softeners', words: ['slowly', 'quite'] },
        { name: 'Flag words', words: ['suddenly', 'grey'] },
      ],
    },
  ]);
  await expect(panel.locator('li.habit', { hasText: 'Flag words' })).toContainText('60 uses');
});
