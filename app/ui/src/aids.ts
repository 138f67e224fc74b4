// The writing screen's side views: comments, the board view with its cards, and the proofs that
// run quietly after each new head state. Wired once, when the writing screen starts, into the
// page's keys, the editor's menu, the navigation list and the history panel.
import { closeBoard, newBoardFromNav, onBoardClosed, openBoard, setUpBoard, toggleBoard } from './board';
import { setUpCardEditing } from './cardEditor';
import { leaveNote, setUpComments } from './comments';
import { closeConsult, setCardOpener } from './consult';
import { editorMenuHooks } from './editormenu';
import { reportError } from './errors';
import { historyHooks } from './history';
import { onEscapeClose, setPageKeyActions } from './keys';
import { drawNav, loadBoards, navHooks } from './nav';
import { on } from './screen';
import { onCustomCalendarsChange } from './settings';
import { emit } from './tabs';
import { anchorDraft, certifyDraft, silentUpgrade, verifyState } from './verify';

export function setUpAids(project: string): void {
  setUpComments();
  setUpBoard();
  setUpCardEditing();
  const run = (job: Promise<unknown>) => void job.catch(reportError);
  setCardOpener((board, card) => run(openBoard(board, card)));
  setPageKeyActions({ boards: toggleBoard });
  onEscapeClose(closeBoard);
  onEscapeClose(closeConsult);
  editorMenuHooks.comment = () => run(leaveNote());
  navHooks.openBoard = (board) => run(openBoard(board.id));
  navHooks.newBoard = () => run(newBoardFromNav());
  onBoardClosed(() => run(loadBoards().then(drawNav)));
  historyHooks.verify = (id) => run(verifyState(project, id));
  historyHooks.certify = (id, manuscript) => run(certifyDraft(project, id, manuscript));
  // A new anchor shows in the chains.
  historyHooks.anchor = (id, manuscript) => run(anchorDraft(project, id, manuscript).then((done) => done && emit('history')));
  // Pending anchors are asked after again whenever a new head state is taken up.
  const upgrade = () => void silentUpgrade(project).then((upgraded) => upgraded && emit('history'));
  on('head', upgrade);
  // Calendars refused before may be asked now, or the other way round.
  onCustomCalendarsChange(upgrade);
}
