import { readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from '@playwright/test';
import { expect, seedProject, test, type Kestle } from './fixtures';

/** A project whose one saved state holds the given tabs (the first a manuscript), a paragraph per line. */
const seeded = (kestle: Kestle, tabs: { name: string; kind: string; text: string }[]) =>
  seedProject(
    kestle,
    tabs.map((t) => ({ name: t.name, kind: t.kind, paragraphs: t.text.split('\n').map((text) => ({ level: 0, item: null, text })) })),
  );

async function openAtEnd(page: Page, kestle: Kestle, project: string): Promise<void> {
  await page.clock.install();
  await page.goto(kestle.projectUrl(project));
  await expect(page.locator('#editor.ProseMirror')).toBeFocused();
  await page.keyboard.press('Control+End');
}

const notes = async (kestle: Kestle, project: string) =>
  (await kestle.api('log', { project })).map((row: { note: string }) => row.note);

test('an edit reaches the working copy after 1.5 s and a saved state after 20 s; an undone edit reaches neither', async ({ page, kestle }) => {
  const project = await seeded(kestle, [{ name: 'Chapter', kind: 'prose', text: 'It was dark.' }]);
  const sent: string[] = [];
  page.on('request', (r) => /\/api\/(saveworking|checkpoint)$/.test(r.url()) && sent.push(r.url().split('/').pop()!));
  await openAtEnd(page, kestle, project);
  await expect(page.locator('#status')).toContainText('matches checkpoint');

  await page.keyboard.type(' Gone');
  await page.keyboard.press('Control+z');
  await page.clock.runFor(25_000);
  await expect(page.locator('#status')).toContainText('matches checkpoint');
  expect(sent).toEqual([]);

  await page.keyboard.type(' The moor was wide.');
  await page.clock.runFor(200);
  await expect(page.locator('#status')).toContainText('uncommitted changes');
  await page.clock.runFor(1_400);
  await expect.poll(() => existsSync(join(project, 'working.json'))).toBe(true);
  expect(readFileSync(join(project, 'working.json'), 'utf8')).toContain('It was dark. The moor was wide.');
  await page.clock.runFor(20_000);
  await expect(page.locator('#status')).toContainText('matches checkpoint');
  await expect(page.locator('#note')).toHaveText('Saved');
  expect((await notes(kestle, project)).at(-1)).toBe('working save · Chapter');
  const restored = await kestle.api('restore', { project, id: (await kestle.api('log', { project })).at(-1).id });
  expect(restored).toEqual([{ name: 'Chapter', text: 'It was dark. The moor was wide.' }]);
});

test('Ctrl+S checkpoints the manuscript, and again says it has not changed', async ({ page, kestle }) => {
  const project = await seeded(kestle, [{ name: 'Chapter', kind: 'prose', text: 'It was dark.' }]);
  await openAtEnd(page, kestle, project);
  // Pressed at once: the words typed in the last 150 ms are in the checkpoint too.
  await page.keyboard.type(' More.');
  await page.keyboard.press('Control+s');
  await expect(page.locator('#note')).toHaveText(/^Checkpointed Chapter — entry \d+, claiming [0-9a-f]{12}\.$/);
  await expect(page.locator('#status')).toContainText('matches checkpoint');
  const last = (await kestle.api('log', { project })).at(-1);
  expect(await kestle.api('restore', { project, id: last.id })).toEqual([{ name: 'Chapter', text: 'It was dark. More.' }]);
  await page.keyboard.press('Control+s');
  await expect(page.locator('#note')).toHaveText('Chapter has not changed since its last checkpoint.');

  // Leaving for the library right after typing asks first.
  await page.keyboard.type(' Yet more.');
  await page.locator('#toLibrary').click();
  const ask = page.getByRole('alertdialog', { name: 'Leave without checkpointing?' });
  await expect(ask).toContainText('There are unsaved changes in this project.');
  await ask.getByRole('button', { name: 'Cancel' }).click();
  await expect(page).toHaveURL(/\?project=/);
});

test('Cut draft on material says so and sends nothing', async ({ page, kestle }) => {
  const project = await seeded(kestle, [{ name: 'Chapter', kind: 'prose', text: 'x' }]);
  // Chapter becomes material: the page then opens it as material.
  await kestle.api('settabrole', { project, tab: 'Chapter', role: 'material' });
  const sent: string[] = [];
  // Only what saves counts: the writing aids may ask the core things meanwhile.
  page.on('request', (r) => /\/api\/(saveworking|checkpoint|checkpointwork|cutdraft)$/.test(r.url()) && sent.push(r.url().split('/').pop()!));
  await page.goto(kestle.projectUrl(project));
  await expect(page.locator('#editor.ProseMirror')).toBeFocused();
  sent.length = 0;
  await page.locator('#cutDraft').click();
  const told = page.getByRole('alertdialog', { name: '“Chapter” is material' });
  await expect(told).toBeVisible();
  await told.getByRole('button', { name: 'OK' }).click();
  expect(sent).toEqual([]);
});

test('with the core refusing saves, the words are held in local storage and offered back after a reload', async ({ page, kestle }) => {
  const project = await seeded(kestle, [{ name: 'Chapter', kind: 'prose', text: 'It was dark.' }]);
  await page.route('**/api/saveworking', (route) => route.fulfill({ status: 500, body: 'the disk is full' }));
  await page.route('**/api/checkpoint', (route) => route.fulfill({ status: 500, body: 'the disk is full' }));
  await openAtEnd(page, kestle, project);
  await page.keyboard.type(' Kept somewhere.');
  await page.clock.runFor(1_700);
  await expect.poll(() => page.evaluate((p) => localStorage.getItem(`kestle.working:${p}`), project)).toContain('Kept somewhere.');
  await page.clock.runFor(20_000);
  await expect(page.locator('#errbar .errmsg')).toContainText(
    'Your unsaved writing is held beside the project and will be offered back if this page closes.',
  );
  await expect(page.locator('#errbar .errmsg')).toContainText('Could not save (checkpoint: 500 the disk is full)');

  await page.unrouteAll();
  page.on('dialog', (d) => void d.accept());
  await page.reload();
  const offer = page.getByRole('alertdialog', { name: 'Unsaved writing was recovered' });
  await expect(offer).toContainText('in “Chapter”, and never saved.');
  await offer.getByRole('button', { name: 'Restore' }).click();
  await expect(page.locator('#editor p').last()).toHaveText('It was dark. Kept somewhere.');
  await expect(page.locator('#status')).toContainText('uncommitted changes');
});

test('a working copy equal to the saved state is cleared at opening without a question', async ({ page, kestle }) => {
  const project = await seeded(kestle, [{ name: 'Chapter', kind: 'prose', text: 'It was dark.' }]);
  const head = (await kestle.api('log', { project })).at(-1);
  await kestle.api('saveworking', {
    project,
    copy: { head: head.id, saved_ms: Date.now(), tabs: [{ name: 'Chapter', kind: 'prose', paragraphs: [{ level: 0, item: null, text: 'It was dark.' }] }] },
  });
  await page.goto(kestle.projectUrl(project));
  await expect(page.locator('#status')).toContainText('matches checkpoint');
  await expect(page.getByRole('alertdialog')).toHaveCount(0);
  await expect.poll(async () => kestle.api('working', { project })).toBeNull();
});

test('an edit typed while a save is out stays unsaved and goes with the next automatic save', async ({ page, kestle }) => {
  const project = await seeded(kestle, [{ name: 'Chapter', kind: 'prose', text: 'It was dark.' }]);
  let release!: () => void;
  const held = new Promise<void>((r) => (release = r));
  await page.route('**/api/checkpoint', async (route) => {
    await held;
    await route.continue();
  });
  await openAtEnd(page, kestle, project);
  await page.keyboard.type(' One.');
  await page.clock.runFor(20_200);
  await page.keyboard.type(' Two.');
  await page.clock.runFor(200);
  release();
  await expect(page.locator('#note')).toHaveText('Saved');
  await expect(page.locator('#status')).toContainText('uncommitted changes');
  await page.unrouteAll();
  await page.clock.runFor(20_200);
  await expect(page.locator('#status')).toContainText('matches checkpoint');
  const last = (await kestle.api('log', { project })).at(-1);
  expect(await kestle.api('restore', { project, id: last.id })).toEqual([{ name: 'Chapter', text: 'It was dark. One. Two.' }]);
});

test('"Checkpoint now" saves the project with the edited tabs in its note, and says so when it cannot', async ({ page, kestle }) => {
  const project = await seeded(kestle, [{ name: 'Chapter', kind: 'prose', text: 'It was dark.' }]);
  await openAtEnd(page, kestle, project);
  const checkpointNow = async () => {
    await page.locator('#editor p').last().click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Checkpoint now' }).click();
  };
  await page.keyboard.type(' Saved by hand.');
  await checkpointNow();
  await expect(page.locator('#note')).toHaveText(/^Checkpoint [0-9a-f]{12} · doc_hash [0-9a-f]{12}$/);
  expect((await notes(kestle, project)).at(-1)).toBe('edit Chapter');
  await expect(page.locator('#status')).toContainText('matches checkpoint');

  await page.route('**/api/checkpoint', (route) => route.fulfill({ status: 500, body: 'the disk is full' }));
  await page.keyboard.press('Control+End');
  await page.keyboard.type(' Not saved.');
  await checkpointNow();
  await expect(page.locator('#note')).toHaveText(
    'Could not save (checkpoint: 500 the disk is full). Your unsaved writing is held beside the project and will be offered back if this page closes.',
  );
  await expect(page.locator('#status')).toContainText('uncommitted changes');
  expect(readFileSync(join(project, 'working.json'), 'utf8')).toContain('Saved by hand. Not saved.');
});
