import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test, withProbe } from './fixtures';
import type { Kestle } from './fixtures';

/** A project with one saved state, so the page opens the writing frame. */
async function startedProject(kestle: Kestle, name = 'Moor'): Promise<string> {
  const made = await kestle.api('newproject', { name });
  await kestle.api('startblank', { project: made.path, name: 'Chapter' });
  return made.path;
}

test.describe('the navigation column at its first showing', () => {
  for (const [width, stored, open] of [
    [900, 'open', false],
    [900, null, false],
    [901, 'open', true],
    [901, 'closed', false],
    [1180, null, true],
  ] as const) {
    test(`${width} px with "kestle.nav" ${stored ?? 'unset'} starts ${open ? 'open' : 'closed'}`, async ({ page, kestle }) => {
      const project = await startedProject(kestle);
      await page.setViewportSize({ width, height: 700 });
      if (stored) await page.addInitScript((value) => localStorage.setItem('kestle.nav', value), stored);
      await page.goto(kestle.projectUrl(project));
      await expect(page.locator('#projectName')).toHaveText('Moor');
      await expect(page.locator('#nav')).toHaveClass(open ? /^(?!.*collapsed)/ : /collapsed/);
      await expect(page.locator('#navToggle')).toHaveAttribute('aria-expanded', String(open));
      // Nothing is stored by the first showing itself.
      expect(await page.evaluate(() => localStorage.getItem('kestle.nav'))).toBe(stored);
    });
  }
});

test('the toggle stores its choice; on a narrow window the column covers the page and closes itself', async ({ page, kestle }) => {
  const project = await startedProject(kestle);
  await page.setViewportSize({ width: 1180, height: 700 });
  await page.goto(kestle.projectUrl(project));
  await page.locator('#navToggle').click();
  await expect(page.locator('#nav')).toHaveClass(/collapsed/);
  expect(await page.evaluate(() => localStorage.getItem('kestle.nav'))).toBe('closed');
  await page.locator('#navToggle').click();
  expect(await page.evaluate(() => localStorage.getItem('kestle.nav'))).toBe('open');
  await expect(page.locator('#navClose')).toBeHidden();

  // Narrowing past 900 px closes it without changing the stored choice.
  await page.setViewportSize({ width: 800, height: 700 });
  await expect(page.locator('#nav')).toHaveClass(/collapsed/);
  expect(await page.evaluate(() => localStorage.getItem('kestle.nav'))).toBe('open');
  await page.locator('#navToggle').click();
  const nav = page.locator('#nav');
  expect(await nav.boundingBox()).toEqual({ x: 0, y: 0, width: 800, height: 700 });
  await page.locator('#navClose').click();
  await expect(nav).toHaveClass(/collapsed/);
  await expect(page.locator('#navToggle')).toBeFocused();
});

test('the side panel: the rail, the collapse button and the stored view', async ({ page, kestle }) => {
  const project = await startedProject(kestle);
  await page.setViewportSize({ width: 1180, height: 700 });
  await page.addInitScript(() => {
    if (!sessionStorage.getItem('seeded')) {
      sessionStorage.setItem('seeded', '1');
      localStorage.setItem('kestle.panel', 'outline');
    }
  });
  await page.goto(kestle.projectUrl(project));
  // A stored "outline" (no longer a panel) starts collapsed.
  await expect(page.locator('#side')).toHaveClass(/collapsed/);
  await expect(page.locator('#railCollapse')).toHaveAttribute('aria-label', 'Show panel');
  await expect(page.locator('#rail button[aria-label="History"] svg')).toHaveCount(1);

  await page.getByRole('tab', { name: 'Settings' }).click();
  await expect(page.locator('#side')).not.toHaveClass(/collapsed/);
  await expect(page.locator('#panel-settings')).toBeVisible();
  await expect(page.locator('#aboutLine')).toHaveText(/^Kestle /);
  await expect(page.getByRole('tab', { name: 'Settings' })).toHaveAttribute('aria-selected', 'true');
  await expect(page.locator('#railCollapse')).toHaveAttribute('aria-expanded', 'true');
  expect(await page.evaluate(() => localStorage.getItem('kestle.panel'))).toBe('settings');

  // Its own rail button closes an open view; the collapse button brings it back.
  await page.getByRole('tab', { name: 'Settings' }).click();
  await expect(page.locator('#side')).toHaveClass(/collapsed/);
  expect(await page.evaluate(() => localStorage.getItem('kestle.panel'))).toBe('');
  await page.locator('#railCollapse').click();
  await expect(page.locator('#panel-settings')).toBeVisible();

  await page.reload();
  await expect(page.locator('#panel-settings')).toBeVisible();
  await expect(page.locator('#panel-history')).toBeHidden();

  // On a window of 1024 px or less the panel and the navigation column do not share the window.
  await page.setViewportSize({ width: 1000, height: 700 });
  await expect(page.locator('#nav')).not.toHaveClass(/collapsed/);
  await page.locator('#navToggle').click();
  await page.locator('#navToggle').click();
  await expect(page.locator('#nav')).not.toHaveClass(/collapsed/);
  await expect(page.locator('#side')).toHaveClass(/collapsed/);
  await page.getByRole('tab', { name: 'History' }).click();
  await expect(page.locator('#nav')).toHaveClass(/collapsed/);
});

