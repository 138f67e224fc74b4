// Builds the probe module once for the whole run (each test starts its own server, see
// fixtures.ts); the returned function removes it.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { build } from 'vite';
import { ui } from './devserver';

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

export default async function setup(): Promise<() => void> {
  const probeDir = mkdtempSync(join(tmpdir(), 'kestle-browser-probe-'));
  const probeFile = join(probeDir, 'probe.js');
  const cleanUp = () => rmSync(probeDir, { recursive: true, force: true });
  try {
    writeFileSync(probeFile, await buildProbe());
  } catch (e) {
    cleanUp();
    throw e;
  }
  process.env.KESTLE_PROBE_FILE = probeFile;
  return cleanUp;
}
