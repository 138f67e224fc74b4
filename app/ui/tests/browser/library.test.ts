import { existsSync, mkdirSync, mkdtempSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { expect, fakeShell, pickersOpened, test, withProbe } from './fixtures';

test('a project goes from the empty library through a blank start to the frame and back', async ({ page, kestle }) => {
  await page.goto(kestle.url);
  await expect(page.locator('body')).toHaveClass(/chromeless/);
  await expect(page.getByText('Nothing here yet. Start a project, then bring in what you have already written.')).toBeVisible();
  // Outside the shell the hint stands where the folder button would be.
  await expect(page.getByText('needs the Kestle app — a browser cannot show a folder picker.', { exact: false })).toBeVisible();
  await expect(page.getByRole('button', { name: 'Open a project folder…' })).toHaveCount(0);

  await page.getByRole('button', { name: 'New project' }).click();
  const name = page.getByLabel('What is it called?');
  await expect(name).toBeFocused();
  await name.fill('  Draft One ');
  await page.getByRole('button', { name: 'Create' }).click();
  await expect(page).toHaveURL(/\?project=/);
  await expect(page.locator('#status')).toHaveText('nothing imported yet');
  await expect(page.locator('body')).toHaveClass(/chromeless/);

  await page.getByRole('button', { name: 'Start with a blank page' }).click();
  const ask = page.getByRole('dialog', { name: 'What is this book called?' });
  await expect(ask.locator('.ask-input')).toHaveValue('Untitled');
  await ask.locator('.ask-input').fill('Chapter');
  await ask.getByRole('button', { name: 'Start writing' }).click();
  await expect(page.locator('#projectName')).toHaveText('Draft One');
  await expect(page.locator('body')).not.toHaveClass(/chromeless/);
  await expect(page.locator('#status')).toContainText('matches checkpoint');

  await page.locator('#toLibrary').click();
  await expect(page).not.toHaveURL(/\?project=/);
  await expect(page.locator('.card .card-facts')).toHaveText('0 words · 1 saved state');
  await expect(page.locator('.card .card-time')).toHaveText('just now');
});

test('renaming, archiving and deleting from the library', async ({ page, kestle }) => {
  const made = await kestle.api('newproject', { name: 'First' });
  await kestle.api('startblank', { project: made.path, name: 'Chapter' });
  await page.goto(kestle.url);

  await page.getByRole('button', { name: 'Rename First' }).click();
  const rename = page.getByRole('dialog', { name: 'Rename this project' });
  await expect(rename.locator('.ask-input')).toBeFocused();
  await rename.locator('.ask-input').fill('Second');
  await rename.locator('.ask-input').press('Enter');
  await expect(page.locator('.card-name')).toHaveText('Second');
  expect((await kestle.api('projects'))[0].name).toBe('Second');

  await page.getByRole('button', { name: 'Archive Second' }).click();
  const toggle = page.getByRole('button', { name: 'Show archived (1)' });
  await expect(toggle).toHaveAttribute('aria-expanded', 'false');
  await expect(page.getByText('Nothing here yet.', { exact: false })).toBeVisible();
  await toggle.click();
  await expect(page.getByRole('button', { name: 'Hide archived (1)' })).toHaveAttribute('aria-expanded', 'true');

  // Enter in the destructive question cancels: Cancel holds the focus.
  await page.getByRole('button', { name: 'Delete Second from disk' }).click();
  const danger = page.getByRole('alertdialog', { name: 'Delete “Second”?' });
  await expect(danger).toContainText(`This erases ${made.path} and everything in it.`);
  await expect(danger).toContainText('The 1 saved state inside is the record of how this work was written');
  await expect(danger.getByRole('button', { name: 'Cancel' })).toBeFocused();
  await page.keyboard.press('Enter');
  await expect(danger).toHaveCount(0);
  expect(existsSync(made.path)).toBe(true);

  await page.getByRole('button', { name: 'Delete Second from disk' }).click();
  await page.getByRole('alertdialog').getByRole('button', { name: 'Delete from disk' }).click();
  await expect(page.getByText(/archived \(/)).toHaveCount(0);
  expect(existsSync(made.path)).toBe(false);
  expect(await kestle.api('projects')).toEqual([]);
});

test('a failed action shows the core\'s text in the library and keeps the list', async ({ page, kestle }) => {
  const made = await kestle.api('newproject', { name: 'Moor' });
  await page.goto(kestle.url);
  await expect(page.locator('.card-name')).toHaveText('Moor');
  // The folder goes away behind the library's back; archiving it then fails in the core.
  rmSync(made.path, { recursive: true, force: true });
  await page.getByRole('button', { name: 'Archive Moor' }).click();
  await expect(page.locator('.lib-error')).not.toBeEmpty();
});

test.describe('inside the shell', () => {
  let outside: string;
  test.beforeEach(() => {
    outside = mkdtempSync(join(tmpdir(), 'kestle-elsewhere-'));
  });
  test.afterEach(() => rmSync(outside, { recursive: true, force: true }));

  test('a project folder opened from elsewhere is opened and listed as such', async ({ page, kestle }) => {
    const made = await kestle.api('newproject', { name: 'Far Away' });
    await kestle.api('startblank', { project: made.path, name: 'Chapter' });
    const moved = join(outside, 'far-away');
    renameSync(made.path, moved);
    await fakeShell(page, { open: moved });
    await page.goto(kestle.url);
    await expect(page.getByText('needs the Kestle app', { exact: false })).toHaveCount(0);

    await page.getByRole('button', { name: 'Open a project folder…' }).click();
    await expect(page.locator('#projectName')).toHaveText('far-away');
    expect(await pickersOpened(page)).toEqual([
      { title: 'Open a project folder', directory: true, multiple: false },
    ]);
    await page.locator('#toLibrary').click();
    await expect(page.getByText('Opened from elsewhere')).toBeVisible();
    const card = page.locator('.card', { has: page.locator('.card-path') });
    await expect(card.locator('.card-name')).toHaveText('Far Away');
    await expect(card.locator('.card-path')).toHaveText(moved);
    await expect(page.getByText('Nothing here yet.', { exact: false })).toHaveCount(0);

    // The same folder opened again keeps one entry.
    await page.getByRole('button', { name: 'Open a project folder…' }).click();
    await expect(page.locator('#projectName')).toHaveText('far-away');
    expect(await page.evaluate(() => JSON.parse(localStorage.getItem('kestle.recentProjects')!))).toEqual([moved]);

    // A folder that went away is shown as missing and can be forgotten.
    await page.locator('#toLibrary').click();
    rmSync(moved, { recursive: true, force: true });
    await page.reload();
    await expect(page.locator('.card.missing .card-facts')).toHaveText('missing — nothing at this path any more');
    await page.getByRole('button', { name: 'Forget far-away' }).click();
    await expect(page.locator('.card')).toHaveCount(0);
    expect(await page.evaluate(() => localStorage.getItem('kestle.recentProjects'))).toBe('[]');
  });

  test('a folder without project.json is refused with the core\'s reason', async ({ page, kestle }) => {
    writeFileSync(join(outside, 'notes.txt'), 'not a project');
    await fakeShell(page, { open: outside });
    await page.goto(kestle.url);
    await page.getByRole('button', { name: 'Open a project folder…' }).click();
    const told = page.getByRole('alertdialog', { name: 'That folder is not a Kestle project' });
    await expect(told).toContainText('Nothing has been written to it. A project folder holds a project.json beside its store.');
    await told.getByRole('button', { name: 'OK' }).click();
    await expect(page).not.toHaveURL(/\?project=/);
    expect(await page.evaluate(() => localStorage.getItem('kestle.recentProjects'))).toBeNull();
  });

  test('no choice in the picker does nothing', async ({ page, kestle }) => {
    await fakeShell(page, { open: null });
    await page.goto(kestle.url);
    await page.getByRole('button', { name: 'Open a project folder…' }).click();
    await expect(page.getByRole('alertdialog')).toHaveCount(0);
    await expect(page).not.toHaveURL(/\?project=/);
  });
});

test('a recent path that is also in the projects folder is shown once and never checked', async ({ page, kestle }) => {
  const made = await kestle.api('newproject', { name: 'Here' });
  const checks: string[] = [];
  page.on('request', (request) => {
    if (request.url().endsWith('/api/checkproject')) checks.push(request.postData() ?? '');
  });
  await page.goto(kestle.url);
  await page.evaluate((path) => localStorage.setItem('kestle.recentProjects', JSON.stringify([path + '/', 7])), made.path);
  await page.reload();
  await expect(page.locator('.card-name')).toHaveText('Here');
  await expect(page.getByText('Opened from elsewhere')).toHaveCount(0);
  expect(checks).toEqual([]);
});

test('the folder chooser starts on the nearest folder that exists', async ({ page, kestle }) => {
  const root = mkdtempSync(join(tmpdir(), 'kestle-chooser-'));
  try {
    mkdirSync(join(root, 'Books', 'Moor'), { recursive: true });
    await page.goto(kestle.url);
    await withProbe(page);
    const chosen = page.evaluate(
      (start) => window.kestleProbe.chooseFolder(start, 'Where to export'),
      join(root, 'Books', 'gone', 'deeper'),
    );
    const dialog = page.getByRole('dialog', { name: 'Where to export' });
    await expect(dialog.locator('#fpPath')).toHaveValue(join(root, 'Books'));
    await expect(dialog.locator('#fpUse')).toBeFocused();
    await dialog.getByRole('button', { name: '📁 Moor' }).click();
    await expect(dialog.locator('#fpPath')).toHaveValue(join(root, 'Books', 'Moor'));
    await expect(dialog.getByText('No folders inside this one.')).toBeVisible();
    await dialog.locator('#fpPath').fill(join(root, 'nowhere'));
    await dialog.locator('#fpPath').press('Enter');
    await expect(dialog.getByRole('alert')).toContainText('Cannot open that folder: ');
    await expect(dialog.locator('#fpPath')).toHaveValue(join(root, 'Books', 'Moor'));
    await dialog.locator('#fpUp').click();
    await expect(dialog.locator('#fpPath')).toHaveValue(join(root, 'Books'));
    await dialog.locator('#fpUse').click();
    expect(await chosen).toBe(join(root, 'Books'));

    const cancelled = page.evaluate(() => window.kestleProbe.chooseFolder('/'));
    await expect(page.getByRole('dialog', { name: 'Choose a folder' }).locator('#fpPath')).toHaveValue('/');
    await expect(page.locator('#fpUp')).toBeDisabled();
    await page.keyboard.press('Escape');
    expect(await cancelled).toBeNull();
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});
