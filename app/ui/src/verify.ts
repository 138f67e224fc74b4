// The verification overlay: a whole-window sheet that reports what was checked and what was
// found. Other reports of the writing screen (the spell report) use the same sheet.
import { coreApi } from './core';
import { askConfirm } from './dialogs';
import { el, type Child } from './dom';
import { reportError } from './errors';
import { chooseExportFolder, EXPORT_DIR_KEY, exportDir, rememberExportDir } from './exportFolder';
import { showNote } from './frame';
import { setMenuActions } from './menu';
import { customCalendarsAllowed } from './settings';
import { readStored } from './storage';

const byId = (id: string) => document.getElementById(id)!;

let returnFocus: HTMLElement | null = null;

/** Shows the overlay with this content; the close button takes the focus. */
export function showOverlay(...content: Child[]): void {
  const overlay = byId('verify');
  if (overlay.hidden) returnFocus = document.activeElement as HTMLElement | null;
  byId('verifyBody').replaceChildren(...content.filter((c): c is Node | string => c != null && c !== false));
  overlay.hidden = false;
  byId('closeVerify').focus();
}

export function closeOverlay(): void {
  const overlay = byId('verify');
  if (overlay.hidden) return;
  overlay.hidden = true;
  returnFocus?.focus?.({ preventScroll: true });
  returnFocus = null;
}

/** Wires the overlay's close button and Escape, and the menu's bundle check. */
export function setUpOverlay(): void {
  setMenuActions({ 'check-bundle': () => void checkBundle().catch(reportError) });
  const overlay = byId('verify');
  byId('closeVerify').addEventListener('click', closeOverlay);
  overlay.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    closeOverlay();
  });
}



// ---- verification, certificates and anchors ------------------------------------------------------

const WEEK_SECS = 604_800;

const id12 = (id: string) => id.slice(0, 12);
const mark = (ok: boolean, text: string) => el('li', { class: ok ? 'ok' : 'bad' }, `${ok ? '✓' : '✗'}${text}`);
const warning = (text: string) => el('h3', { class: 'warn' }, text);
const plural = (n: number, one: string, many = `${one}s`) => `${n} ${n === 1 ? one : many}`;

interface VerifyReply {
  id: string;
  chunks_present: number;
  chunks_total: number;
  chunks_intact: boolean;
  doc_hash_matches: boolean;
  recomputed_doc_hash: string;
  anchored: boolean;
  witness_calendars: string[];
  witness_confirmed: boolean;
  local_time_ms: number;
}

/** Verifies a saved state and shows what it proves and what it does not. */
export async function verifyState(project: string, id: string): Promise<void> {
  const v = (await coreApi.verify(project, id)) as VerifyReply;
  const notProved: string[] = [];
  if (!v.anchored) notProved.push('No witness. The timestamp below is creator-asserted and carries no weight.');
  notProved.push('Not that a human wrote it. A tamper-evident record of composition is not a claim about authorship.');
  if (!v.anchored) notProved.push('Nothing about when this existed. Without a witness there is no upper bound on its age.');
  if (v.anchored && !v.witness_confirmed) {
    notProved.push('Not yet in Bitcoin. A pending proof is a promise from those calendar operators, not an anchor. It upgrades in roughly an hour.');
  }
  const k = v.witness_calendars.length;
  const witness = !v.anchored ? 'none' : `${k} calendar(s), ${v.witness_confirmed ? 'confirmed' : 'pending'}`;
  showOverlay(
    el('h2', {}, `Verification — ${id12(v.id)}`),
    el(
      'ul',
      { class: 'checks' },
      mark(v.chunks_present === v.chunks_total, ` all chunks present ${v.chunks_present}/${v.chunks_total}`),
      mark(v.chunks_intact, ' stored content unmodified'),
      mark(v.doc_hash_matches, ' document hash matches'),
      el('li', { class: 'hash' }, v.recomputed_doc_hash),
    ),
    v.anchored
      ? el(
          'section',
          {},
          el('h3', {}, 'Witness'),
          el('ul', {}, ...v.witness_calendars.map((c) => el('li', {}, `✓ ${c}`))),
          el('p', {}, v.witness_confirmed ? 'confirmed in Bitcoin' : 'pending — calendars have committed; Bitcoin has not confirmed yet'),
        )
      : null,
    el('h3', {}, 'What this proves'),
    el('p', {}, 'These bytes are internally consistent and unmodified since the checkpoint was written. Every hash was recomputed here rather than trusted.'),
    el('h3', {}, 'What this does NOT prove'),
    el('ul', { class: 'not-proved' }, ...notProved.map((t) => el('li', {}, t))),
    el('p', { class: 'dim' }, `asserted local time ${v.local_time_ms} (untrusted) · witness: ${witness}`),
  );
}

