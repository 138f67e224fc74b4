// Starts the development server on a free port with a fresh projects folder and a build of
// the probe module, for the whole run; the returned function stops it and cleans up.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';

const ui = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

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

/** The page's client modules as one script that hangs them on `window.kestleProbe`. */
async function buildProbe(): Promise<string> {
  const result = await build({
    configFile: false,
    logLevel: 'warn',
    root: ui,
    build: {
      write: false,
      minify: false,
      lib: { entry: join(ui, 'tests/browser/probe.ts'), formats: ['es'], fileName: 'probe' },
      rolldownOptions: { output: { codeSplitting: false } },
    },
  });
  const outputs = (Array.isArray(result) ? result : [result]) as { output: { type: string; code?: string }[] }[];
  const chunk = outputs[0]!.output.find((o) => o.type === 'chunk');
  if (!chunk?.code) throw new Error('the probe did not build');
  return chunk.code;
}

async function start(binary: string, home: string): Promise<{ url: string; stop: () => void }> {
  for (let attempt = 0; ; attempt++) {
    const port = await freePort();
    const child = spawn(binary, ['--port', String(port), '--ui', join(ui, 'dist')], {
      env: { ...process.env, KESTLE_HOME: home },
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    const url = await new Promise<string | null>((done) => {
      let seen = '';
      const timer = setTimeout(() => done(null), 15_000);
      child.stdout.on('data', (chunk: Buffer) => {
        seen += chunk.toString();
        const found = /listening on (http:\/\/127\.0\.0\.1:\d+\/)/.exec(seen);
        if (found) {
          clearTimeout(timer);
          done(found[1]!);
        }
      });
      child.once('exit', () => {
        clearTimeout(timer);
        done(null);
      });
      child.once('error', () => done(null));
    });
    if (url) return { url, stop: () => child.kill('SIGTERM') };
    child.kill('SIGKILL');
    // Another program may have taken the port between the probe and the start.
    if (attempt === 2) throw new Error(`${binary} did not start listening`);
  }
}

export default async function setup(): Promise<() => void> {
  const binary = process.env.KESTLE_DEVSERVER ?? resolve(ui, '../../build/bin/kestle-devserver');
  const home = mkdtempSync(join(tmpdir(), 'kestle-browser-home-'));
  const probeDir = mkdtempSync(join(tmpdir(), 'kestle-browser-probe-'));
  const probeFile = join(probeDir, 'probe.js');
  const cleanUp = () => {
    rmSync(home, { recursive: true, force: true });
    rmSync(probeDir, { recursive: true, force: true });
  };
  let server: Awaited<ReturnType<typeof start>>;
  try {
    writeFileSync(probeFile, await buildProbe());
    server = await start(binary, home);
  } catch (e) {
    cleanUp();
    throw e;
  }
  process.env.KESTLE_BASE_URL = server.url;
  process.env.KESTLE_HOME_DIR = home;
  process.env.KESTLE_PROBE_FILE = probeFile;
  return () => {
    server.stop();
    cleanUp();
  };
}
