import type { Page, Request } from '@playwright/test';
import { expect, seedProject, test, type Kestle } from './fixtures';

const DAY = 86_400_000;

interface Seeded {
  project: string;
  plan: string;
  plot: string;
  cards: Record<string, string>;
}

/** A project with the boards Plan (cards Alpha, Beta, Gamma, in that order) and Plot (empty). */
async function seedBoards(kestle: Kestle): Promise<Seeded> {
  const project = await seedProject(kestle, [
    { name: 'Book', kind: 'prose', paragraphs: [{ level: 0, item: null, text: 'It was dark.' }] },
  ]);
  const plan = (await kestle.api('newboard', { project, name: 'Plan' })).boards.at(-1).id;
  const plot = (await kestle.api('newboard', { project, name: 'Plot' })).boards.at(-1).id;
  const cards: Record<string, string> = {};
  for (const title of ['Alpha', 'Beta', 'Gamma']) {
    cards[title] = (await kestle.api('newcard', { project, board: plan, title, blocks: [], width: 4 })).card;
  }
  return { project, plan, plot, cards };
}

async function spots(kestle: Kestle, project: string, board: string) {
  const sheet = await kestle.api('boards', { project });
  return sheet.boards.find((b: { id: string }) => b.id === board).spots as { card: string; col: number; row: number }[];
}

async function openBoards(page: Page, kestle: Kestle, project: string): Promise<void> {
  await page.goto(kestle.projectUrl(project));
  await expect(page.locator('#editor.ProseMirror')).toBeFocused({ timeout: 20_000 });
  await page.keyboard.press('Alt+b');
  await expect(page.getByRole('region', { name: 'Boards' })).toBeVisible();
}

const live = (page: Page) => page.locator('.board-live');
const card = (page: Page, name: string) => page.locator('.board-card', { hasText: name });

function commands(page: Page, cmd: string): unknown[] {
  const sent: unknown[] = [];
  page.on('request', (r: Request) => r.url().endsWith(`/api/${cmd}`) && sent.push(r.postDataJSON()));
  return sent;
}

test('grabbing, moving and Escape put every card back; the edges say so', async ({ page, kestle }) => {
  const { project, plan, cards } = await seedBoards(kestle);
  const before = await spots(kestle, project, plan);
  const moves = commands(page, 'movecard');
  await openBoards(page, kestle, project);
  await expect(card(page, 'Alpha')).toBeFocused();
  await expect(page.getByRole('group', { name: 'Plan, board' })).toBeVisible();

  await page.keyboard.press('Space');
  await expect(live(page)).toHaveText('Grabbed Alpha. Arrow keys move it, Space drops it, Escape puts the board back.');
  await page.keyboard.press('ArrowLeft');
  await expect(live(page)).toHaveText('Edge of the board.');
  expect(moves).toEqual([]);

  await page.keyboard.press('ArrowRight');
  await expect(live(page)).toHaveText('Alpha. Row 1 of 1, column 2 of 4. Left of Beta. Pushed Beta and Gamma right.');
  await page.keyboard.press('ArrowRight');
  await expect.poll(() => moves.length).toBe(2);
  await page.keyboard.press('Escape');
  await expect(live(page)).toHaveText(/^Cancelled\. Alpha\. Row 1 of \d+, column 1 of 4\. /);
  expect(await spots(kestle, project, plan)).toEqual(before);
  await expect(page.getByRole('region', { name: 'Boards' })).toBeVisible();
  await expect(card(page, 'Alpha')).toBeFocused();

  // The card in the last column cannot grow.
  await page.keyboard.press('Escape');
  await expect(page.getByRole('region', { name: 'Boards' })).toBeHidden();
  await kestle.api('movecard', { project, board: plan, card: cards.Gamma, col: 3, row: 0, dir: 'down' });
  await page.keyboard.press('Alt+b');
  await expect(card(page, 'Alpha')).toBeFocused();
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  await expect(card(page, 'Gamma')).toBeFocused();
  await page.keyboard.press('Shift+ArrowRight');
  await expect(live(page)).toHaveText('No room to grow.');
});

test('a press that drifts does nothing; a still press picks up and drops on an empty cell', async ({ page, kestle }) => {
  const { project, plan, cards } = await seedBoards(kestle);
  await openBoards(page, kestle, project);
  const gamma = card(page, 'Gamma');
  const box = (await gamma.boundingBox())!;
  await page.mouse.move(box.x + 20, box.y + 20);
  await page.mouse.down();
  await page.mouse.move(box.x + 29, box.y + 20, { steps: 3 });
  await page.waitForTimeout(450);
  await page.mouse.up();
  await expect(gamma).not.toBeFocused();
  await expect(live(page)).toHaveText('');

  const empty = page.locator('.board-cell[data-col="1"][data-row="2"]');
  const target = (await empty.boundingBox())!;
  await page.mouse.move(box.x + 20, box.y + 20);
  await page.mouse.down();
  await page.waitForTimeout(400);
  await expect(live(page)).toHaveText('Picked up Gamma. Drag to move.');
  await page.mouse.move(target.x + 10, target.y + 10, { steps: 4 });
  await page.mouse.up();
  await expect.poll(async () => (await spots(kestle, project, plan)).find((s) => s.card === cards.Gamma)).toMatchObject({ col: 1, row: 2 });
  await expect(live(page)).toHaveText(/^Gamma\. Row 3 of 3, column 2 of 4/);
});

test('another board, the Trash and its days, and the list', async ({ page, kestle }) => {
  const { project } = await seedBoards(kestle);
  await page.clock.install();
  await openBoards(page, kestle, project);
  await expect(card(page, 'Alpha')).toBeFocused();

  await page.keyboard.press('Shift+F10');
  await page.getByRole('menuitem', { name: 'Also show on “Plot”' }).click();
  await expect(live(page)).toHaveText('Alpha is now on Plot as well. Still one card.');

  await card(page, 'Beta').click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Delete card…' }).click();
  await page.getByRole('alertdialog', { name: 'Delete “Beta”?' }).getByRole('button', { name: 'Move to Trash' }).click();
  await expect(live(page)).toHaveText('Beta moved to the Trash, from 1 board and the pile. Kept 60 days.');
  await expect(page.getByRole('button', { name: 'Trash (1)' })).toBeVisible();

  await page.clock.setSystemTime(Date.now() + 59 * DAY + 60_000);
  await page.getByRole('button', { name: 'Trash (1)' }).click();
  await expect(page.getByRole('dialog', { name: 'Trash' })).toContainText('deleted 59 days ago · 1 day left');
  await page.keyboard.press('Escape');
  await page.clock.setSystemTime(Date.now() + 61 * DAY + 60_000);
  await page.getByRole('button', { name: 'Trash (1)' }).click();
  await expect(page.getByRole('dialog', { name: 'Trash' })).toContainText('0 days left');
  await page.getByRole('dialog', { name: 'Trash' }).getByRole('button', { name: 'Restore' }).click();
  await expect(live(page)).toHaveText('Beta restored, to the pile and 1 board.');

  await page.getByRole('button', { name: 'List', exact: true }).click();
  await expect(page.getByRole('list', { name: 'Plan, as a list' })).toBeVisible();
  await page.getByRole('list', { name: 'Plan, as a list' }).getByRole('listitem').first().focus();
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowUp');
  await expect(live(page)).toHaveText('Alpha. 1 of 3. First.');

  await page.getByRole('button', { name: '‹ Close board' }).click();
  await expect(page.getByRole('region', { name: 'Boards' })).toBeHidden();
});
