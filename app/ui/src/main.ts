// The page's entry: the decoder guard first, then the error capture, then the boot.
import './decoderGuard';
import './generated/fonts.css';
import 'prosemirror-view/style/prosemirror.css';
import './style.css';
import { applyStoredAppearance } from './appearance';
import { boot } from './boot';
import { installGlobalCapture, reportError } from './errors';
import { loadCrdt } from './mirror';

// The reader's theme before anything is drawn.
applyStoredAppearance();
installGlobalCapture();
// Start loading the CRDT module now, so that the first open tab does not wait for it.
loadCrdt().catch(reportError);
boot();
