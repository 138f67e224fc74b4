// Paragraph looks in the editor: alignment and front matter drawn beside the text, following the
// edits, stated with every save, and told apart from the text on disk.
import type { Page } from '@playwright/test';
import { emitShellEvent, expect, fakeShell, seedProject, test, type Kestle } from './fixtures';

const body = (text: string) => ({ level: 0, item: null, text });
const heading = (text: string) => ({ level: 1, item: null, text });

/** A project whose only tab holds these paragraphs, with the looks set on disk before it opens. */
async function seed(kestle: Kestle, paragraphs: ReturnType<typeof body>[], centred: number[] = []): Promise<string> {
  const project = await seedProject(kestle, [{ name: 'Chapter', kind: 'prose', paragraphs }]);
  for (const para of centred) {
    await kestle.api('setparagraphpresentation', { project, tab: 'Chapter', para_text: paragraphs[para]!.text, para, align: 'center', face: null, clear: false });
  }
  return project;
}

async function open(page: Page, kestle: Kestle, project: string): Promise<void> {
  await page.goto(kestle.projectUrl(project));
  await expect(page.locator('#editor.ProseMirror')).toBeVisible();
}

/** The tab's looks on disk, each without its unset members. */
async function looksOnDisk(kestle: Kestle, project: string): Promise<Record<string, unknown>[]> {
  const reply = await kestle.api('presentation', { project, tab: 'Chapter', id: null, paragraphs: null });
  return reply.paragraphs.map((p: Record<string, unknown>) =>
    Object.fromEntries(['para', 'align', 'front', 'space_after'].filter((k) => p[k] != null).map((k) => [k, p[k]])),
  );
}

const editorMenu = async (page: Page, block: string) => {
  await page.locator('#editor > *', { hasText: block }).first().click({ button: 'right' });
};

test('centring from the selection toolbar sets the look beside the text, and the menu says what is set', async ({ page, kestle }) => {
  const project = await seed(kestle, [body('Plain words here.'), body('Another line.')]);
  await open(page, kestle, project);
  await page.locator('#editor p', { hasText: 'Plain words here.' }).dblclick();
  const toolbar = page.getByRole('toolbar', { name: 'Format selection' });
  await toolbar.getByRole('button', { name: 'Alignment' }).click();
  await expect(page.getByRole('menuitem', { name: /Leave it to the template/ })).toBeDisabled();
  await page.getByRole('menuitem', { name: 'Center' }).click();
  await expect(page.locator('#note')).toHaveText('Set center · carried beside the text, not in it');
  await expect(page.locator('#editor p.al-center')).toHaveText('Plain words here.');
  expect(await looksOnDisk(kestle, project)).toEqual([{ para: 0, align: 'center' }]);
  await expect(toolbar.getByRole('button', { name: 'Alignment: center' })).toHaveAttribute('aria-pressed', 'true');
});

test('a centred paragraph stays centred through Enter, a heading does not pass its centring on, and a save keeps it', async ({ page, kestle }) => {
  const project = await seed(kestle, [heading('Part One'), body('The rain fell all night long.')], [0, 1]);
  await open(page, kestle, project);
  const editor = page.locator('#editor');
  await expect(editor.locator('h1.al-center')).toHaveText('Part One');
  await expect(editor.locator('p.al-center')).toHaveText('The rain fell all night long.');

  await editor.getByText('The rain fell all night long.').click();
  await page.keyboard.press('End');
  for (let i = 0; i < 'all night long.'.length; i++) await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('Enter');
  await expect(editor.locator('p.al-center')).toHaveText(['The rain fell ', 'all night long.']);

  await editor.locator('h1').click();
  await page.keyboard.press('End');
  await page.keyboard.press('Enter');
  // The new paragraph is drawn before the words go into it.
  await expect(editor.locator('h1 + p')).toHaveText('');
  await page.waitForTimeout(300);
  await page.keyboard.type('Under the heading');
  await expect(editor.locator('p', { hasText: 'Under the heading' })).not.toHaveClass(/al-center/);

  await editorMenu(page, 'Under the heading');
  await page.getByRole('menuitem', { name: /Checkpoint now/ }).click();
  await expect(page.locator('#note')).toHaveText(/Checkpoint/);
  await expect.poll(() => looksOnDisk(kestle, project)).toEqual([
    { para: 0, align: 'center' },
    { para: 2, align: 'center' },
    { para: 3, align: 'center' },
  ]);
  await page.reload();
  await expect(editor.locator('.al-center')).toHaveText(['Part One', 'The rain fell ', 'all night long.']);
});

