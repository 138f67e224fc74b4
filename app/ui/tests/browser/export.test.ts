import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page, Route } from '@playwright/test';
import { emitShellEvent, expect, fakeShell, pickersOpened, seedProject, test, type Kestle, type SeedTab } from './fixtures';

const p = (text: string) => ({ level: 0, item: null, text });
const h = (text: string) => ({ level: 1, item: null, text });

const chapters: SeedTab = {
  name: 'Moor',
  kind: 'prose',
  paragraphs: [h('One'), p('The moor was wide.'), h('Either/Or'), p('Two roads went on.'), h('Three'), p('Rain, then more rain.')],
};

async function openProject(page: Page, kestle: Kestle, tabs: SeedTab[]): Promise<string> {
  const project = await seedProject(kestle, tabs);
  await page.goto(kestle.projectUrl(project));
  await expect(page.locator('#editor.ProseMirror')).toBeVisible();
  return project;
}

const shown = (page: Page) => page.locator('#exportMode');
const preview = (page: Page) => page.locator('#exportMode .ex-preview');
const exportButton = (page: Page) => shown(page).getByRole('button', { name: 'Export', exact: true });

test('a tab without headings offers no chapters, and the whole tab previews with what the typeset changes', async ({ page, kestle }) => {
  await openProject(page, kestle, [{ name: 'Letter', kind: 'prose', paragraphs: [p('Dear editor,'), p('here it is.')] }]);
  await page.locator('#exportDoc').click();
  await expect(shown(page).getByRole('heading', { name: 'Export “Letter”' })).toBeVisible();
  await expect(shown(page).getByRole('radio', { name: 'The whole manuscript' })).toBeFocused();
  await expect(preview(page).locator('.ex-summary')).toHaveText('5 words · DOCX');
  await expect(preview(page).locator('.ex-warnings li').first()).toContainText('Standard manuscript');
  await expect(exportButton(page)).toBeEnabled();
  await expect(shown(page).getByLabel('File name')).toHaveValue('Letter.docx');

  await shown(page).getByRole('radio', { name: 'As written' }).check();
  await expect(preview(page)).toContainText('As written changes nothing here.');
  await expect(shown(page).getByRole('button', { name: 'Edit…' })).toBeHidden();

  await shown(page).getByRole('radio', { name: 'Chapters' }).check();
  await expect(shown(page)).toContainText('No headings in this manuscript, so there are no chapters to choose.');
  await expect(preview(page)).toHaveText('Nothing selected.');
  await expect(exportButton(page)).toBeDisabled();

  await page.keyboard.press('Escape');
  await expect(shown(page)).toBeHidden();
  await expect(page.locator('#exportDoc')).toBeFocused();
});

test('chapters chosen in the outline open the screen with their name, and a typed name follows the format', async ({ page, kestle }) => {
  await openProject(page, kestle, [chapters]);
  await page.getByRole('button', { name: 'Select sections to copy or export' }).click();
  await page.getByRole('checkbox', { name: 'Select One' }).check();
  await page.getByRole('checkbox', { name: 'Select Three' }).check();
  await page.locator('#outline').getByRole('button', { name: 'Export…' }).click();

  const name = shown(page).getByLabel('File name');
  await expect(shown(page).getByRole('radio', { name: 'Chapters' })).toBeChecked();
  await expect(name).toHaveValue('One–Three.docx');
  // Chapters One and Three: the heading line and the paragraph of each.
  await expect(preview(page).locator('.ex-summary')).toHaveText('12 words · DOCX');
  await shown(page).getByRole('checkbox', { name: 'One' }).uncheck();
  await shown(page).getByRole('checkbox', { name: 'Either/Or' }).check();
  await expect(name).toHaveValue('Either-Or–Three.docx');

  await name.fill('Query letter.pdf');
  await shown(page).getByRole('radio', { name: /^LaTeX/ }).check();
  await expect(name).toHaveValue('Query letter.tex');
  await shown(page).getByRole('radio', { name: /^DOCX/ }).check();
  await expect(name).toHaveValue('Query letter.docx');
  await name.fill('');
  await shown(page).getByRole('radio', { name: 'The whole manuscript' }).check();
  await expect(name).toHaveValue('Moor.docx');

  await shown(page).getByRole('spinbutton', { name: 'Number of pages' }).fill('0');
  await expect(shown(page).getByRole('radio', { name: /^First/ })).toBeChecked();
  await expect(name).toHaveValue('Moor — first 1 pages.docx');

  await shown(page).getByRole('button', { name: '← Back to the manuscript' }).click();
  await expect(shown(page)).toBeHidden();
});

