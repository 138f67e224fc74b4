import type { Page } from '@playwright/test';
import { expect, seedProject, test, type Kestle } from './fixtures';

const para = (text: string, level = 0) => ({ level, item: null, text });
const lines = (text: string) => text.split('\n').map((line) => (line.startsWith('# ') ? para(line.slice(2), 1) : para(line)));

/** Saves a new state on top of the newest with these tabs (a name and its text). */
async function save(kestle: Kestle, project: string, tabs: [string, string][], note = 'seed'): Promise<any> {
  const head = (await kestle.api('log', { project })).at(-1);
  const kinds = new Map(head.tabs.map((t: { name: string; kind: string }) => [t.name, t.kind]));
  return kestle.api('checkpoint', {
    project,
    parent: head.id,
    note,
    presentation: [],
    tabs: tabs.map(([name, text]) => ({ name, kind: kinds.get(name) ?? 'notes', paragraphs: lines(text) })),
  });
}

async function openHistory(page: Page, kestle: Kestle, project: string): Promise<void> {
  await page.goto(kestle.projectUrl(project));
  await expect(page.locator('#editor.ProseMirror')).toBeFocused({ timeout: 20_000 });
  await page.keyboard.press('Alt+3');
  await expect(page.locator('#panel-history')).toBeVisible();
}

const chain = (page: Page, manuscript: string) => page.locator(`.hist-chain[data-manuscript="${manuscript}"] .hist-entries > li`);

test('a long chain folds its older saves, in either order, and the order is kept', async ({ page, kestle }) => {
  const project = await seedProject(kestle, [{ name: 'Chapter', kind: 'prose', paragraphs: [para('Draft 0')] }]);
  for (let k = 1; k <= 8; k++) {
    await save(kestle, project, [['Chapter', `Draft ${k}`]]);
    await kestle.api('checkpointwork', { project, manuscript: 'Chapter', cut: false });
  }
  await openHistory(page, kestle, project);
  await expect(page.locator('.hist-chain summary').first()).toHaveText('Chapter 8 entries');
  await expect(chain(page, 'Chapter')).toHaveCount(7);
  await expect(chain(page, 'Chapter').first()).toHaveClass('hist-fold');
  await expect(chain(page, 'Chapter').first().locator('summary')).toHaveText('2 older saves');
  await page.getByRole('radio', { name: 'Newest first' }).check();
  await expect(chain(page, 'Chapter').last()).toHaveClass('hist-fold');
  await page.reload();
  await page.keyboard.press('Alt+3');
  await expect(page.getByRole('radio', { name: 'Newest first' })).toBeChecked();
  await expect(chain(page, 'Chapter').last()).toHaveClass('hist-fold');
  await expect(page.locator('.hist-list li').first()).toHaveClass(/head/);
});

test('drafts in the heading, renaming a draft, and the "Showing" filter', async ({ page, kestle }) => {
  const project = await seedProject(kestle, [
    { name: 'Chapter', kind: 'prose', paragraphs: [para('One')] },
    { name: 'Part Two', kind: 'prose', paragraphs: [para('Two')] },
    { name: 'Notes', kind: 'notes', paragraphs: [para('Birds')] },
  ]);
  await kestle.api('settabrole', { project, tab: 'Part Two', role: 'manuscript' });
  await kestle.api('settabrole', { project, tab: 'Notes', role: 'material' });
  await kestle.api('checkpointwork', { project, manuscript: 'Chapter', cut: true, name: 'Second draft' });
  for (const text of ['One more', 'One more again', 'One more again and again']) {
    await save(kestle, project, [['Chapter', text], ['Part Two', 'Two'], ['Notes', 'Birds']]);
  }
  await openHistory(page, kestle, project);
  await expect(page.locator('.hist-drafts')).toHaveText('Chapter: Second draft + 3 changes');

  const notesOnly = await save(kestle, project, [['Chapter', 'One more again and again'], ['Part Two', 'Two'], ['Notes', 'Owls']], 'only notes');
  const head = (await kestle.api('log', { project })).at(-1);
  await kestle.api('cutdraft', { project, id: head.id, name: 'Old name', manuscript: 'Chapter' });
  const before = await kestle.api('log', { project });
  await page.reload();
  await page.keyboard.press('Alt+3');
  const row = page.locator('.hist-list li', { hasText: 'Old name' });
  await expect(row).toContainText('of Chapter');
  await row.getByRole('button', { name: 'Old name' }).click();
  await page.getByRole('textbox', { name: 'Rename this draft' }).fill('Third');
  await page.keyboard.press('Enter');
  await expect(page.locator('.hist-list li', { hasText: 'Third' })).toHaveCount(1);
  const after = await kestle.api('log', { project });
  expect(after.map((r: { id: string }) => r.id)).toEqual(before.map((r: { id: string }) => r.id));

  const states = page.locator('.hist-list li[data-state]');
  await expect(page.locator(`.hist-list li[data-state="${notesOnly.id}"]`)).toHaveCount(1);
  const all = await states.count();
  await page.getByLabel('Showing').selectOption('Chapter');
  await expect(page.locator(`.hist-list li[data-state="${notesOnly.id}"]`)).toHaveCount(0);
  expect(await states.count()).toBeLessThan(all);
});