interface CertificateReply {
  dir: string;
  manuscript: string;
  proofs: unknown[];
  also_disclosed: string[];
}

/** Writes a certificate folder for a draft into a folder the author chooses. */
export async function certifyDraft(project: string, id: string, manuscript: string): Promise<void> {
  const out = await chooseExportFolder(exportDir(project));
  if (!out) return;
  showNote('Writing the bundle…');
  const c = (await coreApi.certificate(project, id, out, manuscript)) as CertificateReply;
  rememberExportDir(out);
  showOverlay(
    el('h2', {}, `Verification bundle — ${id12(id)}`),
    c.also_disclosed.length
      ? el(
          'section',
          {},
          warning('This folder also contains other tabs'),
          el('p', {}, `The only proof available for this state covers every tab together, not ${c.manuscript} alone — so certifying it carried these as well:`),
          el('ul', {}, ...c.also_disclosed.map((t) => el('li', {}, t))),
          el(
            'p',
            {},
            'Nothing has been sent. The folder is on your disk. Read it before you hand it to anyone — those tabs are in it, and whoever receives the folder receives them.',
          ),
        )
      : null,
    el('h3', {}, 'What was written'),
    el(
      'ul',
      {},
      el('li', {}, `manuscript: ${c.manuscript}`),
      el('li', {}, plural(c.proofs.length, 'timestamp proof')),
      el('li', { class: 'path' }, c.dir),
    ),
    el('h3', {}, 'How they check it'),
    el(
      'p',
      {},
      'The folder carries its own instructions. Checking needs two programs, neither of them ours — one already comes with their computer. Nobody needs Kestle, an account, or to take our word for anything.',
    ),
    c.proofs.length
      ? null
      : el(
          'section',
          {},
          warning('No timestamp in this bundle'),
          el(
            'p',
            {},
            'This state has never been anchored, so the folder proves the text is internally consistent and says nothing about when it existed. Use anchor beside this state in the history panel, then write the bundle again.',
          ),
        ),
  );
  showNote(`Bundle written · ${c.dir}`);
}

interface AnchorReply {
  hash: string;
  calendars: number;
  label: string;
  proofs: { calendar: string; bytes: number }[];
  verify_with: string;
}

/** Anchors a draft's fingerprint, once the author has agreed to what that publishes; true when done. */
export async function anchorDraft(project: string, id: string, manuscript: string): Promise<boolean> {
  const go = await askConfirm(
    `Anchor “${manuscript}” to Bitcoin?`,
    'This publishes a fingerprint of the text and the current time to public timestamp calendars. None of your writing is sent, and nobody can read the text from the fingerprint. What it does establish is that something with this fingerprint existed by today — so anyone who later obtains the document can show you had it on this date. That is the point of it, and it is also the cost. It cannot be undone.',
    'Anchor it',
  );
  if (!go) return false;
  showNote('Submitting to the calendars…');
  const a = (await coreApi.anchor(project, id, manuscript)) as AnchorReply;
  const n = a.calendars;
  showOverlay(
    el('h2', {}, `Anchored — ${id12(a.hash)}`),
    warning('Pending, not yet in Bitcoin'),
    el(
      'p',
      {},
      `${plural(n, 'calendar')} committed to including this fingerprint in their next Bitcoin transaction. Until that confirms — about an hour — this is a promise from those operators rather than an anchor in Bitcoin. Kestle will say so wherever it reports this state, and so will the bundle.`,
    ),
    el('h3', {}, 'What went up'),
    el(
      'ul',
      {},
      el('li', {}, a.label),
      el('li', { class: 'hash' }, a.hash),
      ...a.proofs.map((p) => el('li', {}, `${p.calendar} · ${p.bytes} bytes`)),
    ),
    el('h3', {}, 'Checking it without us'),
    el('p', {}, 'These are standard .ots files. The official OpenTimestamps client reads them, and our software is not involved in the answer:'),
    el('pre', { class: 'verify-with' }, a.verify_with),
  );
  showNote(`Anchored · pending in ${plural(n, 'calendar')}`);
  return true;
}

interface UpgradeReply {
  refused?: { calendar?: string }[];
  upgraded?: unknown[] | number;
  pending?: { age_secs?: number; calendar?: string }[];
}