test('a change made while a dry run is slow leaves only the newest preview on screen', async ({ page, kestle }) => {
  await openProject(page, kestle, [chapters]);
  await page.locator('#exportDoc').click();
  await expect(preview(page).locator('.ex-summary')).toHaveText('18 words · DOCX');

  let release!: () => void;
  const released = new Promise<void>((done) => (release = done));
  let held: Promise<void> | undefined;
  let first = true;
  await page.route('**/api/exportselection', async (route: Route) => {
    if (!first) return route.continue();
    first = false;
    held = (async () => {
      const response = await route.fetch();
      await released;
      await route.fulfill({ response });
    })();
  });
  await shown(page).getByRole('radio', { name: /^PDF/ }).check();
  await expect.poll(() => held !== undefined).toBe(true);
  await shown(page).getByRole('radio', { name: /^LaTeX/ }).check();
  await expect(preview(page).locator('.ex-summary')).toHaveText('18 words · LaTeX');
  release();
  await held;
  // The slow reply has arrived; give the page a moment in which it could wrongly paint it.
  await page.waitForTimeout(300);
  await expect(preview(page).locator('.ex-summary')).toHaveText('18 words · LaTeX');
  await expect(preview(page)).not.toContainText('PDF');
  await expect(exportButton(page)).toBeEnabled();
});

