import type { Page } from '@playwright/test';
import { expect, mountEditor, seedProject, test, type Kestle } from './fixtures';

/** Mounts an editor of the page's own making, working on a real project so that pictures can be stored. */
const probeEditor = (page: Page, kestle: Kestle, project: string, text = 'Start') => mountEditor(page, kestle.url, text, project);

const records = (page: Page) => page.evaluate(() => (window as any).handle.paragraphs.map((r: { text: string }) => r.text));

/** Counts the page's requests of one command. */
function counting(page: Page, cmd: string): { n: number } {
  const seen = { n: 0 };
  page.on('request', (r) => new URL(r.url()).pathname === `/api/${cmd}` && seen.n++);
  return seen;
}

/** A red square drawn by the page as a PNG, as a data address. */
const redSquare = (page: Page) =>
  page.evaluate(() => {
    const canvas = document.createElement('canvas');
    canvas.width = canvas.height = 40;
    const context = canvas.getContext('2d')!;
    context.fillStyle = 'red';
    context.fillRect(0, 0, 40, 40);
    return canvas.toDataURL('image/png');
  });

/** Pastes HTML into the bare editor. */
const paste = (page: Page, html: string) =>
  page.evaluate((html) => {
    const transfer = new DataTransfer();
    transfer.setData('text/html', html);
    const event = new ClipboardEvent('paste', { clipboardData: transfer, bubbles: true, cancelable: true });
    document.querySelector('#testEditor')!.dispatchEvent(event);
  }, html);

/** Holds the page's "putblob" requests until the returned function is called. */
async function holdPutblob(page: Page): Promise<() => void> {
  let release!: () => void;
  const held = new Promise<void>((done) => (release = done));
  await page.route('**/api/putblob', async (route) => {
    await held;
    await route.continue();
  });
  return release;
}

const oneProject = (kestle: Kestle, text = 'Start') =>
  seedProject(kestle, [{ name: 'Chapter', kind: 'prose', paragraphs: text.split('\n').map((t) => ({ level: 0, item: null, text: t })) }]);

test('a dropped picture is stored, described and drawn from one "blob"', async ({ page, kestle }) => {
  const project = await oneProject(kestle);
  await probeEditor(page, kestle, project);
  const blobs = counting(page, 'blob');
  const url = await redSquare(page);
  const stored = page.waitForResponse((r) => r.url().endsWith('/api/putblob'));
  await page.evaluate(async (url) => {
    const blob = await (await fetch(url)).blob();
    const transfer = new DataTransfer();
    transfer.items.add(new File([blob], 'red.png', { type: 'image/png' }));
    const target = document.querySelector('#testEditor p')!;
    const box = target.getBoundingClientRect();
    const at = { clientX: box.left + 2, clientY: box.top + box.height / 2 };
    target.dispatchEvent(new DragEvent('dragover', { dataTransfer: transfer, bubbles: true, cancelable: true, ...at }));
    target.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true, ...at }));
  }, url);
  const { hash } = await (await stored).json();
  const dialog = page.getByRole('dialog', { name: 'Describe this image' });
  await expect(dialog).toBeVisible();
  await expect(page.locator('#testEditor')).not.toHaveClass(/drop-image/);
  await dialog.getByRole('textbox').fill('  a red square ');
  await dialog.getByRole('button', { name: 'Insert' }).click();

  const figure = page.locator('#testEditor figure.figure');
  await expect(figure.locator('img')).toHaveAttribute('src', /^blob:/);
  await expect.poll(() => figure.locator('img').evaluate((img: HTMLImageElement) => img.naturalWidth)).toBe(40);
  await expect(figure.locator('img')).toHaveAttribute('alt', 'a red square');
  await expect(figure.locator('.figure-badge')).toHaveText('Description');
  expect(hash).toMatch(/^[0-9a-f]{64}$/);
  expect((await records(page))[0]).toBe(`![a red square](sha256:${hash})Start`);
  expect(blobs.n).toBe(1);
});

