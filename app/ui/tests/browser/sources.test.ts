import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, seedProject, test } from './fixtures';

const refs = `@book{smith2020, author = {Smith, Jane}, title = {A Book}, year = 2020, publisher = {P}}
@article{roe2019, author = {Roe, Rob}, title = {An Article}, journaltitle = {J}, year = 2019}
`;

test('the sources panel imports a file, tells the keys the tab cites that the library lacks, filters and removes', async ({ page, kestle }) => {
  const project = await seedProject(kestle, [
    { name: 'Chapter', kind: 'prose', paragraphs: [{ level: 0, item: null, text: 'As @[smith2020|p. 4] and @[nobody2000] say.' }] },
  ]);
  await page.goto(kestle.projectUrl(project));
  await expect(page.locator('#editor.ProseMirror')).toBeVisible();
  await page.locator('#rail-sources').click();
  const panel = page.locator('#panel-sources');
  await expect(panel).toContainText('No sources yet.');
  await expect(panel).toContainText('Cited here but not in the library: nobody2000, smith2020. An export shows these as their keys.');

  await panel.locator('input[type=file]').setInputFiles({ name: 'refs.bib', mimeType: 'text/plain', buffer: Buffer.from(refs) });
  await expect(panel.locator('.sources-status')).toHaveText('refs.bib: 2 added');
  await expect(panel.locator('.sources-missing')).toHaveText(
    'Cited here but not in the library: nobody2000. An export shows these as their keys.',
  );
  await expect(panel.locator('.sources-count')).toHaveText('2 sources · 1 cited in this tab');
  await expect(panel.locator('li.source.cited')).toHaveCount(1);
  await expect(panel.locator('li.source.cited')).toContainText('smith2020 · cited here');
  await expect(panel.locator('li.source').first()).toContainText('Roe, Rob. 2019. “An Article.” J.');

  await panel.locator('input[type=file]').setInputFiles({ name: 'refs.bib', mimeType: 'text/plain', buffer: Buffer.from(refs) });
  await expect(panel.locator('.sources-status')).toHaveText('refs.bib: 2 updated');
  await panel.locator('input[type=file]').setInputFiles({ name: 'none.json', mimeType: 'application/json', buffer: Buffer.from('  ') });
  await expect(panel.locator('.sources-status')).toHaveText('none.json: nothing new');

  await panel.getByPlaceholder('Find a source').fill('ARTICLE');
  await expect(panel.locator('li.source')).toHaveCount(1);
  await panel.locator('li.source').getByRole('button', { name: 'remove' }).click();
  await expect(page.getByRole('alertdialog')).toContainText('Remove “An Article”?');
  await page.getByRole('alertdialog').getByRole('button', { name: 'Remove' }).click();
  await expect(panel.locator('.sources-status')).toHaveText('Removed roe2019');
  await expect(panel.locator('.sources-count')).toHaveText('1 source · 1 cited in this tab');
  expect(readFileSync(join(project, 'sources.yml'), 'utf8')).not.toContain('roe2019');
});

test('a file that cannot be read is told whole, and a library that cannot be read says so', async ({ page, kestle }) => {
  const project = await seedProject(kestle, [{ name: 'Chapter', kind: 'prose', paragraphs: [{ level: 0, item: null, text: 'Plain.' }] }]);
  await page.goto(kestle.projectUrl(project));
  await expect(page.locator('#editor.ProseMirror')).toBeVisible();
  await page.locator('#rail-sources').click();
  const panel = page.locator('#panel-sources');
  await panel.locator('input[type=file]').setInputFiles({
    name: 'half.bib',
    mimeType: 'text/plain',
    buffer: Buffer.from('@book{a, crossref = {b}}\n@book{b, crossref = {a}}'),
  });
  await expect(page.getByRole('alertdialog')).toContainText('Some of half.bib could not be read');
  await expect(page.getByRole('alertdialog')).toContainText('crossref goes round in a circle');
  await page.getByRole('button', { name: 'OK' }).click();
  await expect(panel.locator('.sources-status')).toHaveText('half.bib: nothing new · 1 could not be read');
  expect(existsSync(join(project, 'sources.yml'))).toBe(false);

  writeFileSync(join(project, 'sources.yml'), 'a: [');
  await page.locator('#rail-sources').click();
  await page.locator('#rail-sources').click();
  await expect(panel.locator('.sources-error')).toContainText("This project's sources could not be read: ");
  await expect(panel.locator('.sources-error')).toContainText('sources.yml: ');
  await expect(panel.locator('.sources-empty')).toHaveCount(0);
});
