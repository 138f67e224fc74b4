// The writing screen's side views: comments, the board view with its cards, and the proofs that
// run quietly after each new head state. Wired once, when the writing screen starts.
import { openBoard, setUpBoard, toggleBoard } from './board';
import { setUpCardEditing } from './cardEditor';
import { setUpComments } from './comments';
import { setCardOpener } from './consult';
import { reportError } from './errors';
import { on } from './screen';
import { silentUpgrade } from './verify';

export function setUpAids(project: string): void {
  setUpComments();
  setUpBoard();
  setUpCardEditing();
  setCardOpener((board, card) => void openBoard(board, card).catch(reportError));
  // Pending anchors are asked after again whenever a new head state is taken up.
  on('head', () => void silentUpgrade(project));
  // Alt+B opens or closes the board view from anywhere in the writing screen.
  document.addEventListener('keydown', (event) => {
    if (!event.altKey || event.ctrlKey || event.metaKey || event.defaultPrevented) return;
    if (event.code !== 'KeyB' && event.key.toLowerCase() !== 'b') return;
    event.preventDefault();
    toggleBoard();
  });
}
