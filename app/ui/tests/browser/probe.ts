// The page's own client, built for the browser tests and added to a loaded page.
import { callCore, coreApi } from '../../src/core';
import { askConfirm, askDanger, askText, tellMessage } from '../../src/dialogs';
import { recentErrors, reportError } from '../../src/errors';
import { createEditor } from '../../src/editor/editor';
import { chooseFolder } from '../../src/folders';

const probe = {
  askConfirm,
  askDanger,
  askText,
  callCore,
  chooseFolder,
  coreApi,
  createEditor,
  recentErrors,
  reportError,
  tellMessage,
};

declare global {
  interface Window {
    kestleProbe: typeof probe;
  }
}

window.kestleProbe = probe;
