// The Settings panel, the problem report, and the reading and appearance panels, in the page as
// the author meets them.
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import type { Page, Request } from '@playwright/test';
import { expect, seedProject, test, type Kestle } from './fixtures';

/** A report server on this machine: a challenge, then the report; `answer` says how it takes the report. */
interface ReportStub {
  url: string;
  answer: 'receive' | 'busy';
  reports: { report: string; reply: string }[];
}

async function startReportStub(): Promise<ReportStub> {
  const stub: ReportStub = { url: '', answer: 'receive', reports: [] };
  const server: Server = createServer((req, res) => {
    let body = '';
    req.on('data', (chunk: Buffer) => (body += chunk.toString()));
    req.on('end', () => {
      res.setHeader('content-type', 'application/json');
      if (req.method === 'GET' && req.url === '/report/challenge') {
        res.end(JSON.stringify({ challenge: 'c1', difficulty: 4 }));
        return;
      }
      if (req.method === 'POST' && req.url === '/report') {
        stub.reports.push(JSON.parse(body));
        if (stub.answer === 'busy') {
          res.statusCode = 503;
          res.end('{}');
        } else {
          res.end(JSON.stringify({ received: 'R-2207' }));
        }
        return;
      }
      res.statusCode = 404;
      res.end('{}');
    });
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  server.unref();
  stub.url = `http://127.0.0.1:${(server.address() as AddressInfo).port}/report`;
  return stub;
}

const stub = await startReportStub();

/** The bodies of the page's requests to one command. */
function requestsTo(page: Page, cmd: string): unknown[] {
  const bodies: unknown[] = [];
  page.on('request', (request: Request) => {
    if (new URL(request.url()).pathname === `/api/${cmd}`) bodies.push(request.postDataJSON());
  });
  return bodies;
}

const stored = (page: Page, key: string) => page.evaluate((k) => localStorage.getItem(k), key);

async function openProject(page: Page, kestle: Kestle): Promise<string> {
  const project = await seedProject(kestle, [
    { name: 'Chapter', kind: 'prose', paragraphs: [{ level: 0, item: null, text: 'One two three.' }] },
  ]);
  await page.goto(kestle.projectUrl(project));
  await expect(page.locator('#editor.ProseMirror')).toBeVisible();
  return project;
}

test('the settings panel keeps the name, the address and the calendar choice in the page storage', async ({ page, kestle }) => {
  await openProject(page, kestle);
  await page.locator('#rail-settings').click();
  const panel = page.locator('#panel-settings');
  await expect(panel.locator('#aboutLine')).toHaveText(/^Kestle 0\.9\.1 \(beta\) · build /);

  const name = panel.getByLabel('Name on your comments');
  await expect(name).toHaveAttribute('placeholder', 'Me');
  await name.fill('  Ann Writer ');
  expect(await stored(page, 'kestle.author')).toBe('Ann Writer');
  await name.fill('   ');
  expect(await stored(page, 'kestle.author')).toBeNull();

  const hint = panel.locator('#settingsEmailHint');
  await expect(hint).toHaveText(/^Anonymous\. /);
  await panel.getByLabel('Email to attach to provenance records').fill('ann@example.org');
  await expect(hint).toHaveText(/^This will be attached to provenance records you publish/);
  expect(await stored(page, 'kestle.daon.ownerEmail')).toBe('ann@example.org');
  await panel.getByLabel('Email to attach to provenance records').fill('');
  await expect(hint).toHaveText(/^Anonymous\. /);
  expect(await stored(page, 'kestle.daon.ownerEmail')).toBeNull();

  await expect(panel.locator('.calendar-list li')).toHaveText([
    'a.pool.opentimestamps.org',
    'b.pool.opentimestamps.org',
    'a.pool.eternitywall.com',
    'ots.btc.catallaxy.com',
  ]);
  const calendars = panel.getByLabel(/Use calendars other than the built-in ones/);
  await expect(panel.locator('#settingsCalendarsHint')).toHaveText(/^Off\. /);
  await calendars.check();
  expect(await stored(page, 'dovrin.anchors.customCalendars')).toBe('yes');
  await expect(panel.locator('#settingsCalendarsHint')).toHaveText(/^On\. /);
  await calendars.uncheck();
  expect(await stored(page, 'dovrin.anchors.customCalendars')).toBeNull();

  await panel.getByLabel('Navigation on the').selectOption('end');
  await expect(page.locator('body')).toHaveClass(/nav-end/);
  expect(await stored(page, 'kestle.navSide')).toBe('end');
  await page.reload();
  await page.locator('#rail-settings').click();
  await expect(panel.getByLabel('Navigation on the')).toHaveValue('end');
  await expect(panel.getByLabel('Name on your comments')).toHaveValue('');
});

test('the report on the library asks without a project, starts at the first empty line, and will not send blanks', async ({ page, kestle }) => {
  const asked = requestsTo(page, 'bugreport');
  const sent = requestsTo(page, 'sendreport');
  await page.goto(kestle.url);
  await expect(page.locator('body')).toHaveClass(/chromeless/);
  await page.locator('#reportProblem').dispatchEvent('click');
  const dialog = page.getByRole('dialog', { name: 'Report a problem' });
  const body = dialog.getByLabel('The report, exactly as it will be sent');
  await expect(body).toHaveValue(/— About this copy of Kestle —\nKestle 0\.9\.1 \(beta\) · build .*\nNo project open\nBrowser engine: /);
  await expect(body).toHaveValue(/— Recent errors —\n\(none since the app was opened\)$/);
  expect(asked).toEqual([{ project: null }]);
  await expect(body).toBeFocused();
  expect(await body.evaluate((area: HTMLTextAreaElement) => [area.selectionStart, area.selectionEnd])).toEqual([15, 15]);

  await body.fill('  \n ');
  await dialog.getByRole('button', { name: 'Send' }).click();
  await expect(dialog.locator('#reportSaid')).toHaveText('There is nothing to send.');
  expect(sent).toEqual([]);

  // A clipboard that refuses leaves the text selected, with the key written for this platform.
  await page.evaluate(() => {
    navigator.clipboard.writeText = () => Promise.reject(new Error('denied'));
  });
  await body.fill('It froze.');
  await dialog.getByRole('button', { name: 'Copy' }).click();
  await expect(dialog.locator('#reportSaid')).toHaveText('Selected — press Ctrl+C to copy.');
  expect(await body.evaluate((area: HTMLTextAreaElement) => [area.selectionStart, area.selectionEnd])).toEqual([0, 9]);

  await page.keyboard.press('Escape');
  await expect(dialog).toHaveCount(0);
});

test('the report names no titles: not in recorded errors, not in a failed self-description', async ({ page, kestle }) => {
  await openProject(page, kestle);
  await page.evaluate(() => {
    void Promise.reject(new Error('there is no tab “Secret Chapter” in this project'));
  });
  await expect(page.locator('#errbar')).toContainText('Secret Chapter');
  await page.locator('#rail-settings').click();
  await page.locator('#reportProblem').click();
  const dialog = page.getByRole('dialog', { name: 'Report a problem' });
  const body = dialog.getByLabel('The report, exactly as it will be sent');
  await expect(body).toHaveValue(/\nProject: 1 tabs \(1 manuscripts\), 3 words, 2 saves, 0 sources\n/);
  await expect(body).toHaveValue(/Z {2}there is no tab \[a name\] in this project/);
  expect(await body.inputValue()).not.toContain('Secret Chapter');
  await dialog.getByRole('button', { name: 'Close' }).click();

  await page.route('**/api/bugreport', (route) => route.fulfill({ status: 500, body: 'cannot open “Secret Book” at /home/ann/books/secret' }));
  await page.locator('#reportProblem').click();
  await expect(body).toHaveValue(/\(the app could not describe itself: bugreport: 500 cannot open \[a name\] at \[a path\]\)/);
  expect(await body.inputValue()).not.toContain('Secret');
});

test.describe('with a report server on this machine', () => {
  test.use({ devserverEnv: { KESTLE_REPORT_URL: stub.url } });

  test('Send says what the server received, a busy server lets the author send again, and the file is saved', async ({ page, kestle }) => {
    await openProject(page, kestle);
    await page.locator('#rail-settings').click();
    await page.locator('#reportProblem').click();
    const dialog = page.getByRole('dialog', { name: 'Report a problem' });
    const body = dialog.getByLabel('The report, exactly as it will be sent');
    await body.fill('It froze when I saved.\n');
    await dialog.getByLabel('Your email, if you would like a reply (optional)').fill(' ann@example.org ');
    const send = dialog.getByRole('button', { name: 'Send' });
    const said = dialog.locator('#reportSaid');

    stub.answer = 'busy';
    await send.click();
    await expect(said).toHaveText(/^Not sent: .*the report server has had all it can take today — save it as a file, and send it tomorrow\. The report is still here — copy it or save it\.$/);
    await expect(send).toBeEnabled();

    stub.answer = 'receive';
    await body.fill('It froze when I saved, twice.\n');
    await send.click();
    await expect(said).toHaveText('Received — thank you. If you write about it again, its reference is R-2207.');
    await expect(dialog.getByRole('button', { name: 'Sent' })).toBeDisabled();
    expect(stub.reports.at(-1)).toEqual({ report: 'It froze when I saved, twice.\n', reply: 'ann@example.org', challenge: 'c1', nonce: expect.any(String) });
    await expect(page.evaluate(() => Object.keys(localStorage).filter((k) => /report|reply/i.test(k)))).resolves.toEqual([]);

    const [download] = await Promise.all([page.waitForEvent('download'), dialog.getByRole('button', { name: 'Save as file…' }).click()]);
    expect(download.suggestedFilename()).toBe(`kestle-report-${new Date().toISOString().slice(0, 10)}.txt`);
    const saved = await download.createReadStream();
    let text = '';
    for await (const chunk of saved) text += String(chunk);
    expect(text).toBe('It froze when I saved, twice.\n');
    await expect(said).toHaveText('Saved as a text file in your downloads.');
  });
});

test('the Typography panel offers the shipped families first and stores the reading choices', async ({ page, kestle }) => {
  await openProject(page, kestle);
  await page.locator('#rail-type').click();
  const panel = page.locator('#panel-type');
  const options = panel.getByRole('option');
  await expect(options.first()).toContainText('Newsreader');
  await expect(options.nth(6)).toContainText('Solitreo');
  const names = await panel.locator('.font-name').allTextContents();
  expect(names.slice(0, 7)).toEqual(['Newsreader', 'Literata', 'EB Garamond', 'Atkinson Hyperlegible Next', 'Fraunces', 'IBM Plex Mono', 'Solitreo']);
  await expect(options.nth(6)).toBeDisabled();
  await expect(options.nth(6)).toContainText('Hebrew only');
  await expect(options.first()).toHaveAttribute('aria-selected', 'true');

  await panel.getByRole('combobox', { name: 'Reading font' }).fill('liter');
  await expect(options).toHaveCount(1);
  await options.first().click();
  await expect(page.locator('#editor')).toHaveCSS('font-family', /^Literata, Georgia, serif$/);

  await panel.locator('#typeLead').fill('1.15');
  await panel.locator('#typeSize').fill('15');
  await panel.getByLabel('Spaced (manuscript)').check();
  const prefs = JSON.parse((await stored(page, 'dovrin.type'))!);
  expect(prefs).toMatchObject({ font: '"Literata", Georgia, serif', lead: 12, size: 15, para: 'space' });
  await expect(page.locator('#editor')).toHaveCSS('font-size', '20px');
  await page.reload();
  await page.locator('#rail-type').click();
  await expect(panel.locator('#typeLead')).toHaveValue('1.20');
});

test('a failed font list says so and offers nothing', async ({ page, kestle }) => {
  await page.route('**/api/fonts', (route) => route.fulfill({ status: 500, body: 'no fonts' }));
  await openProject(page, kestle);
  await page.locator('#rail-type').click();
  await expect(page.locator('#fontList')).toHaveText('Could not read installed fonts.');
  await expect(page.locator('#panel-type').getByRole('option')).toHaveCount(0);
});

test('the Accessibility panel applies and stores the theme, contrast and switches', async ({ page, kestle }) => {
  await openProject(page, kestle);
  await page.locator('#rail-access').click();
  const panel = page.locator('#panel-access');
  await panel.getByLabel('Theme').selectOption('dark');
  await panel.getByRole('radio', { name: 'dimmest' }).click();
  await panel.getByRole('radio', { name: 'maximum' }).click();
  await panel.getByLabel('Reduce motion').check();
  const root = page.locator('html');
  await expect(root).toHaveAttribute('data-theme', 'dark');
  await expect(root).toHaveClass(/no-motion/);
  await expect(page.locator('#editor')).toHaveCSS('color', 'rgb(176, 170, 160)');
  expect(JSON.parse((await stored(page, 'dovrin.a11y'))!)).toMatchObject({ theme: 'dark', dim: 3, contrast: 2, motion: true });
  await page.reload();
  await expect(root).toHaveAttribute('data-theme', 'dark');
  await expect(page.locator('#editor')).toHaveCSS('color', 'rgb(176, 170, 160)');

  // The panel reopens as it was left. A storage that refuses keeps the setting for now and says so.
  await expect(panel.getByLabel('Theme')).toHaveValue('dark');
  await page.evaluate(() => {
    Storage.prototype.setItem = () => {
      throw new Error('the storage is full');
    };
  });
  await panel.getByLabel('Theme').selectOption('light');
  await expect(root).toHaveAttribute('data-theme', 'light');
  await expect(panel.locator('.pane-warning')).toHaveText(
    'This setting is active now, but could not be saved — it will be forgotten when the app closes. the storage is full',
  );
});