test('a dropped picture in the writing screen says how big it was; a cancelled description inserts nothing', async ({ page, kestle }) => {
  const project = await oneProject(kestle);
  await page.goto(kestle.projectUrl(project));
  await expect(page.locator('#editor.ProseMirror')).toBeFocused();
  const url = await redSquare(page);
  const drop = () =>
    page.evaluate(async (url) => {
      const blob = await (await fetch(url)).blob();
      const transfer = new DataTransfer();
      transfer.items.add(new File([blob], 'red.png', { type: 'image/png' }));
      const target = document.querySelector('#editor p')!;
      const box = target.getBoundingClientRect();
      target.dispatchEvent(
        new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true, clientX: box.right - 1, clientY: box.top + 4 }),
      );
    }, url);
  let stored = page.waitForResponse((r) => r.url().endsWith('/api/putblob'));
  await drop();
  await (await stored).json();
  await page.getByRole('dialog', { name: 'Describe this image' }).getByRole('button', { name: 'Cancel' }).click();
  await expect(page.locator('#editor figure')).toHaveCount(0);

  stored = page.waitForResponse((r) => r.url().endsWith('/api/putblob'));
  await drop();
  const { bytes } = await (await stored).json();
  await page.getByRole('dialog', { name: 'Describe this image' }).getByRole('button', { name: 'Insert' }).click();
  await expect(page.locator('#note')).toHaveText(`Image inserted · ${Math.round(bytes / 1024)} KB`);
  await expect(page.locator('#editor figure .figure-badge')).toHaveText('No description');
  await expect(page.locator('#editor figure .figure-caption')).toHaveText('Add a caption');
});

test('a pasted picture is saved as its description until "putblob" answers; the same picture twice asks "blob" once', async ({ page, kestle }) => {
  const project = await oneProject(kestle);
  await probeEditor(page, kestle, project);
  const blobs = counting(page, 'blob');
  const release = await holdPutblob(page);
  const url = await redSquare(page);
  await page.keyboard.press('Control+End');
  await paste(page, `<p>see <img src="${url}" alt="red"> here</p>`);
  expect((await records(page))[0]).toBe('Startsee red here');

  const stored = page.waitForResponse((r) => r.url().endsWith('/api/putblob'));
  release();
  const { hash } = await (await stored).json();
  await expect.poll(() => records(page)).toEqual([`Startsee ![red](sha256:${hash}) here`]);
  await expect(page.locator('#testEditor figure img')).toHaveAttribute('src', /^blob:/);

  await paste(page, `<p><img src="${url}" alt="again"></p>`);
  await expect.poll(async () => (await records(page)).join('\n')).toContain(`![again](sha256:${hash})`);
  await expect(page.locator('#testEditor figure img[src^="blob:"]')).toHaveCount(2);
  expect(blobs.n).toBe(1);
});

test('a pasted picture from elsewhere is kept as its description and never loaded', async ({ page, kestle, foreign }) => {
  const project = await oneProject(kestle);
  await probeEditor(page, kestle, project);
  const asked: string[] = [];
  page.on('request', (r) => /\/api\/(putblob|blob)$/.test(r.url()) && asked.push(r.url()));
  await page.keyboard.press('Control+End');
  await paste(page, '<p><img src="https://pictures.invalid/cat.png" alt="a cat"></p>');
  await expect(page.locator('#testEditor figure.missing')).toContainText('Image not in this store');
  await page.waitForTimeout(300);
  expect(await records(page)).toEqual(['Starta cat']);
  expect(asked).toEqual([]);
  expect(foreign).toEqual([]);
});

test('pictures written into the text are repaired in one undoable step', async ({ page, kestle }) => {
  const project = await oneProject(kestle, 'Before');
  await page.goto(kestle.url);
  const url = await redSquare(page);
  const data = url.slice(url.indexOf(',') + 1);
  // The same tab's text, now with a picture written into it.
  const head = (await kestle.api('log', { project })).at(-1);
  await kestle.api('checkpoint', {
    project,
    parent: head.id,
    note: 'pasted raw',
    presentation: [],
    tabs: [{ name: 'Chapter', kind: 'prose', paragraphs: [{ level: 0, item: null, text: `Before ![x](data:image/png;base64,${data}) after` }] }],
  });
  await page.goto(kestle.projectUrl(project));
  const ask = page.getByRole('alertdialog', { name: '1 picture written into the text' });
  await expect(ask).toContainText('Repairing moves the bytes into the store');
  await ask.getByRole('button', { name: 'Repair' }).click();
  await expect(page.locator('#note')).toHaveText('Repaired 1 picture · saved on the next checkpoint');
  const figure = page.locator('#editor figure img');
  await expect(figure).toHaveAttribute('alt', 'x');
  await expect(figure).toHaveAttribute('src', /^blob:/);
  await expect(page.locator('#editor p')).toContainText('Before');
  await page.locator('#editor').focus();
  await page.keyboard.press('Control+z');
  await expect(page.locator('#editor figure')).toHaveCount(0);
  await expect(page.locator('#editor p')).toHaveText(`Before ![x](data:image/png;base64,${data}) after`);
});