test('a heading is saved with the empty paragraphs after it, and front matter needs words', async ({ page, kestle }) => {
  const project = await seed(kestle, [heading('Title'), body('Dedication to the moor.')]);
  await open(page, kestle, project);
  await editorMenu(page, 'Dedication to the moor.');
  await page.getByRole('menuitem', { name: 'Mark as front matter' }).click();
  await expect(page.locator('#note')).toHaveText('1 paragraph marked as front matter · set as written, not a chapter');
  await expect(page.locator('#editor p.fm')).toHaveText('Dedication to the moor.');

  // Three empty paragraphs under the heading: the space after it.
  await page.locator('#editor h1').click();
  await page.keyboard.press('End');
  for (let i = 0; i < 3; i++) await page.keyboard.press('Enter');
  const blank = page.locator('#editor > p').first();
  await expect(page.locator('#editor > p')).toHaveText(['', '', '', 'Dedication to the moor.']);
  await expect(page.locator('#editor p.fm')).toHaveText('Dedication to the moor.');
  await blank.click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Mark as front matter' }).click();
  await expect(page.locator('#note')).toHaveText('Front matter is paragraphs with words — put the caret in one');

  await blank.click({ button: 'right' });
  await page.getByRole('menuitem', { name: /Checkpoint now/ }).click();
  await expect(page.locator('#note')).toHaveText(/Checkpoint/);
  await expect.poll(() => looksOnDisk(kestle, project)).toEqual([
    { para: 0, space_after: 3 },
    { para: 1, front: true },
  ]);
});

test('when the looks cannot be read, a save carries them over instead of removing them', async ({ page, kestle }) => {
  const project = await seed(kestle, [body('Centred and kept.'), body('Plain.')], [0]);
  await open(page, kestle, project);
  await expect(page.locator('#editor p.al-center')).toHaveText('Centred and kept.');
  await page.route('**/api/presentation', (route) => route.fulfill({ status: 500, body: 'the sidecar is unreadable' }));
  await page.locator('#editor p', { hasText: 'Plain.' }).click();
  await page.keyboard.press('End');
  await page.keyboard.type(' More.');
  await editorMenu(page, 'Plain. More.');
  await page.getByRole('menuitem', { name: /Checkpoint now/ }).click();
  await expect(page.locator('#note')).toHaveText(/Checkpoint/);
  await expect(page.locator('#editor .al-center')).toHaveCount(0);
  expect(await looksOnDisk(kestle, project)).toEqual([{ para: 0, align: 'center' }]);
});

test('"How this paragraph is set" on a centred paragraph finds disk and editor agreeing', async ({ page, kestle }) => {
  await fakeShell(page);
  const project = await seed(kestle, [body('A centred line.')], [0]);
  await open(page, kestle, project);
  await page.locator('#editor p.al-center').click();
  await emitShellEvent(page, 'menu', 'how-set');
  const overlay = page.locator('#verify');
  await expect(overlay).toBeVisible();
  await expect(overlay).toContainText('How this paragraph is set');
  await expect(overlay).toContainText('✓ on disk: center');
  await expect(overlay).toContainText('✓ in the editor: center');
  await expect(overlay.locator('.how-set-verdict')).toHaveText(
    'These agree. If the page still looks wrong, the problem is further out — the export, not the editor.',
  );
});
