import type { Page } from '@playwright/test';
import { emitShellEvent, expect, fakeShell, seedProject, test, type Kestle } from './fixtures';

const para = (text: string, level = 0) => ({ level, item: null, text });

/** Chapter (a manuscript) and Notes (material). */
async function twoTabs(kestle: Kestle): Promise<string> {
  const project = await seedProject(kestle, [
    { name: 'Chapter', kind: 'prose', paragraphs: [para('One', 1), para('It was dark and the moor was wide.')] },
    { name: 'Notes', kind: 'notes', paragraphs: [para('Birds to name.')] },
  ]);
  await kestle.api('settabrole', { project, tab: 'Notes', role: 'material' });
  return project;
}

async function open(page: Page, kestle: Kestle, project: string): Promise<void> {
  await page.goto(kestle.projectUrl(project));
  await expect(page.locator('#editor.ProseMirror')).toBeFocused({ timeout: 20_000 });
}

const entry = (page: Page, tab: string) => page.locator(`#navList li[data-tab="${tab}"] .nav-tab`);
const dialog = (page: Page, name: string) => page.getByRole('dialog', { name });

test('switching tabs keeps the undo history and caret; the switcher opens a tab and needs two', async ({ page, kestle }) => {
  const project = await twoTabs(kestle);
  await open(page, kestle, project);
  await expect(page.locator('#whereAmI')).toHaveAccessibleName('Chapter, manuscript. Switch document.');
  await expect(page.locator('#navList .nav-group')).toHaveText(['Manuscripts1', 'Material1']);
  await page.keyboard.press('Control+End');
  await page.keyboard.type(' Rain came.');
  await entry(page, 'Notes').click();
  await expect(page.locator('#editor p')).toHaveText(['Birds to name.']);
  await entry(page, 'Chapter').click();
  await expect(page.locator('#editor.ProseMirror')).toBeFocused();
  await page.keyboard.press('Control+z');
  await expect(page.locator('#editor p')).toHaveText(['It was dark and the moor was wide.']);
  // The caret is back where the typing was.
  await page.keyboard.type('!');
  await expect(page.locator('#editor p')).toHaveText(['It was dark and the moor was wide.!']);

  await page.keyboard.press('Control+p');
  const switcher = dialog(page, 'Switch document');
  await expect(switcher.getByRole('textbox', { name: 'Go to a document' })).toBeFocused();
  await page.keyboard.type('no');
  await expect(switcher.locator('li')).toHaveText([/Notes/]);
  await page.keyboard.press('Enter');
  await expect(switcher).toHaveCount(0);
  await expect(page.locator('#whereAmI')).toHaveAccessibleName('Notes, material. Switch document.');

  // The filter keeps the names that contain its text.
  await page.locator('#navSearch').fill('CHAP');
  await expect(page.locator('#navList li[data-tab]')).toHaveCount(1);
  await page.locator('#navSearch').fill('zzz');
  await expect(page.locator('#navList')).toHaveText('Nothing matches.');

  const single = await seedProject(kestle, [{ name: 'Alone', kind: 'prose', paragraphs: [para('x')] }], 'Single');
  await open(page, kestle, single);
  await page.keyboard.press('Control+p');
  await page.waitForTimeout(300);
  await expect(page.getByRole('dialog')).toHaveCount(0);
});