test('the badge and the caption line ask for the description and the caption without moving the selection', async ({ page, kestle }) => {
  const project = await oneProject(kestle);
  const url = await (async () => {
    await page.goto(kestle.url);
    return redSquare(page);
  })();
  const { hash } = await kestle.api('putblob', { project, base64: url.slice(url.indexOf(',') + 1) });
  await probeEditor(page, kestle, project, `![](sha256:${hash})Start`);
  await page.keyboard.press('Control+End');
  const caret = () => page.evaluate(() => (window as any).handle.view.state.selection.head);
  const before = await caret();

  const badge = page.locator('#testEditor .figure-badge');
  await expect(badge).toHaveText('No description');
  await expect(badge).toHaveAttribute('title', 'This image is announced as nothing by a screen reader. Click to describe it.');
  await badge.click();
  let ask = page.getByRole('dialog', { name: 'Describe this image' });
  await expect(ask).toContainText('A caption — visible text under a figure — is a different thing');
  await ask.getByRole('textbox').fill(' a red square ');
  await ask.getByRole('button', { name: 'Save description' }).click();
  await expect(badge).toHaveText('Description');
  await expect(badge).toHaveAttribute('title', 'Read to anyone who cannot see this image:\n\na red square\n\nClick to change.');
  expect(await caret()).toBe(before);

  await badge.click();
  ask = page.getByRole('dialog', { name: "Change this image's description" });
  await expect(ask.getByRole('textbox')).toHaveValue('a red square');
  await ask.getByRole('button', { name: 'Cancel' }).click();

  const caption = page.locator('#testEditor .figure-caption');
  await expect(caption).toHaveText('Add a caption');
  await caption.click();
  ask = page.getByRole('dialog', { name: 'Add a caption' });
  await ask.getByRole('textbox').fill('The *moor* at **dusk**, ~~not~~ "lit"');
  await ask.getByRole('button', { name: 'Save caption' }).click();
  await expect(caption.locator('em')).toHaveText('moor');
  await expect(caption.locator('strong')).toHaveText('dusk');
  await expect(caption).toHaveText('The moor at dusk, not "lit"');
  expect(await caret()).toBe(before);
  expect(await records(page)).toEqual([`![a red square](sha256:${hash} "The *moor* at **dusk**, ~~not~~ \\"lit\\"")Start`]);
  await caption.click();
  await expect(page.getByRole('dialog', { name: 'Edit this caption' })).toBeVisible();
});

test('a picture missing from the store says so with the start of its digest', async ({ page, kestle }) => {
  const project = await oneProject(kestle);
  await probeEditor(page, kestle, project, `![gone](sha256:${'0123456789ab'.repeat(5)}0123)`);
  await expect(page.locator('#testEditor figure.missing')).toContainText('Image not in this store · 0123456789ab');
});

test('a picture stored while its tab was closed is in place when the tab comes back', async ({ page, kestle }) => {
  const project = await oneProject(kestle);
  await probeEditor(page, kestle, project);
  const release = await holdPutblob(page);
  const url = await redSquare(page);
  await page.keyboard.press('Control+End');
  await paste(page, `<p><img src="${url}" alt="red"></p>`);
  // The tab is left with the upload still out, and its editor state kept.
  await page.evaluate(() => {
    const w = window as any;
    w.kept = w.handle.state;
    w.handle.destroy();
  });
  const stored = page.waitForResponse((r) => r.url().endsWith('/api/putblob'));
  release();
  const { hash } = await (await stored).json();
  await page.evaluate((project) => {
    const w = window as any;
    w.handle = window.kestleProbe.createEditor({
      mount: document.getElementById('testEditor')!,
      records: [],
      state: w.kept,
      project: () => project,
      onChange: () => {},
    });
  }, project);
  await expect.poll(() => records(page)).toEqual([`Start![red](sha256:${hash})`]);
});
