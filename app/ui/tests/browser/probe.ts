// The page's own client, built for the browser tests and added to a loaded page.
import { callCore, coreApi } from '../../src/core';
import { askConfirm, askDanger, askText, tellMessage } from '../../src/dialogs';
import { recentErrors, reportError } from '../../src/errors';
import { createEditor } from '../../src/editor/editor';
import { chooseFolder } from '../../src/folders';
import { anchorDraft, certifyDraft, verifyState } from '../../src/verify';

const probe = {
  anchorDraft,
  askConfirm,
  askDanger,
  askText,
  callCore,
  certifyDraft,
  chooseFolder,
  coreApi,
  createEditor,
  recentErrors,
  reportError,
  tellMessage,
  verifyState,
};

declare global {
  interface Window {
    kestleProbe: typeof probe;
  }
}

window.kestleProbe = probe;
