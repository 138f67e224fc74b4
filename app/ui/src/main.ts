// The page's entry: install the error capture first, then boot.
import './generated/fonts.css';
import './style.css';
import { coreApi } from './core';
import { installGlobalCapture, reportError } from './errors';
import { loadCrdt } from './mirror';

installGlobalCapture();

async function boot(): Promise<void> {
  // Start loading the CRDT module now, so that the first open tab does not wait for it.
  loadCrdt().catch(reportError);
  const about = await coreApi.about();
  document.getElementById('aboutLine')!.textContent = about.line;
}

function start(): void {
  boot().catch(reportError);
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
else start();