test('viewing an old state read-only and restoring it into the editor', async ({ page, kestle }) => {
  const project = await seedProject(kestle, [{ name: 'Chapter', kind: 'prose', paragraphs: lines('# Start\nThe old words.') }]);
  const old = (await kestle.api('log', { project })).at(-1);
  await save(kestle, project, [['Chapter', '# Start\nThe new words.']]);
  await openHistory(page, kestle, project);
  await page.locator(`.hist-list li[data-state="${old.id}"]`).getByRole('button', { name: 'view' }).click();
  const overlay = page.locator('#verify');
  await expect(overlay.locator('h2')).toHaveText(`Viewing ${old.id.slice(0, 12)} read only`);
  await expect(overlay.locator('.view-line')).toHaveText('seed · tab "Chapter"');
  await expect(overlay.locator('.view-text h1')).toHaveText('Start');
  await overlay.getByRole('button', { name: 'restore into editor' }).click();
  await expect(overlay).toBeHidden();
  await expect(page.locator('#note')).toHaveText(
    `Loaded "Chapter" from ${old.id.slice(0, 12)} into the editor. Committing creates a new checkpoint — history moves forward, nothing is overwritten.`,
  );
  await expect(page.locator('#editor p')).toHaveText(['The old words.']);
  await expect(page.locator('#status')).toContainText('uncommitted changes');
});

test('comparing with the screen: identical, a new tab, and a section that changed', async ({ page, kestle }) => {
  const project = await seedProject(kestle, [
    { name: 'Chapter', kind: 'prose', paragraphs: lines('# One\nThe moor was wide.\n# Two\nThe sea was near.') },
  ]);
  const earlier = (await kestle.api('log', { project })).at(-1);
  await openHistory(page, kestle, project);
  await page.locator(`.hist-list li[data-state="${earlier.id}"]`).getByRole('button', { name: 'compare' }).click();
  const view = page.locator('#diff');
  await expect(view.getByRole('heading', { name: 'What changed' })).toBeVisible();
  await expect(view.locator('.diff-summary')).toHaveText('These two states are identical.');
  // The screen is offered only as the later state.
  const states = (await kestle.api('log', { project })).length;
  await expect(view.getByLabel('Earlier state').locator('option')).toHaveCount(states);
  await expect(view.getByLabel('Later state').locator('option')).toHaveCount(states + 1);
  await expect(view.getByLabel('Later state').locator('option').last()).toHaveText('What is on screen now — not saved');
  await page.keyboard.press('Escape');
  await expect(view).toBeHidden();

  // A new material tab saved, then one paragraph rewritten on screen.
  await kestle.api('newtab', { project, name: 'Notes', kind: 'notes', role: 'material' });
  await page.reload();
  await expect(page.locator('#editor.ProseMirror')).toBeFocused({ timeout: 20_000 });
  await page.locator('#editor p').first().click();
  await page.keyboard.press('End');
  await page.keyboard.press('Shift+Home');
  await page.keyboard.type('The moor was wider than any sea.');
  await page.keyboard.press('Alt+3');
  await page.locator(`.hist-list li[data-state="${earlier.id}"]`).getByRole('button', { name: 'compare' }).click();
  const core = await kestle.api('diff', {
    project,
    from: earlier.id,
    tab: 'Chapter',
    working: lines('# One\nThe moor was wider than any sea.\n# Two\nThe sea was near.'),
  });
  const s = core.tabs.find((t: { tab: string }) => t.tab === 'Chapter').summary;
  const words = [s.words_added ? `+${s.words_added} words` : '', s.words_removed ? `\u2212${s.words_removed} words` : ''].filter(Boolean).join(' · ');
  await expect(view.locator('.diff-summary p').first()).toHaveText(words);
  await expect(view.locator('.diff-summary')).toContainText(`${s.paragraphs_unchanged} untouched.`);
  const section = view.locator('.sec-row', { hasText: 'One' });
  await expect(section).toContainText('revised');
  await section.click();
  const change = view.locator('.chg-list .chg', { hasText: 'wider' });
  await expect(change.locator('.chg-mark')).toHaveText('•');
  await expect(change.locator('ins').first()).toBeVisible();
  await expect(change.locator('del').first()).toBeVisible();

  // Against the newest saved state, which holds the new tab.
  const newest = (await kestle.api('log', { project })).at(-1);
  await view.getByLabel('Later state').selectOption(newest.id);
  await view.getByRole('tab', { name: 'Notes' }).click();
  await expect(view.locator('.diff-new')).toHaveText('“Notes” did not exist in the earlier state, so all of it is new.');
  await view.getByRole('button', { name: 'Close comparison' }).click();
  await expect(view).toBeHidden();
});