test('the project name: renaming in the header, and a path from elsewhere named by its last part', async ({ page, kestle }) => {
  const project = await startedProject(kestle);
  const sent: string[] = [];
  page.on('request', (r) => r.url().endsWith('/api/renameproject') && sent.push(r.postData() ?? ''));
  await page.goto(kestle.projectUrl(project));
  const name = page.locator('#projectName');
  await expect(name).toHaveText('Moor');
  await expect(page.locator('#editor.ProseMirror')).toBeFocused();
  // The same name and blanks send nothing.
  for (const typed of ['Moor', '   ']) {
    await name.click();
    await page.locator('.ask-input').fill(typed);
    await page.keyboard.press('Enter');
    await expect(page.locator('.ask')).toHaveCount(0);
  }
  await name.focus();
  await page.keyboard.press('Enter');
  await page.locator('.ask-input').fill('  The Moor ');
  await page.getByRole('button', { name: 'Save' }).click();
  await expect(name).toHaveText('The Moor');
  expect(sent).toEqual([JSON.stringify({ project, name: 'The Moor' })]);
});

test('a failed load shows the core\'s text in the status line', async ({ page, kestle }) => {
  // A file where the project folder should be: the core cannot open it.
  const file = join(kestle.home, 'not-a-folder');
  writeFileSync(file, 'text');
  await page.goto(kestle.projectUrl(file));
  await expect(page.locator('#status')).toHaveText(/^Error: log: 404 .+/);
  await expect(page.locator('#errbar')).toHaveCount(0);
});

test('dialogs: which key or click gives which answer, and each leaves nothing behind', async ({ page, kestle }) => {
  await page.goto(kestle.url);
  await withProbe(page);
  type Kind = 'askText' | 'askConfirm' | 'askDanger';
  const cases: [kind: Kind, act: string, answer: unknown][] = [
    ['askText', 'Enter', 'Moor'],
    ['askText', 'Escape', null],
    ['askText', 'outside', null],
    ['askText', 'Cancel', null],
    ['askConfirm', 'Enter', true],
    ['askConfirm', 'Escape', false],
    ['askConfirm', 'outside', false],
    ['askConfirm', 'Tab Enter', false],
    ['askDanger', 'Enter', false],
    ['askDanger', 'Escape', false],
    ['askDanger', 'Tab Enter', true],
  ];
  for (const [kind, act, answer] of cases) {
    await page.evaluate((kind) => {
      const probe = window.kestleProbe;
      const asked =
        kind === 'askText'
          ? probe.askText('Name it', 'A hint.', 'Moor')
          : kind === 'askConfirm'
            ? probe.askConfirm('Go on?', 'A hint.', 'Go')
            : probe.askDanger('Destroy?', 'A hint.', 'Destroy');
      (window as any).answered = [];
      asked.then((a: unknown) => (window as any).answered.push(a));
    }, kind);
    const box = page.locator('.ask');
    await expect(box).toHaveCount(1);
    if (act === 'outside') await page.mouse.click(5, 5);
    else if (act === 'Cancel') await box.getByRole('button', { name: 'Cancel' }).click();
    else for (const key of act.split(' ')) await page.keyboard.press(key);
    await expect(page.locator('.ask-back')).toHaveCount(0);
    // A later Escape reaches nothing: the listener went with the dialog.
    await page.keyboard.press('Escape');
    expect(await page.evaluate(() => (window as any).answered), `${kind} ${act}`).toEqual([answer]);
  }
});

test('a destructive question is an alert dialog with Cancel first, primary and focused', async ({ page, kestle }) => {
  await page.goto(kestle.url);
  await withProbe(page);
  await page.evaluate(() => void window.kestleProbe.askDanger('Delete “Moor”?', 'Gone for good.', 'Delete from disk'));
  const box = page.getByRole('alertdialog', { name: 'Delete “Moor”?' });
  await expect(box).toHaveAttribute('aria-modal', 'true');
  await expect(box.locator('.ask-go button')).toHaveText(['Cancel', 'Delete from disk']);
  await expect(box.getByRole('button', { name: 'Cancel' })).toHaveClass(/primary/);
  await expect(box.getByRole('button', { name: 'Cancel' })).toBeFocused();
  await expect(box.getByRole('button', { name: 'Delete from disk' })).toHaveClass(/danger/);
});