test('exports into a chosen folder, then saves a PDF beside the DOCX', async ({ page, kestle }) => {
  const folder = mkdtempSync(join(tmpdir(), 'kestle-export-'));
  try {
    await fakeShell(page, { open: folder });
    const project = await openProject(page, kestle, [chapters]);
    await emitShellEvent(page, 'menu', 'export');
    await expect(shown(page)).toBeVisible();
    await expect(shown(page).locator('.ex-folder')).toHaveText(`${project}/exports`);
    await shown(page).getByRole('button', { name: 'Change…' }).click();
    await expect(shown(page).locator('.ex-folder')).toHaveText(folder);
    expect(await pickersOpened(page)).toEqual([
      { directory: true, multiple: false, defaultPath: `${project}/exports`, title: 'Export into which folder' },
    ]);
    expect(await page.evaluate(() => localStorage.getItem('kestle.exportDir'))).toBe(folder);

    await shown(page).getByRole('textbox', { name: "Author's name, for this project" }).fill('  Ann Vale ');
    await shown(page).getByRole('textbox', { name: "Author's name, for this project" }).press('Tab');
    await expect(preview(page).locator('.ex-summary')).toHaveText('18 words · DOCX');
    await expect.poll(async () => (await kestle.api('projects')).find((x: { path: string }) => x.path === project)?.author).toBe('Ann Vale');

    await exportButton(page).click();
    const docx = join(folder, 'Moor.docx');
    await expect(shown(page).locator('.ex-done')).toHaveText(`Exported to ${docx}`);
    await expect(page.locator('#note')).toHaveText(`Exported · 18 words · ${docx}`);
    expect(readFileSync(docx).subarray(0, 2).toString()).toBe('PK');
    expect(execFileSync('unzip', ['-l', docx]).toString()).toContain('word/document.xml');

    await shown(page).getByRole('button', { name: 'Also save a PDF beside it' }).click();
    const pdf = join(folder, 'Moor.pdf');
    await expect(shown(page).locator('.ex-pdf-line')).toHaveText(`Saved ${pdf} — its preview shows the pages as they print.`, {
      timeout: 20_000,
    });
    expect(readFileSync(pdf).subarray(0, 5).toString()).toBe('%PDF-');
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test('a failed export says why and keeps Export ready', async ({ page, kestle }) => {
  await openProject(page, kestle, [chapters]);
  // A file where the folder should be: nothing can be written beneath it.
  const notAFolder = join(kestle.home, 'not-a-folder');
  writeFileSync(notAFolder, '');
  await page.evaluate((folder) => localStorage.setItem('kestle.exportDir', folder), notAFolder);
  await page.locator('#exportDoc').click();
  await expect(exportButton(page)).toBeEnabled();
  await exportButton(page).click();
  await expect(shown(page).locator('.ex-result .ex-error')).toContainText('Could not export: ');
  await expect(exportButton(page)).toBeEnabled();
});

test('a new typeset is created and chosen, then edited away', async ({ page, kestle }) => {
  const project = await openProject(page, kestle, [chapters]);
  await page.locator('#exportDoc').click();
  await expect(shown(page).getByRole('radio', { name: 'Standard manuscript' })).toBeChecked();
  await shown(page).getByRole('button', { name: 'New typeset…' }).click();

  const dialog = page.getByRole('dialog', { name: 'New typeset, from “Standard manuscript”' });
  await expect(dialog.getByLabel('Name')).toHaveValue('Standard manuscript (copy)');
  await expect(dialog.getByRole('button', { name: 'Delete typeset…' })).toHaveCount(0);
  await dialog.getByLabel('Name').fill('  ');
  await dialog.getByRole('button', { name: 'Create typeset' }).click();
  await expect(dialog.locator('.ts-error')).toHaveText('A typeset needs a name.');
  await dialog.getByLabel('Name').fill('As written');
  await dialog.getByRole('button', { name: 'Create typeset' }).click();
  await expect(dialog.locator('.ts-error')).toHaveText('There is already a typeset called “As written”.');
  await dialog.getByLabel('Name').fill('Mon Livre');
  await dialog.getByLabel('Paper').selectOption('6x9');
  await dialog.getByLabel('Justified').selectOption('off');
  await dialog.getByRole('textbox', { name: 'Foot, centre' }).fill('{page}');
  await dialog.getByRole('button', { name: 'Create typeset' }).click();

  await expect(page.locator('#note')).toHaveText('Typeset “Mon Livre” created.');
  await expect(shown(page).getByRole('radio', { name: 'Mon Livre' })).toBeChecked();
  await expect(shown(page).getByRole('radio', { name: 'Mon Livre' })).toBeFocused();
  const saved = JSON.parse(readFileSync(join(project, 'typesets.json'), 'utf8'));
  expect(JSON.stringify(saved)).toContain('"mon-livre"');
  const created = (await kestle.api('typesets', { project })).find((t: { id: string }) => t.id === 'mon-livre');
  expect(created).toMatchObject({ name: 'Mon Livre', paper: { width_pt: 432, height_pt: 648 }, justify: false });
  expect(created.running).toMatchObject({ footer: { center: '{page}' } });
  await expect(preview(page).locator('.ex-warnings')).toContainText('Mon Livre');

  await shown(page).getByRole('button', { name: 'Edit…' }).click();
  const edit = page.getByRole('dialog', { name: 'Edit “Mon Livre”' });
  await expect(edit.getByLabel('Paper')).toHaveValue('6x9');
  await edit.getByRole('button', { name: 'Delete typeset…' }).click();
  const sure = page.getByRole('alertdialog', { name: 'Delete the typeset “Mon Livre”?' });
  await sure.getByRole('button', { name: 'Delete typeset' }).click();
  await expect(page.locator('#note')).toHaveText('Typeset “Mon Livre” deleted.');
  await expect(shown(page).getByRole('radio', { name: 'Standard manuscript' })).toBeChecked();
  await expect(shown(page).getByRole('radio', { name: 'Mon Livre' })).toHaveCount(0);
  await expect(shown(page).getByRole('button', { name: 'Edit…' })).toBeHidden();
});

test('the first pages are measured in the typeset and the preview tells where they stop', async ({ page, kestle }) => {
  const long = Array.from({ length: 24 }, (_, i) => p(`Paragraph ${i + 1} begins here and ${'goes on across the moor '.repeat(14)}`));
  await openProject(page, kestle, [{ name: 'Moor', kind: 'prose', paragraphs: long }]);
  await page.locator('#exportDoc').click();
  await expect(preview(page).locator('.ex-summary')).toBeVisible();
  await shown(page).getByRole('spinbutton', { name: 'Number of pages' }).fill('1');
  await expect(preview(page)).toHaveText('Measuring 1 pages in Standard manuscript…');
  await expect(preview(page).locator('.ex-summary')).toHaveText(/^[\d,]+ words · 1 page in Standard manuscript · DOCX$/, {
    timeout: 25_000,
  });
  await expect(preview(page).locator('.ex-stops')).toHaveText(/^Stops before: “Paragraph \d+ begins here and goes on across…”$/);
});

test('HTML and EPUB exports of the whole tab are written where the screen says', async ({ page, kestle }) => {
  await openProject(page, kestle, [chapters]);
  const folder = join(kestle.home, 'out');
  await page.evaluate((out) => localStorage.setItem('kestle.exportDir', out), folder);
  await page.locator('#exportDoc').click();
  for (const [label, file] of [
    ['HTML', 'Moor.html'],
    ['EPUB', 'Moor.epub'],
  ] as const) {
    await shown(page).getByRole('radio', { name: new RegExp(`^${label}`) }).check();
    await expect(preview(page).locator('.ex-summary')).toHaveText(`18 words · ${label}`);
    await expect(shown(page).getByLabel('File name')).toHaveValue(file);
    await exportButton(page).click();
    await expect(shown(page).locator('.ex-done')).toHaveText(`Exported to ${join(folder, file)}`);
    await expect(shown(page).getByRole('button', { name: 'Also save a PDF beside it' })).toHaveCount(0);
  }
  expect(readFileSync(join(folder, 'Moor.html'), 'utf8')).toContain('<!DOCTYPE html>');
  expect(execFileSync('unzip', ['-p', join(folder, 'Moor.epub'), 'mimetype']).toString()).toBe('application/epub+zip');
});