test('new, rename, classify and remove each say what they did', async ({ page, kestle }) => {
  const project = await twoTabs(kestle);
  await open(page, kestle, project);

  await page.getByRole('button', { name: 'New manuscript' }).click();
  await page.keyboard.type('Part Two');
  await page.keyboard.press('Enter');
  await expect(page.locator('#note')).toHaveText('“Part Two” created. Empty until you write in it.');
  await expect(page.locator('#whereAmI')).toHaveAccessibleName('Part Two, manuscript. Switch document.');
  await page.keyboard.type('Its words follow the new name.');

  await page.getByRole('button', { name: 'Rename “Part Two”' }).click({ force: true });
  await page.getByRole('textbox', { name: 'Rename “Part Two”' }).fill('Part 2');
  await page.keyboard.press('Enter');
  await expect(page.locator('#note')).toHaveText('Renamed to “Part 2”. Document hash unchanged — the same words under a new label.');
  await expect(page.locator('#editor p')).toHaveText(['Its words follow the new name.']);
  await expect(page.locator('#status')).toContainText('uncommitted changes');

  await entry(page, 'Chapter').click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Classify as notes' }).click();
  await expect(page.locator('#note')).toHaveText('“Chapter” is now notes. Document hash unchanged — classification is metadata.');
  await expect(page.locator('#navList li[data-tab="Chapter"] .nav-kind')).toHaveText('notes');

  // A manuscript cannot be removed from its menu.
  await entry(page, 'Chapter').click({ button: 'right' });
  await expect(page.getByRole('menuitem', { name: /Remove “Chapter”/ })).toBeDisabled();
  await page.keyboard.press('Escape');

  await entry(page, 'Notes').click();
  await page.keyboard.press('Control+End');
  await page.keyboard.type(' And owls.');
  await entry(page, 'Notes').click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Remove “Notes” from the project…' }).click();
  const ask = page.getByRole('alertdialog', { name: 'Remove “Notes” from this project?' });
  await expect(ask).toContainText('3 words. It stops being carried forward');
  await ask.getByRole('button', { name: 'Remove' }).click();
  await expect(page.locator('#note')).toHaveText('“Notes” is no longer carried forward. Earlier states still hold it.');
  await expect(page.locator('#navList li[data-tab="Notes"]')).toHaveCount(0);
  await expect(page.locator('#whereAmI')).toHaveAccessibleName(/^Chapter, /);

  // The unsaved words of the removed tab, and of the renamed one, are in a saved state.
  const log = await kestle.api('log', { project });
  const texts = new Map<string, string>();
  for (const row of log) {
    for (const t of await kestle.api('restore', { project, id: row.id })) texts.set(t.name, t.text);
  }
  expect(texts.get('Notes')).toBe('Birds to name. And owls.');
  expect(texts.get('Part 2')).toBe('Its words follow the new name.');
});

test('the status bar counts words, paragraphs, the op log and a selection in graphemes', async ({ page, kestle }) => {
  const project = await seedProject(kestle, [
    { name: 'Chapter', kind: 'prose', paragraphs: [para('Hello wide 🌍 world'), para('Second line here.')] },
  ]);
  await open(page, kestle, project);
  const status = page.locator('#status');
  await expect(status).toHaveText(/^7 words · 2 paragraphs · op log \d+\.\d KB · matches checkpoint$/, { timeout: 10_000 });
  await page.keyboard.press('Control+Home');
  // "wide 🌍": 2 words, 6 characters (the globe is one), 7 with the blank before it… selected from "wide".
  await page.keyboard.press('Control+ArrowRight');
  await page.keyboard.press('ArrowRight');
  for (let i = 0; i < 7; i++) await page.keyboard.press('Shift+ArrowRight');
  await expect(status).toHaveText(/^2 of 7 words · 7 characters with spaces · 2 paragraphs · op log \d+\.\d KB · matches checkpoint$/);
  await page.keyboard.press('End');
  await page.keyboard.type(' again');
  await expect(status).toHaveText(/^8 words · 2 paragraphs · op log \d+\.\d KB · uncommitted changes$/);
});

