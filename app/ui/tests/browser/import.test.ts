import type { Page } from '@playwright/test';
import { expect, seedProject, test } from './fixtures';
import { docx, para, paragraphs } from './docx';

interface Dropped {
  name: string;
  bytes: Buffer;
}

/** Drops the files on the import screen's drop zone, as a file manager would. */
async function drop(page: Page, files: Dropped[]): Promise<void> {
  const payload = files.map((f) => ({ name: f.name, base64: f.bytes.toString('base64') }));
  const transfer = await page.evaluateHandle((list) => {
    const dt = new DataTransfer();
    for (const f of list) dt.items.add(new File([Uint8Array.from(atob(f.base64), (c) => c.charCodeAt(0))], f.name));
    return dt;
  }, payload);
  await page.getByRole('button', { name: 'Choose documents to import' }).dispatchEvent('drop', { dataTransfer: transfer });
}

async function emptyProject(page: Page, kestle: { api: (cmd: string, f?: object) => Promise<any>; projectUrl(p: string): string }) {
  const made = await kestle.api('newproject', { name: 'Salt' });
  await page.goto(kestle.projectUrl(made.path));
  await expect(page.getByRole('heading', { name: 'Bring existing work in' })).toBeVisible();
  return made.path as string;
}

const status = (page: Page) => page.locator('.import-status');

test('only Word documents are read', async ({ page, kestle }) => {
  await emptyProject(page, kestle);
  await drop(page, [
    { name: '~$lock.docx', bytes: docx(para('x')) },
    { name: 'notes.txt', bytes: Buffer.from('plain') },
  ]);
  await expect(status(page)).toHaveText('Those are not .docx files. Export from Google Docs or Word first.');
});

test('three growing drafts of one text are planned in length order and imported as three drafts', async ({ page, kestle }) => {
  const project = await emptyProject(page, kestle);
  await drop(page, [
    { name: 'Salt_final.docx', bytes: docx(...paragraphs(30, 'salt')) },
    { name: 'Salt_v1.docx', bytes: docx(...paragraphs(10, 'salt')) },
    { name: 'Salt_v2.docx', bytes: docx(...paragraphs(20, 'salt')) },
  ]);
  await expect(status(page)).toHaveText('3 file(s) read · 1 possible work(s)');
  const names = page.getByRole('textbox', { name: 'Draft name' });
  await expect(names).toHaveCount(3);
  expect(await names.evaluateAll((fields) => fields.map((f) => (f as HTMLInputElement).value))).toEqual([
    'First draft',
    'Draft 2',
    'Latest draft',
  ]);
  await expect(page.locator('.row .file')).toHaveText(['Salt_v1.docx', 'Salt_v2.docx', 'Salt_final.docx']);
  const go = page.getByRole('button', { name: 'Import 3 drafts' });
  const title = page.getByRole('textbox', { name: 'Title of the new manuscript' });
  await expect(title).toHaveValue('Salt');

  // Without a target, a blank title cannot go.
  await title.fill('  ');
  await expect(go).toBeDisabled();
  await title.fill('Salt');
  await expect(go).toBeEnabled();

  await go.click();
  await expect(page.locator('#projectName')).toBeVisible();
  const log = (await kestle.api('log', { project })) as { cut: { name: string; imported: boolean } | null }[];
  expect(log.map((row) => row.cut?.name)).toEqual(['First draft', 'Draft 2', 'Latest draft']);
  expect(log.every((row) => row.cut?.imported)).toBe(true);
});

test('unrelated files plan the first alone and list the others', async ({ page, kestle }) => {
  await emptyProject(page, kestle);
  await drop(page, [
    { name: 'Kettle (rev 2).docx', bytes: docx(...paragraphs(9, 'kettle')) },
    { name: 'Orchard.docx', bytes: docx(...paragraphs(6, 'orchard')) },
    { name: 'Harbour.docx', bytes: docx(...paragraphs(3, 'harbour')) },
  ]);
  await expect(status(page)).toHaveText('3 file(s) read · 0 possible work(s)');
  await expect(page.locator('.row .file')).toHaveText(['Kettle (rev 2).docx']);
  await expect(page.getByRole('textbox', { name: 'Title of the new manuscript' })).toHaveValue('Kettle');
  const others = page.locator('.others');
  await expect(others.getByRole('heading', { name: 'Everything else that was read' })).toBeVisible();
  await expect(others).toContainText("These don't look like drafts of one book — they share no text. Import one,");
  await expect(others.locator('.other .file')).toHaveText(['Orchard.docx', 'Harbour.docx']);
});

test('adding files as tabs sends one request per file, each on the state the previous one made', async ({ page, kestle }) => {
  const project = await seedProject(kestle, [
    { name: 'Book', kind: 'prose', paragraphs: [{ level: 0, item: null, text: 'It began.' }] },
  ]);
  await page.goto(kestle.projectUrl(project));
  await expect(page.getByText('It began.')).toBeVisible();
  await page.locator('#addFiles').click();
  await expect(page.getByRole('heading', { name: 'Add to this project' })).toBeVisible();
  await page.getByRole('radio', { name: /As tabs/ }).check();

  const sent: { parent: string; path: string }[] = [];
  const answered: string[] = [];
  await page.route('**/api/addtabs', async (route) => {
    sent.push(JSON.parse(route.request().postData() ?? '{}'));
    const response = await route.fetch();
    answered.push((await response.json()).id);
    await route.fulfill({ response });
  });
  await drop(page, [
    { name: 'research.docx', bytes: docx(para('Notes', 'Title'), para('A note on salt.')) },
    { name: 'timeline.docx', bytes: docx(para('Spring: the toll.')) },
  ]);
  // Two unrelated files: the first is planned alone, the other joins with "+".
  await expect(page.getByRole('button', { name: 'Add tabs from 1 file' })).toBeVisible();
  await page.locator('.other button[title="Add to this plan"]').click();
  const go = page.getByRole('button', { name: 'Add tabs from 2 files' });
  await expect(go).toBeEnabled();
  const head = (await kestle.api('log', { project })).at(-1).id as string;
  await go.click();
  await expect(page.locator('#projectName')).toBeVisible();
  await expect.poll(() => answered.length).toBe(2);
  expect(sent.map((s) => s.path.split('/').pop())).toEqual(['research.docx', 'timeline.docx']);
  expect(sent[0]!.parent).toBe(head);
  expect(sent[1]!.parent).toBe(answered[0]);
  const last = (await kestle.api('log', { project })).at(-1) as { id: string; tabs: { name: string }[] };
  expect(last.id).toBe(answered[1]);
  expect(last.tabs.map((t) => t.name)).toEqual(expect.arrayContaining(['Book', 'Notes', 'timeline']));
});