/** Upgrades pending anchors without a word unless there is news; true when some were confirmed. */
export async function silentUpgrade(project: string): Promise<boolean> {
  let u: UpgradeReply;
  try {
    // No minimum age: the core's own default applies.
    u = (await coreApi.upgrade(project, undefined, customCalendarsAllowed())) as UpgradeReply;
  } catch {
    return false;
  }
  const refused = u.refused ?? [];
  if (refused.length) {
    showNote(`${plural(refused.length, 'anchor')} left alone · ${refused[0]!.calendar ?? 'calendar'} is not a calendar this build uses`);
  }
  const upgraded = typeof u.upgraded === 'number' ? u.upgraded : (u.upgraded ?? []).length;
  if (upgraded) {
    showNote(`${plural(upgraded, 'anchor')} confirmed in Bitcoin`);
    return true;
  }
  const old = (u.pending ?? []).filter((p) => (p.age_secs ?? 0) > WEEK_SECS);
  if (old.length) {
    showNote(`${plural(old.length, 'anchor')} still unconfirmed after a week · ${old[0]!.calendar || 'calendar'} has not published it`);
  }
  return false;
}

interface BundleCheck {
  dir: string;
  all_present_checks_passed: boolean;
  sums: { file: string; state: string; expected: string; recomputed: string }[];
  manuscript_in_state: boolean | null;
  stated: unknown;
  proofs: { file: string; error?: string | null; covers?: string[] | null }[];
  unchecked: string[];
}

/** Checks a bundle folder written earlier, as a stranger would. */
export async function checkBundle(): Promise<void> {
  const path = await chooseExportFolder(readStored(EXPORT_DIR_KEY) ?? '');
  if (!path) return;
  showNote('Checking…');
  const r = (await coreApi.verifyCertificate(path)) as BundleCheck;
  const differs = r.sums.filter((s) => s.state === 'differs');
  const absent = r.sums.filter((s) => s.state === 'absent');
  const listed = r.sums.length;
  showOverlay(
    el('h2', {}, 'Checked a bundle'),
    el('p', { class: 'path' }, r.dir),
    el(
      'ul',
      { class: 'checks' },
      r.all_present_checks_passed
        ? mark(true, ' every check that could be run, passed')
        : mark(false, ' something here does not match what it claims'),
      listed ? el('li', {}, `${listed - absent.length} of ${listed} listed files are here`) : null,
      r.manuscript_in_state == null
        ? null
        : r.manuscript_in_state
          ? mark(true, ' the manuscript sits inside the timestamped text')
          : mark(false, ' the manuscript is NOT inside the timestamped text'),
    ),
    r.stated == null
      ? el('p', {}, 'No certificate.json, so there is no stated claim to check against. The folder can still be checked against itself.')
      : null,
    differs.length
      ? el(
          'section',
          {},
          warning('Changed since the folder was made'),
          el(
            'ul',
            {},
            ...differs.map((s) =>
              el('li', {}, el('strong', {}, s.file), el('div', { class: 'hash' }, `recorded ${s.expected}`), el('div', { class: 'hash' }, `found ${s.recomputed}`)),
            ),
          ),
        )
      : null,
    absent.length
      ? el(
          'section',
          {},
          el('h3', {}, 'Listed but not in the folder'),
          el('p', {}, 'Not a failure by itself — these may simply not have been sent.'),
          el('ul', {}, ...absent.map((s) => el('li', {}, s.file))),
        )
      : null,
    r.proofs.length
      ? el(
          'section',
          {},
          el('h3', {}, 'Timestamp proofs'),
          el(
            'ul',
            {},
            ...r.proofs.map((p) =>
              p.error
                ? mark(false, ` ${p.file} — ${p.error}`)
                : !p.covers?.length
                  ? mark(false, ` ${p.file} — proves a digest this folder does not contain`)
                  : mark(true, ` ${p.file} — covers ${p.covers.join(', ')}`),
            ),
          ),
        )
      : null,
    r.unchecked.length
      ? el('section', {}, warning('What this could NOT check'), el('ul', {}, ...r.unchecked.map((t) => el('li', {}, t))))
      : null,
    el(
      'p',
      { class: 'dim' },
      'Checked here, by this application — and you have only our word for that. The folder is built so nobody needs it: sha256sum -c SHA256SUMS inside it does the same job with a program that is not ours.',
    ),
  );
  showNote(r.all_present_checks_passed ? 'Checked · every check that could run, passed' : 'Checked · something did not match');
}
