import type { Page, Request } from '@playwright/test';
import { expect, seedProject, test, type Kestle } from './fixtures';

const para = (text: string) => ({ level: 0, item: null, text });

const seeded = (kestle: Kestle, tabs: { name: string; kind?: string; lines: string[] }[]) =>
  seedProject(
    kestle,
    tabs.map((t) => ({ name: t.name, kind: t.kind ?? 'prose', paragraphs: t.lines.map(para) })),
  );

async function open(page: Page, kestle: Kestle, project: string): Promise<void> {
  await page.goto(kestle.projectUrl(project));
  await expect(page.locator('#editor.ProseMirror')).toBeFocused({ timeout: 20_000 });
}

/** The bodies of the requests of one command sent from now on. */
function sent(page: Page, cmd: string): unknown[] {
  const bodies: unknown[] = [];
  page.on('request', (r: Request) => {
    if (r.url().endsWith(`/api/${cmd}`)) bodies.push(r.postDataJSON());
  });
  return bodies;
}

test.describe('spelling', () => {
  test('a typo is underlined after a pause, corrected or learnt from its menu', async ({ page, kestle }) => {
    const project = await seeded(kestle, [{ name: 'Book', lines: ['It was dark.', '🙂 yes^[a note] wrnog end'] }]);
    await open(page, kestle, project);
    // The word after an emoji and a note is marked exactly.
    await expect(page.locator('#editor .misspelled')).toHaveText('wrnog', { timeout: 10_000 });

    await page.keyboard.press('Control+Home');
    await page.keyboard.press('End');
    await page.keyboard.type(' teh ');
    const mark = page.locator('#editor .misspelled[data-word="teh"]');
    await expect(mark).toHaveText('teh', { timeout: 5_000 });

    await mark.click({ button: 'right' });
    const menu = page.getByRole('menu', { name: 'Spelling' });
    await expect(menu.getByRole('menuitem', { name: 'the', exact: true })).toBeVisible();
    await menu.getByRole('menuitem', { name: 'Add “teh” to this book’s dictionary' }).click();
    await expect(page.locator('#note')).toHaveText('“teh” added to this book’s dictionary · carried beside the text, not in it');
    await expect(mark).toHaveCount(0);
    await expect(page.locator('#editor .misspelled')).toHaveText('wrnog');

    await page.locator('#editor .misspelled').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'wrong', exact: true }).click();
    await expect(page.locator('#editor p').nth(1)).toHaveText(/wrong end/);
  });

  test('the caret inside a marked word hides its mark', async ({ page, kestle }) => {
    const project = await seeded(kestle, [{ name: 'Book', lines: ['A wrnog word.'] }]);
    await open(page, kestle, project);
    await expect(page.locator('#editor .misspelled')).toHaveText('wrnog', { timeout: 10_000 });
    await page.locator('#editor .misspelled').click();
    await expect(page.locator('#editor .misspelled')).toHaveCount(0);
    await page.keyboard.press('Control+End');
    await expect(page.locator('#editor .misspelled')).toHaveText('wrnog');
  });
});

test('a goal is set from the status bar and removed with an empty answer', async ({ page, kestle }) => {
  const project = await seeded(kestle, [{ name: 'Book', lines: ['One two three.'] }]);
  const goals = sent(page, 'setgoal');
  await open(page, kestle, project);
  const goal = page.locator('#goal');
  await expect(goal).toHaveText('Set a goal…');
  await expect(goal).toHaveAttribute('title', 'Set a word-count goal for this month');

  await goal.click();
  const dialog = page.getByRole('dialog');
  await expect(dialog.getByRole('textbox')).toHaveValue('50000');
  await dialog.getByRole('textbox').fill('40,000 words');
  await dialog.getByRole('button', { name: 'Save goal' }).click();
  await expect(goal).toHaveText(/ of 40,000/);
  await expect(goal).toHaveAttribute('title', 'Change or remove the goal');
  const first = goals[0] as { goal: { tab: string; target: number; from_ms: number; to_ms: number } };
  expect(first.goal.tab).toBe('Book');
  expect(first.goal.target).toBe(40000);
  const from = new Date(first.goal.from_ms);
  expect([from.getDate(), from.getHours(), from.getMinutes()]).toEqual([1, 0, 0]);

  await goal.click();
  await expect(page.getByRole('dialog', { name: 'Change the goal' })).toBeVisible();
  await page.getByRole('dialog').getByRole('textbox').fill('');
  await page.getByRole('dialog').getByRole('button', { name: 'Save goal' }).click();
  await expect(goal).toHaveText('Set a goal…');
  expect(goals[1]).toEqual({ project, goal: null });
});