test('context menus fit the window, take the focus by the way they opened, and the menu event is wired', async ({ page, kestle }) => {
  await fakeShell(page);
  const project = await twoTabs(kestle);
  await page.setViewportSize({ width: 1000, height: 700 });
  await open(page, kestle, project);

  await page.locator('#editor p').first().click({ button: 'right', position: { x: 5, y: 5 } });
  const menu = page.locator('.ctxmenu');
  await expect(menu).toHaveCount(1);
  await expect(menu).toBeFocused();
  await expect(menu.getByRole('menuitem', { name: /^Copy/ })).toBeDisabled();
  await expect(menu.getByRole('menuitem', { name: /Find…/ })).toContainText('Ctrl+F');
  await page.keyboard.press('Escape');
  await expect(menu).toHaveCount(0);
  await expect(page.locator('#editor.ProseMirror')).toBeFocused();

  // Opened 10 px from the right edge, it lies inside the window, left of the pointer.
  await page.locator('#navList li[data-tab="Notes"]').scrollIntoViewIfNeeded();
  const edge = { x: 990, y: 200 };
  await page.evaluate(({ x, y }) => {
    const target = document.querySelector('#navList li[data-tab="Notes"] .nav-tab')!;
    target.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: x, clientY: y, button: 2 }));
  }, edge);
  const placed = await menu.boundingBox();
  expect(placed!.x + placed!.width).toBeLessThanOrEqual(1000 - 8);
  expect(placed!.x + placed!.width).toBeLessThanOrEqual(edge.x);
  await page.keyboard.press('Escape');

  await page.locator('#editor p').first().click();
  await page.keyboard.press('Shift+F10');
  await expect(menu).toHaveCount(1);
  await expect(menu.getByRole('menuitem', { name: 'Paste' })).toBeFocused();
  await page.keyboard.press('ArrowDown');
  await expect(menu.getByRole('menuitem', { name: /^Find…/ })).toBeFocused();
  await page.keyboard.press('Escape');
  await expect(page.locator('#editor.ProseMirror')).toBeFocused();

  await emitShellEvent(page, 'menu', 'switch-tab');
  await expect(dialog(page, 'Switch document')).toBeVisible();
  await page.keyboard.press('Escape');
  await expect(page.locator('#editor.ProseMirror')).toBeFocused();
  await emitShellEvent(page, 'menu', 'nonsense');
  await expect(page.locator('#errbar .errmsg')).toHaveText('the menu item "nonsense" is not wired');

  // The "undo" item undoes in the editor, as the editor's own key does.
  await page.keyboard.press('End');
  await page.keyboard.type(' More');
  const text = page.locator('#editor p').first();
  await expect(text).toHaveText('It was dark and the moor was wide. More');
  await emitShellEvent(page, 'menu', 'undo');
  await expect(text).toHaveText('It was dark and the moor was wide.');
  await emitShellEvent(page, 'menu', 'redo');
  await expect(text).toHaveText('It was dark and the moor was wide. More');

  // "new-project" asks for a name, makes the project and opens it (after the leave question).
  page.on('dialog', (d) => void d.accept());
  await emitShellEvent(page, 'menu', 'new-project');
  const ask = page.getByRole('dialog', { name: 'New project' });
  await expect(ask.getByRole('textbox')).toHaveValue('Untitled');
  await ask.getByRole('textbox').fill('Second book');
  await page.keyboard.press('Enter');
  // A new project has nothing in it yet: the page offers the first import.
  await expect(page.locator('#status')).toHaveText('nothing imported yet', { timeout: 20_000 });
  const projects = await kestle.api('projects');
  expect(decodeURIComponent(page.url())).toContain(projects.find((p: { name: string }) => p.name === 'Second book').path);
});

test('Ctrl+End and Ctrl+Home reach the ends of a tab taller than the window', async ({ page, kestle }) => {
  const long = Array.from({ length: 120 }, (_, k) => para(`Paragraph ${k} ${'word '.repeat(60).trim()}`));
  const project = await seedProject(kestle, [{ name: 'Chapter', kind: 'prose', paragraphs: long }]);
  await open(page, kestle, project);
  await page.keyboard.press('Control+End');
  await page.keyboard.type(' END');
  await expect(page.locator('#editor p').last()).toHaveText(/word END$/);
  await page.keyboard.press('Control+Home');
  await page.keyboard.type('START ');
  await expect(page.locator('#editor p').first()).toHaveText(/^START Paragraph 0 /);
  await page.keyboard.press('Control+Shift+End');
  await expect(page.locator('#status')).toHaveText(/^7,441 of 7,442 words · /);
});
