// Starting kestle-devserver on a free loopback port, for the whole run or for one test.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { BrowserContext } from '@playwright/test';

export const ui = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

export const devserverBinary = () =>
  process.env.KESTLE_DEVSERVER ?? resolve(ui, '../../build/bin/kestle-devserver');

function freePort(): Promise<number> {
  return new Promise((done, fail) => {
    const probe = createServer();
    probe.once('error', fail);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address() as { port: number };
      probe.close(() => done(port));
    });
  });
}

export interface Devserver {
  /** The page's address, ending in "/". */
  url: string;
  /** The server's token: scripts send it as "Authorization: Bearer …", pages carry it as a cookie. */
  token: string;
  stop(): Promise<void>;
}

/** Starts the server with `home` as its projects folder, and any further environment; resolves once it listens. */
export async function startDevserver(
  home: string,
  binary = devserverBinary(),
  env: Record<string, string> = {},
): Promise<Devserver> {
  for (let attempt = 0; ; attempt++) {
    const port = await freePort();
    const child = spawn(binary, ['--port', String(port), '--ui', join(ui, 'dist')], {
      // The PDF export runs the project's own typst command built beside the server, as the shell does.
      env: {
        ...process.env,
        KESTLE_TYPST: process.env.KESTLE_TYPST ?? join(dirname(binary), 'typst'),
        ...env,
        KESTLE_HOME: home,
      },
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    const found = await new Promise<{ url: string; token: string } | null>((done) => {
      let seen = '';
      const timer = setTimeout(() => done(null), 15_000);
      child.stdout.on('data', (chunk: Buffer) => {
        seen += chunk.toString();
        const line = /listening on (http:\/\/127\.0\.0\.1:\d+\/)\?token=([0-9a-f]+)/.exec(seen);
        if (line) {
          clearTimeout(timer);
          done({ url: line[1]!, token: line[2]! });
        }
      });
      child.once('exit', () => {
        clearTimeout(timer);
        done(null);
      });
      child.once('error', () => done(null));
    });
    if (found) {
      const exited = new Promise<void>((done) => child.once('exit', () => done()));
      return {
        ...found,
        stop: async () => {
          if (child.exitCode == null && child.signalCode == null) child.kill('SIGTERM');
          await exited;
        },
      };
    }
    child.kill('SIGKILL');
    // Another program may have taken the port between the probe and the start.
    if (attempt === 2) throw new Error(`${binary} did not start listening`);
  }
}

/** Lets the pages of a browser context send commands, as opening the printed address does. */
export async function admitPages(context: BrowserContext, server: Devserver): Promise<void> {
  await context.addCookies([
    { name: 'kestle_token', value: server.token, url: server.url, sameSite: 'Strict', httpOnly: true },
  ]);
}

/** Headers of a command posted by a script. */
export function commandHeaders(server: Devserver): Record<string, string> {
  return { 'content-type': 'application/json', authorization: `Bearer ${server.token}` };
}