test.describe('find and replace', () => {
  test('folding, whole words, Replace all as one undo step', async ({ page, kestle }) => {
    const project = await seeded(kestle, [{ name: 'Book', lines: ['STRASSE', 'cat_food concat', 'a banana'] }]);
    await open(page, kestle, project);
    await page.keyboard.press('Control+f');
    const bar = page.getByRole('search', { name: 'Find in this tab' });
    const query = bar.getByRole('searchbox', { name: 'Find' });
    await expect(query).toBeFocused();
    await query.fill('ss');
    await expect(bar.locator('.find-count')).toHaveText('1 of 1');
    await expect(page.locator('#editor .find-match.current')).toHaveText('SS');

    await query.fill('cat');
    await expect(bar.locator('.find-count')).toHaveText('1 of 2');
    await bar.getByRole('button', { name: 'W' }).click();
    await expect(bar.locator('.find-count')).toHaveText('no matches');
    await bar.getByRole('button', { name: 'W' }).click();

    await page.keyboard.press('Escape');
    await expect(bar).toBeHidden();
    await expect(page.locator('#editor')).toBeFocused();
    await expect(page.locator('#editor .find-match')).toHaveCount(0);

    await page.keyboard.press('Control+Alt+f');
    await query.fill('a');
    await expect(bar.locator('.find-count')).toHaveText('1 of 7');
    await bar.getByRole('textbox', { name: 'Replace with' }).fill('');
    await bar.getByRole('button', { name: 'Replace all' }).click();
    await expect(bar.locator('.find-count')).toHaveText('7 replaced');
    await expect(page.locator('#editor p').nth(2)).toHaveText(' bnn');
    await page.locator('#editor').focus();
    await page.keyboard.press('Control+z');
    await expect(page.locator('#editor p').nth(2)).toHaveText('a banana');
    await expect(page.locator('#editor p').nth(1)).toHaveText('cat_food concat');
  });

  test('replacing one match keeps its emphasis and moves on', async ({ page, kestle }) => {
    const project = await seeded(kestle, [{ name: 'Book', lines: ['a *grey* cat, a grey dog'] }]);
    await open(page, kestle, project);
    await page.keyboard.press('Control+Shift+h');
    const bar = page.getByRole('search', { name: 'Find in this tab' });
    await bar.getByRole('searchbox', { name: 'Find' }).fill('grey');
    await bar.getByRole('textbox', { name: 'Replace with' }).fill('gray');
    await bar.getByRole('button', { name: 'Replace', exact: true }).click();
    await expect(bar.locator('.find-count')).toHaveText('1 of 1');
    await expect(page.locator('#editor em')).toHaveText('gray');
    await expect(page.locator('#editor .find-match.current')).toHaveText('grey');
  });

  test('"In this project" counts the other tabs and opens one at its first match', async ({ page, kestle }) => {
    const project = await seeded(kestle, [
      { name: 'Book', lines: ['The lamp was lit.'] },
      { name: 'Notes', kind: 'notes', lines: ['Nothing here.', 'A lamp, another lamp.'] },
      { name: 'Places', kind: 'notes', lines: ['The moor.'] },
    ]);
    await open(page, kestle, project);
    await page.keyboard.press('Control+f');
    const bar = page.getByRole('search', { name: 'Find in this tab' });
    await expect(bar.locator('.find-project')).toContainText('Type to count matches in every tab.');
    await bar.getByRole('searchbox', { name: 'Find' }).fill('lamp');
    const notes = bar.getByRole('button', { name: /^Notes/ });
    await expect(notes).toHaveText('Notes2');
    await expect(bar.getByRole('button', { name: /^Book/ })).toHaveText('Bookopen1');
    await expect(bar.getByRole('button', { name: /^Places/ })).toHaveCount(0);
    await notes.click();
    await expect(page.locator('#editor p').first()).toHaveText('Nothing here.');
    await expect(bar.locator('.find-count')).toHaveText('1 of 2');
    await expect(page.locator('#editor .find-match.current')).toHaveText('lamp');
    await expect(bar.getByRole('searchbox', { name: 'Find' })).toBeFocused();
    await bar.getByRole('searchbox', { name: 'Find' }).fill('heath');
    await expect(bar.locator('.find-project')).toContainText('Nothing anywhere in this project matches “heath”.');
  });
});

