import type { Page, Request } from '@playwright/test';
import { expect, seedProject, test, type Kestle } from './fixtures';

// A 1×1 PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
);

async function seeded(kestle: Kestle, blocks: unknown[][] = [[]]): Promise<{ project: string; board: string; cards: string[] }> {
  const project = await seedProject(kestle, [
    { name: 'Book', kind: 'prose', paragraphs: [{ level: 0, item: null, text: 'It was dark.' }] },
  ]);
  const board = (await kestle.api('newboard', { project, name: 'Plan' })).boards.at(-1).id;
  const cards: string[] = [];
  for (const [i, b] of blocks.entries()) {
    cards.push((await kestle.api('newcard', { project, board, title: `Card ${i + 1}`, blocks: b, width: 4 })).card);
  }
  return { project, board, cards };
}

async function openBoards(page: Page, kestle: Kestle, project: string): Promise<void> {
  await page.goto(kestle.projectUrl(project));
  await expect(page.locator('#editor.ProseMirror')).toBeFocused({ timeout: 20_000 });
  await page.keyboard.press('Alt+b');
  await expect(page.locator('.board-card').first()).toBeFocused();
}

function edits(page: Page): unknown[] {
  const sent: unknown[] = [];
  page.on('request', (r: Request) => r.url().endsWith('/api/editcard') && sent.push(r.postDataJSON()));
  return sent;
}

const live = (page: Page) => page.locator('.board-live');
const stored = async (kestle: Kestle, project: string, id: string) => (await kestle.api('boards', { project })).cards[id];

test('typing saves once after a pause; Escape at once still saves; an unchanged card sends nothing', async ({ page, kestle }) => {
  const { project, cards } = await seeded(kestle, [[{ kind: 'text', text: 'Opening' }]]);
  const sent = edits(page);
  await openBoards(page, kestle, project);
  await page.keyboard.press('Enter');
  await expect(live(page)).toHaveText('Editing Card 1. Escape to stop.');
  const title = page.getByRole('textbox', { name: 'Title' });
  await expect(title).toBeFocused();
  await title.press('End');
  await page.keyboard.type(' and more', { delay: 30 });
  await page.waitForTimeout(1_000);
  expect(sent).toHaveLength(1);
  expect(sent[0]).toMatchObject({ title: 'Card 1 and more', blocks: [{ kind: 'text', text: 'Opening' }] });

  await page.getByRole('textbox', { name: 'Text' }).focus();
  await page.keyboard.type(' scene');
  await page.keyboard.press('Escape');
  await expect(live(page)).toHaveText(/^Stopped editing\. Card 1 and more\. Row 1 of 1, column 1 of 4/);
  await expect.poll(() => sent.length).toBe(2);
  expect((await stored(kestle, project, cards[0]!)).blocks).toEqual([{ kind: 'text', text: 'Opening scene' }]);
  await expect(page.locator('.board-card').first()).toBeFocused();

  await page.keyboard.press('Enter');
  await page.keyboard.press('Escape');
  await expect(live(page)).toHaveText(/^Stopped editing\./);
  await page.waitForTimeout(800);
  expect(sent).toHaveLength(2);
});

test('list items keep their addresses as links; a script address stays text', async ({ page, kestle }) => {
  const { project, cards } = await seeded(kestle, [[{ kind: 'text', text: '[x](javascript:alert(1)) and [ok](https://example.org/ok)' }]]);
  await openBoards(page, kestle, project);
  const first = page.locator('.board-card').first();
  await expect(first.locator('a')).toHaveCount(1);
  await expect(first.locator('a')).toHaveAttribute('href', 'https://example.org/ok');
  await expect(first.locator('a')).toHaveAttribute('rel', 'noopener noreferrer');
  await expect(first).toContainText('[x](javascript:alert(1))');

  await page.keyboard.press('Enter');
  await page.getByRole('button', { name: 'Add a block ▾' }).click();
  await page.getByRole('menuitem', { name: 'List at the end', exact: true }).click();
  await expect(live(page)).toHaveText('List added. Type the first item.');
  await expect(page.getByRole('textbox', { name: 'Item' })).toBeFocused();
  await page.keyboard.type('Read this https://example.org/a');
  await page.keyboard.press('Enter');
  await page.keyboard.type('https://example.org/b');
  await page.keyboard.press('Escape');
  await expect.poll(async () => (await stored(kestle, project, cards[0]!)).blocks[1]).toEqual({
    kind: 'list',
    ordered: false,
    items: [
      { text: 'Read this', url: 'https://example.org/a' },
      { text: 'https://example.org/b', url: 'https://example.org/b' },
    ],
  });
  await expect(page.locator('.board-card').first().locator('li a').first()).toHaveText('Read this');
});

