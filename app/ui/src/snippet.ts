// A search snippet or passage line drawn as the author wrote it: the inline markup read for
// emphasis only, and every character placed as text, never as HTML.

interface Piece {
  text: string;
  em: boolean;
  strong: boolean;
}

const FIGURE = /^!\[(?:[^\]\\]|\\.)*\]\(sha256:[0-9a-f]*(?:\s+"((?:[^"\\]|\\.)*)")?\s*\)/;

function pieces(line: string): Piece[] {
  const out: Piece[] = [];
  let em = false;
  let strong = false;
  // Where each mark still open was opened (an index into `out`), so that at the end the text
  // under a mark never closed can be drawn plain.
  let emFrom = -1;
  let strongFrom = -1;
  let text = '';
  const flush = () => {
    if (text) out.push({ text, em, strong });
    text = '';
  };
  let i = 0;
  while (i < line.length) {
    const c = line[i]!;
    if (c === '\\' && i + 1 < line.length) {
      text += line[i + 1];
      i += 2;
      continue;
    }
    if (c === '\u2028') {
      text += ' ';
      i++;
      continue;
    }
    if (c === '!' && line[i + 1] === '[') {
      const figure = FIGURE.exec(line.slice(i));
      if (figure) {
        flush();
        for (const p of pieces(figure[1] ?? '')) out.push({ text: p.text, em: em || p.em, strong: strong || p.strong });
        i += figure[0].length;
        continue;
      }
    }
    if ((c === '~' || c === '_') && line[i + 1] === c) {
      i += 2;
      continue;
    }
    if (c === '*') {
      let run = 0;
      while (line[i + run] === '*') run++;
      flush();
      if (run % 2 === 1) {
        em = !em;
        emFrom = em ? out.length : -1;
      }
      if (run >= 2) {
        strong = !strong;
        strongFrom = strong ? out.length : -1;
      }
      i += run;
      continue;
    }
    text += c;
    i++;
  }
  flush();
  if (emFrom >= 0) for (let k = emFrom; k < out.length; k++) out[k]!.em = false;
  if (strongFrom >= 0) for (let k = strongFrom; k < out.length; k++) out[k]!.strong = false;
  return out;
}

/** The line's pieces as nodes: text in `em` and `strong` elements where marked. */
export function renderLine(line: string): DocumentFragment {
  const fragment = document.createDocumentFragment();
  const body = line.replace(/^#{1,6} /, '');
  for (const piece of pieces(body)) {
    let node: Node = document.createTextNode(piece.text);
    if (piece.em) {
      const em = document.createElement('em');
      em.append(node);
      node = em;
    }
    if (piece.strong) {
      const strong = document.createElement('strong');
      strong.append(node);
      node = strong;
    }
    fragment.append(node);
  }
  return fragment;
}

/** The plain text a line renders to (for tests and accessible names). */
export function lineText(line: string): string {
  return pieces(line.replace(/^#{1,6} /, ''))
    .map((p) => p.text)
    .join('');
}
