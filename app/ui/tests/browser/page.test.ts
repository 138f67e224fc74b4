import { expect, fakeShell, test, withProbe } from './fixtures';
import type { Page } from '@playwright/test';

/** The core's own text for a request that fails, asked for without the page's client. */
async function coreFailure(page: Page, cmd: string, fields: object): Promise<string> {
  return page.evaluate(
    async ([cmd, fields]) => {
      const response = await fetch(`/api/${cmd}`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify(fields),
      });
      if (response.status !== 400) throw new Error(`expected a refusal, got ${response.status}`);
      return response.text();
    },
    [cmd, fields] as const,
  );
}

test('the built page loads from the development server alone, fonts and WebAssembly included', async ({ page, kestle }) => {
  const failed: string[] = [];
  const loaded: string[] = [];
  const problems: string[] = [];
  // The core may refuse a command that is not built yet; anything else the page logs is a fault.
  page.on('console', (message) => {
    if (message.type() !== 'error') return;
    if (message.location().url.includes('/api/') || /^Error: [a-z]+: \d{3} /.test(message.text())) return;
    problems.push(message.text());
  });
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('requestfailed', (request) => failed.push(request.url()));
  page.on('response', (response) => {
    if (response.request().method() === 'GET') {
      if (response.ok()) loaded.push(new URL(response.url()).pathname);
      else failed.push(`${response.status()} ${response.url()}`);
    }
  });
  await page.goto(kestle.url);
  await expect(page).toHaveTitle('Kestle');

  // Every shipped face is declared, and each declaration loads its file.
  const faces = await page.evaluate(async () => {
    const all = [...document.fonts];
    await Promise.allSettled(all.map((face) => face.load()));
    return all.map((face) => `${face.family} ${face.style} ${face.weight} ${face.status}`);
  });
  expect(faces).toHaveLength(23);
  for (const face of faces) expect(face).toMatch(/ loaded$/);
  for (const family of ['Newsreader', 'Literata', 'EB Garamond', 'Atkinson Hyperlegible Next', 'Fraunces',
    'IBM Plex Mono', 'Solitreo']) {
    expect(faces.some((face) => face.startsWith(`"${family}" `) || face.startsWith(`${family} `))).toBe(true);
  }

  await expect.poll(() => loaded.some((path) => /^\/assets\/.+\.wasm$/.test(path))).toBe(true);
  expect(loaded.filter((path) => path.startsWith('/fonts/') && path.endsWith('.woff2'))).toHaveLength(23);
  expect(failed).toEqual([]);
  expect(problems).toEqual([]);
});

test('the error bar shows the core\'s failure text as it came', async ({ page, kestle }) => {
  await page.goto(kestle.url);
  await withProbe(page);
  const text = await coreFailure(page, 'newproject', { name: '   ' });
  expect(text).not.toBe('');
  await page.evaluate(async () => {
    const { coreApi, reportError } = window.kestleProbe;
    await coreApi.newProject('   ').catch(reportError);
  });
  const bar = page.locator('#errbar[role="alert"]');
  await expect(bar).toHaveCount(1);
  // An ordinary browser names the command and the status in front of the core's text.
  await expect(bar.locator('.errmsg')).toHaveText(`newproject: 400 ${text}`);
  await bar.getByRole('button', { name: 'Dismiss' }).click();
  await expect(bar).toHaveCount(0);
});

test('inside the shell the error bar shows the core\'s text and nothing else', async ({ page, kestle }) => {
  await fakeShell(page);
  await page.goto(kestle.url);
  await withProbe(page);
  const text = await coreFailure(page, 'newproject', { name: '' });
  const failure = await page.evaluate(async () => {
    const { coreApi, reportError } = window.kestleProbe;
    return coreApi.newProject('').then(
      () => null,
      (e: unknown) => {
        reportError(e);
        return String(e);
      },
    );
  });
  expect(failure).toBe(text);
  await expect(page.locator('#errbar .errmsg')).toHaveText(text);
});

test('uncaught errors and unhandled rejections reach the error bar', async ({ page, kestle }) => {
  await page.goto(kestle.url);
  await withProbe(page);
  await page.evaluate(() => {
    setTimeout(() => {
      throw new TypeError('the outline has no heading');
    });
  });
  await expect(page.locator('#errbar .errmsg')).toHaveText('TypeError · the outline has no heading');
  await expect(page.locator('#errbar .errwhere')).not.toBeEmpty();

  await page.evaluate(() => {
    void Promise.reject(new RangeError('no such page'));
  });
  await expect(page.locator('#errbar .errmsg')).toHaveText('RangeError · no such page');
  await expect(page.locator('#errbar')).toHaveCount(1);
});

test('the settings panel carries the about line of the core', async ({ page, kestle }) => {
  await page.goto(kestle.url);
  await expect(page.locator('#aboutLine')).toHaveText(/^Kestle 0\.9\.1 \(beta\) · build \S+ · \d{4}-\d{2}-\d{2}$/);
  await expect(page.locator('#errbar')).toHaveCount(0);
});

test('a new project made through the client is listed by it', async ({ page, kestle }) => {
  await page.goto(kestle.url);
  await withProbe(page);
  const { made, listed } = await page.evaluate(async () => {
    const { coreApi } = window.kestleProbe;
    const made = await coreApi.newProject('  The Moor  ');
    const listed = await coreApi.projects();
    return { made, listed };
  });
  expect(made.name).toBe('The Moor');
  expect(made.path.startsWith(kestle.home)).toBe(true);
  expect(listed.map((p: { path: string; name: string }) => [p.path, p.name])).toEqual([[made.path, 'The Moor']]);
});
