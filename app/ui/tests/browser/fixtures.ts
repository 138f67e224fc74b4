// The browser tests' fixture: each test gets its own kestle-devserver on a fresh projects folder,
// an `api` helper to seed state through the same commands the page sends, and a guard that
// refuses every request leaving the server's origin. `fakeShell` makes the page believe it runs
// inside the desktop program; `withProbe` hangs the page's own client modules on the window.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test as base, expect, type Page } from '@playwright/test';
import { admitPages, commandHeaders, startDevserver } from './devserver';

export interface Kestle {
  /** The page's address, ending in "/". */
  url: string;
  /** The projects folder of this test's server. */
  home: string;
  /** Sends a command as the page does; rejects with "{cmd}: {status} {body}" on failure. */
  api<T = any>(cmd: string, fields?: object): Promise<T>;
  /** The address that opens the project. */
  projectUrl(path: string): string;
}

export const test = base.extend<{ kestle: Kestle; foreign: string[]; devserverEnv: Record<string, string> }>({
  /** Environment for this test's server beyond its projects folder (`test.use({ devserverEnv })`). */
  devserverEnv: [{}, { option: true }],
  foreign: async ({ context }, use) => {
    const foreign: string[] = [];
    await use(foreign);
    expect(foreign, 'requests that left the development server').toEqual([]);
    void context;
  },
  kestle: async ({ context, foreign, devserverEnv }, use) => {
    const home = mkdtempSync(join(tmpdir(), 'kestle-browser-home-'));
    const server = await startDevserver(home, undefined, devserverEnv).catch((e: unknown) => {
      rmSync(home, { recursive: true, force: true });
      throw e;
    });
    await admitPages(context, server);
    const origin = new URL(server.url).origin;
    await context.route('**/*', (route) => {
      const url = route.request().url();
      if (new URL(url).origin === origin) return route.continue();
      foreign.push(url);
      return route.abort();
    });
    const api = async (cmd: string, fields: object = {}) => {
      const response = await fetch(`${server.url}api/${cmd}`, {
        method: 'POST',
        headers: commandHeaders(server),
        body: JSON.stringify(fields),
      });
      const body = await response.text();
      if (!response.ok) throw new Error(`${cmd}: ${response.status} ${body}`);
      return JSON.parse(body);
    };
    const projectUrl = (path: string) => `${server.url}?project=${encodeURIComponent(path)}`;
    try {
      await use({ url: server.url, home, api, projectUrl });
    } finally {
      await server.stop();
      rmSync(home, { recursive: true, force: true });
    }
  },
});

export { expect };

export interface SeedTab {
  name: string;
  kind: string;
  paragraphs: { level: number; item: { ordered: boolean; depth: number } | null; text: string }[];
}

/** A new project whose newest saved state holds these tabs; the first is its manuscript. */
export async function seedProject(kestle: Kestle, tabs: SeedTab[], name = 'Moor'): Promise<string> {
  const made = await kestle.api('newproject', { name });
  await kestle.api('startblank', { project: made.path, name: tabs[0]!.name });
  const head = (await kestle.api('log', { project: made.path })).at(-1);
  await kestle.api('checkpoint', { project: made.path, parent: head.id, note: 'seed', presentation: [], tabs });
  return made.path;
}

export interface FakeShellOptions {
  /** What the native picker answers: a path, a list, or null (no choice). */
  open?: string | string[] | null;
}

declare global {
  interface Window {
    __kestleFake?: {
      openAnswer: string | string[] | null;
      emit(event: string, payload: unknown): void;
    };
  }
}

/**
 * Installs, before the page's scripts on every load, a bridge that answers as the shell does:
 * "api" goes to "/api/{cmd}" and fails with the core's text alone, `open` answers what the
 * test set, and `emitShellEvent` delivers an event ("menu") to the page's listeners.
 */
export async function fakeShell(page: Page, options: FakeShellOptions = {}): Promise<void> {
  await page.addInitScript((openAnswer) => {
    const listeners = new Map<string, Set<(e: { event: string; payload: unknown }) => void>>();
    const fake = {
      openAnswer,
      emit(event: string, payload: unknown) {
        for (const handler of listeners.get(event) ?? []) handler({ event, payload });
      },
    };
    window.__kestleFake = fake;
    window.__KESTLE__ = {
      async invoke(command: string, args: Record<string, unknown>) {
        if (command !== 'api') throw `Command ${command} not found`;
        const { cmd, ...fields } = args.req as { cmd: string };
        const response = await fetch(`/api/${cmd}`, {
          method: 'POST',
          headers: { 'content-type': 'application/json' },
          body: JSON.stringify(fields),
        });
        const body = await response.text();
        if (!response.ok) throw body;
        return JSON.parse(body);
      },
      async open(options: unknown) {
        // Kept across the reloads that opening a project makes.
        const opened = JSON.parse(sessionStorage.getItem('kestle-fake-opened') ?? '[]') as unknown[];
        sessionStorage.setItem('kestle-fake-opened', JSON.stringify([...opened, options]));
        return fake.openAnswer;
      },
      async listen(event: string, handler: (e: { event: string; payload: unknown }) => void) {
        if (!listeners.has(event)) listeners.set(event, new Set());
        listeners.get(event)!.add(handler);
        return () => listeners.get(event)?.delete(handler);
      },
    };
  }, options.open ?? null);
}

/** The options of every picker the page opened since the test began. */
export async function pickersOpened(page: Page): Promise<unknown[]> {
  return page.evaluate(() => JSON.parse(sessionStorage.getItem('kestle-fake-opened') ?? '[]'));
}

/** Delivers a shell event to the page (the fake bridge must be installed). */
export async function emitShellEvent(page: Page, event: string, payload: unknown): Promise<void> {
  await page.evaluate(([event, payload]) => window.__kestleFake!.emit(event as string, payload), [event, payload]);
}

const probe = () => readFileSync(process.env.KESTLE_PROBE_FILE!, 'utf8');

/** Adds the page's own client modules to the loaded page as `window.kestleProbe`. */
export async function withProbe(page: Page): Promise<void> {
  await page.addScriptTag({ type: 'module', content: probe() });
  await page.waitForFunction(() => 'kestleProbe' in window);
}

/**
 * An empty page holding one editor of the page's own making, as `window.handle`, one body
 * paragraph per line of `text`; `project` is the folder its pictures and sources come from.
 */
export async function mountEditor(page: Page, url: string, text: string, project = '/p'): Promise<void> {
  await page.goto(url);
  await withProbe(page);
  await page.evaluate(
    ({ text, project }) => {
      document.body.innerHTML = '<div id="testEditor"></div>';
      const w = window as any;
      w.handle = window.kestleProbe.createEditor({
        mount: document.getElementById('testEditor')!,
        records: text.split('\n').map((t) => ({ level: 0, item: null, text: t })),
        project: () => project,
        onChange: () => {},
      });
      w.handle.view.focus();
    },
    { text, project },
  );
}
