// Compares our CSL renderings with citeproc-js on the same CSL-JSON items: text with italic and bold.
// node compare.js KESTLE_CSL LIBRARY.bib CITES [style ...]; KESTLE_CSL_RUNS=N times the other processor N times
'use strict';
const fs = require('fs');
const { execFileSync } = require('child_process');
const CSL = require('citeproc');

const STYLES = '/usr/share/citation-style-language/styles';
const LOCALES = '/usr/share/citation-style-language/locales';
const FILES = {
  'chicago-author-date': 'chicago-author-date.csl',
  'chicago-notes': 'chicago-note-bibliography.csl',
  apa: 'apa.csl',
  mla: 'modern-language-association.csl',
  'harvard-cite-them-right': 'harvard-cite-them-right.csl',
  'modern-humanities-research-association': 'modern-humanities-research-association.csl',
  ieee: 'ieee.csl',
  vancouver: 'vancouver.csl',
};

// citeproc-js HTML to the same shape as ours: <i> and <b> kept, everything else as text.
function normal(html) {
  return html
    .replace(/<div class="csl-(left-margin|right-inline)">([\s\S]*?)<\/div>/g, '$2 ')
    .replace(/<\/?(div|span)[^>]*>/g, '')
    .replace(/&#38;/g, '&').replace(/&amp;/g, '&').replace(/&#60;/g, '<').replace(/&#62;/g, '>')
    .replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&#160;/g, '\u00a0')
    .replace(/ +/g, ' ')
    .trim();
}

const [, , bin, bib, cites, ...wanted] = process.argv;
const RUNS = Number(process.env.KESTLE_CSL_RUNS || 1);
let differences = 0;
for (const style of wanted.length ? wanted : Object.keys(FILES)) {
  const ours = JSON.parse(execFileSync(bin, [style, bib, cites], { encoding: 'utf8', maxBuffer: 1 << 28 }));
  const items = Object.fromEntries(ours.items.map((i) => [i.id, i]));
  const sys = {
    retrieveLocale: (lang) => fs.readFileSync(`${LOCALES}/locales-${lang}.xml`, 'utf8'),
    retrieveItem: (id) => items[id],
  };
  const xml = fs.readFileSync(`${STYLES}/${FILES[style]}`, 'utf8');
  // Each run on a fresh engine; the style's loading is not timed, the best run is reported.
  let elapsed = Infinity;
  let theirs = [];
  let made = null;
  for (let run = 0; run < RUNS; run += 1) {
    const engine = new CSL.Engine(sys, xml);
    const started = process.hrtime.bigint();
    theirs = [];
    const pre = [];
    ours.cites.forEach((c, i) => {
      const citation = { citationID: `c${i}`, citationItems: [c], properties: { noteIndex: i + 1 } };
      const [, out] = engine.processCitationCluster(citation, pre, []);
      for (const [index, text] of out) theirs[index] = text;
      pre.push([citation.citationID, citation.properties.noteIndex]);
    });
    made = engine.makeBibliography();
    elapsed = Math.min(elapsed, Number(process.hrtime.bigint() - started) / 1e6);
  }
  const theirBib = made ? made[1].map(normal) : [];
  ours.citations.forEach((text, i) => {
    const other = normal(theirs[i] || '');
    if (text.trim() !== other) {
      differences += 1;
      console.log(`${style} citation ${i} (${ours.cites[i].id}):\n  ours:   ${text}\n  theirs: ${other}`);
    }
  });
  ours.bibliography.forEach(([id, text], i) => {
    const other = theirBib[i] || '';
    if (text.trim() !== other) {
      differences += 1;
      console.log(`${style} bibliography ${i} (${id}):\n  ours:   ${text}\n  theirs: ${other}`);
    }
  });
  console.log(`${style}: citeproc-js took ${elapsed.toFixed(1)} ms`);
}
console.log(`${differences} differences`);