test.describe('project search', () => {
  test('Ctrl+Shift+F searches the caret’s paragraph; pins outlast Clear results', async ({ page, kestle }) => {
    const project = await seeded(kestle, [
      { name: 'Book', lines: ['Morning', 'The ferryman waited by the quay.', 'Later.'] },
      { name: 'Notes', kind: 'notes', lines: ['The ferryman is called *Old Tom*.'] },
    ]);
    await open(page, kestle, project);
    await page.keyboard.press('Control+Home');
    await page.keyboard.press('ArrowDown');
    const searches = sent(page, 'search');
    await page.keyboard.press('Control+Shift+F');
    const panel = page.getByRole('region', { name: 'What I have about this' });
    await expect(panel.locator('.consult-status')).toHaveText(/^\d+ results? for “The ferryman waited by the quay\.”$/);
    expect(searches[0]).toEqual({ project, query: 'The ferryman waited by the quay.', limit: 12 });

    await panel.getByRole('searchbox', { name: 'What to look for' }).fill('ferryman');
    await page.keyboard.press('Enter');
    await expect(panel.locator('.consult-status')).toHaveText('2 results for “ferryman”');
    // The snippet is drawn as text with its emphasis, never as HTML.
    await expect(panel.locator('.consult-hit em')).toHaveText('Old Tom');
    await panel.getByRole('button', { name: 'Pin “Notes”, notes' }).click();
    await expect(panel.locator('.consult-status')).toHaveText('1 result for “ferryman”');
    await panel.getByRole('button', { name: 'Clear results' }).click();
    await expect(panel.locator('.consult-pins')).toContainText('Notes');
    await expect(panel.locator('.consult-status')).toHaveText(
      'Nothing to search for — type a word above, or put the caret in a paragraph.',
    );

    await panel.getByRole('button', { name: 'Show the full passage from “Notes”' }).click();
    await expect(panel.locator('.consult-passage')).toHaveText('The ferryman is called Old Tom.');
    await panel.locator('.consult-pins .consult-go').click();
    await expect(page.locator('#editor p').first()).toHaveText('The ferryman is called Old Tom.');

    await panel.getByRole('button', { name: 'Unpin “Notes”, notes' }).click();
    await expect(panel).toHaveCount(0);
  });
});

test('a card hit opens its board with the card focused; a card on no board shows its passage', async ({ page, kestle }) => {
  const project = await seeded(kestle, [{ name: 'Book', lines: ['The ferryman waited.'] }]);
  await kestle.api('newboard', { project, name: 'Plan' });
  const plot = (await kestle.api('newboard', { project, name: 'Plot' })).boards.at(-1).id;
  await kestle.api('newcard', { project, board: plot, title: 'First', blocks: [], width: 4 });
  await kestle.api('newcard', { project, board: plot, title: 'Quay', blocks: [{ kind: 'text', text: 'The boat is moored at the quay.' }], width: 4 });
  await kestle.api('newcard', { project, board: 'nowhere', title: 'Loose', blocks: [{ kind: 'text', text: 'A loose quay note.' }], width: 4 });
  await open(page, kestle, project);
  await page.keyboard.press('Control+Shift+F');
  const panel = page.getByRole('region', { name: 'What I have about this' });
  await panel.getByRole('searchbox', { name: 'What to look for' }).fill('quay');
  await page.keyboard.press('Enter');
  await expect(panel.locator('.consult-status')).toHaveText('2 results for “quay”');

  const hit = (tab: string) => panel.locator('.consult-hit').filter({ has: page.locator('.consult-tab', { hasText: new RegExp(`^${tab}$`) }) });
  await hit('Loose').locator('.consult-go').click();
  await expect(hit('Loose').locator('.consult-passage')).toHaveText('A loose quay note.');

  await hit('Quay').locator('.consult-go').click();
  await expect(page.getByRole('region', { name: 'Boards' })).toBeVisible();
  await expect(page.getByRole('combobox', { name: 'Board' })).toHaveValue(plot);
  await expect(page.locator('.board-card', { hasText: 'The boat is moored' })).toBeFocused();
});
