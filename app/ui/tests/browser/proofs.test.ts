import { mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from '@playwright/test';
import { emitShellEvent, expect, fakeShell, seedProject, test, withProbe, type Kestle } from './fixtures';

const para = (text: string) => ({ level: 0, item: null, text });

/** A project with a manuscript and notes, opened with the page's client at hand; its head state's id. */
async function opened(page: Page, kestle: Kestle): Promise<{ project: string; head: string }> {
  const project = await seedProject(kestle, [
    { name: 'Book', kind: 'prose', paragraphs: [para('It was dark.')] },
    { name: 'Notes', kind: 'notes', paragraphs: [para('Moor.')] },
  ]);
  await page.goto(kestle.projectUrl(project));
  await expect(page.locator('#editor.ProseMirror')).toBeFocused({ timeout: 20_000 });
  await withProbe(page);
  const head = (await kestle.api('log', { project })).at(-1).id as string;
  return { project, head };
}

const overlay = (page: Page) => page.getByRole('region', { name: 'Verification' });

test('verifying a state never anchored says what it does not prove', async ({ page, kestle }) => {
  const { project, head } = await opened(page, kestle);
  await page.evaluate(([p, id]) => window.kestleProbe.verifyState(p!, id!), [project, head]);
  await expect(overlay(page).getByRole('heading', { level: 2 })).toHaveText(`Verification — ${head.slice(0, 12)}`);
  await expect(overlay(page).locator('.checks li').first()).toHaveText(/^✓ all chunks present (\d+)\/\1$/);
  await expect(overlay(page).locator('.not-proved li')).toHaveCount(3);
  await expect(overlay(page)).toContainText('witness: none');
  await overlay(page).getByRole('button', { name: 'Close' }).click();
  await expect(overlay(page)).toBeHidden();
});

test('a bundle is written into a chosen folder and checked, and a changed file is named', async ({ page, kestle }) => {
  const out = mkdtempSync(join(tmpdir(), 'kestle-bundle-'));
  try {
    await fakeShell(page, { open: out });
    const { project, head } = await opened(page, kestle);
    await page.evaluate(([p, id]) => window.kestleProbe.certifyDraft(p!, id!, 'Book'), [project, head]);
    await expect(overlay(page).getByRole('heading', { level: 2 })).toHaveText(`Verification bundle — ${head.slice(0, 12)}`);
    await expect(overlay(page).getByRole('heading', { name: 'No timestamp in this bundle' })).toBeVisible();
    await expect(overlay(page)).toContainText('0 timestamp proofs');
    expect(await page.evaluate(() => localStorage.getItem('kestle.exportDir'))).toBe(out);

    await emitShellEvent(page, 'menu', 'check-bundle');
    await expect(overlay(page).getByRole('heading', { level: 2 })).toHaveText('Checked a bundle');
    await expect(overlay(page).locator('.checks li').first()).toHaveText('✓ every check that could be run, passed');

    const bundle = out;
    const text = readdirSync(bundle, { recursive: true, encoding: 'utf8' }).find((f) => f.endsWith('.txt') || f.endsWith('.md'))!;
    writeFileSync(join(bundle, text), 'altered');
    await emitShellEvent(page, 'menu', 'check-bundle');
    await expect(overlay(page).getByRole('heading', { name: 'Changed since the folder was made' })).toBeVisible();
    await expect(overlay(page).locator('section', { hasText: 'Changed since' })).toContainText(text.split('/').pop()!);
    await expect(page.locator('#note')).toHaveText('Checked · something did not match');
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
});

test('an anchor is confirmed first and its pending proofs are shown', async ({ page, kestle }) => {
  const { project, head } = await opened(page, kestle);
  const hash = 'ab'.repeat(32);
  await page.route('**/api/anchor', (route) =>
    route.fulfill({
      contentType: 'application/json',
      body: JSON.stringify({
        calendars: 2,
        hash,
        label: 'Book',
        proofs: [
          { bytes: 177, calendar: 'alice.example' },
          { bytes: 180, calendar: 'bob.example' },
        ],
        verify_with: 'ots verify book.ots',
      }),
    }),
  );
  void page.evaluate(([p, id]) => window.kestleProbe.anchorDraft(p!, id!, 'Book'), [project, head]);
  const ask = page.getByRole('alertdialog', { name: 'Anchor “Book” to Bitcoin?' });
  await ask.getByRole('button', { name: 'Anchor it' }).click();
  await expect(overlay(page).getByRole('heading', { level: 2 })).toHaveText(`Anchored — ${hash.slice(0, 12)}`);
  await expect(overlay(page).getByRole('heading', { name: 'Pending, not yet in Bitcoin' })).toBeVisible();
  await expect(overlay(page)).toContainText('2 calendars committed');
  await expect(overlay(page).getByText('alice.example · 177 bytes')).toBeVisible();
  await expect(overlay(page).getByText('bob.example · 180 bytes')).toBeVisible();
  await expect(page.locator('#note')).toHaveText('Anchored · pending in 2 calendars');
});

test('a save and a change of the calendar choice upgrade anchors silently; a week-old pending one is mentioned', async ({ page, kestle }) => {
  const upgrades: unknown[] = [];
  await page.route('**/api/upgrade', (route) => {
    upgrades.push(route.request().postDataJSON());
    return route.fulfill({
      contentType: 'application/json',
      body: JSON.stringify({ pending: [{ age_secs: 700_000, calendar: 'cal.example' }], refused: [], upgraded: [] }),
    });
  });
  const { project } = await opened(page, kestle);
  await page.keyboard.type(' More.');
  await page.keyboard.press('Control+s');
  await expect.poll(() => upgrades.length).toBe(1);
  expect(upgrades[0]).toEqual({ project, allow_custom_calendars: false });

  // Changing the calendar choice asks again, with the new choice.
  await page.locator('#rail-settings').click();
  await page.locator('#panel-settings').getByLabel(/Use calendars other than the built-in ones/).check();
  await expect.poll(() => upgrades.length).toBe(2);
  expect(upgrades[1]).toEqual({ project, allow_custom_calendars: true });
  await expect(page.locator('#note')).toHaveText('1 anchor still unconfirmed after a week · cal.example has not published it');
});