test('block menus: the first cannot move up; a list becomes numbered', async ({ page, kestle }) => {
  const { project, cards } = await seeded(kestle, [[{ kind: 'list', items: [{ text: 'one' }] }, { kind: 'text', text: 'after' }]]);
  await openBoards(page, kestle, project);
  await page.keyboard.press('Enter');
  await page.getByRole('button', { name: 'This block' }).first().click();
  const up = page.getByRole('menuitem', { name: /^Move up/ });
  await expect(up).toBeDisabled();
  await expect(up).toHaveAttribute('title', 'Already first');
  await page.getByRole('menuitem', { name: 'Make it numbered' }).click();
  await expect(live(page)).toHaveText('Now numbered.');
  await expect.poll(async () => (await stored(kestle, project, cards[0]!)).blocks[0].ordered).toBe(true);
});

test('three pictures dropped on an empty cell make a card with a gallery', async ({ page, kestle }) => {
  const { project, board } = await seeded(kestle);
  await openBoards(page, kestle, project);
  const cell = page.locator('.board-cell[data-col="2"][data-row="1"]');
  const drop = await page.evaluateHandle((png) => {
    const data = new DataTransfer();
    const bytes = Uint8Array.from(atob(png), (c) => c.charCodeAt(0));
    for (const name of ['a.png', 'b.png', 'c.png']) data.items.add(new File([bytes], name, { type: 'image/png' }));
    return data;
  }, PNG.toString('base64'));
  const box = (await cell.boundingBox())!;
  const at = { clientX: box.x + box.width / 2, clientY: box.y + box.height / 2 };
  await cell.dispatchEvent('dragover', { dataTransfer: drop, ...at });
  await cell.dispatchEvent('drop', { dataTransfer: drop, ...at });
  await expect(live(page)).toHaveText('New card from 3 pictures, not described yet.');
  const sheet = await kestle.api('boards', { project });
  const made = Object.values(sheet.cards as Record<string, { id: string; blocks: { kind: string; shots: unknown[] }[] }>).find(
    (c) => c.blocks[0]?.kind === 'gallery',
  )!;
  expect(made.blocks).toHaveLength(1);
  expect(made.blocks[0]!.shots).toHaveLength(3);
  expect(sheet.boards.find((b: { id: string }) => b.id === board).spots.find((s: { card: string }) => s.card === made.id)).toMatchObject({ col: 2, row: 1 });

  await page.getByRole('button', { name: 'Remove this picture from the gallery' }).first().click();
  await expect(live(page)).toHaveText('Picture removed from the gallery.');
  await expect.poll(async () => (await stored(kestle, project, made.id)).blocks[0].shots.length).toBe(2);
});

test('a pasted web picture is not fetched; the note names its server', async ({ page, kestle }) => {
  const { project, cards } = await seeded(kestle, [[{ kind: 'text', text: 'Here' }]]);
  await openBoards(page, kestle, project);
  await page.keyboard.press('Enter');
  await page.getByRole('textbox', { name: 'Text' }).focus();
  await page.evaluate(() => {
    const data = new DataTransfer();
    data.setData('text/html', '<p><img src="https://www.example.org/p.png"></p>');
    document.activeElement!.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  });
  const text =
    'That picture is on example.org, not on your clipboard — only a link to it was copied. Kestle does not fetch from the network, so save the image to your disk and drop it in.';
  await expect(page.locator('#note')).toHaveText(text);
  await expect(live(page)).toHaveText(text);
  await page.keyboard.press('Escape');
  expect((await stored(kestle, project, cards[0]!)).blocks).toEqual([{ kind: 'text', text: 'Here' }]);
});
