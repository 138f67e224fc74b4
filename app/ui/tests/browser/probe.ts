// The page's own client, built for the browser tests and added to a loaded page.
import { callCore, coreApi } from '../../src/core';
import { recentErrors, reportError } from '../../src/errors';

const probe = { callCore, coreApi, recentErrors, reportError };

declare global {
  interface Window {
    kestleProbe: typeof probe;
  }
}

window.kestleProbe = probe;
