// Copies the shipped web fonts and their licences out of the font packages and writes
// our own @font-face rules, so the page names its families plainly ("Newsreader", not the
// packages' "Newsreader Variable") and ships only the subsets it uses.
//
//   node scripts/fonts.mjs   writes public/fonts/** and src/generated/fonts.css

import { readFileSync, writeFileSync, mkdirSync, rmSync, copyFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');

// One entry per family: its package, the axis part of the package's file names
// ("wght" for variable fonts, a weight for static ones), and the faces we ship.
export const families = [
  { family: 'Newsreader', pkg: '@fontsource-variable/newsreader', id: 'newsreader',
    weight: '200 800', axes: ['wght'], styles: ['normal', 'italic'], subsets: ['latin'] },
  { family: 'Literata', pkg: '@fontsource-variable/literata', id: 'literata',
    weight: '200 900', axes: ['wght'], styles: ['normal', 'italic'], subsets: ['latin', 'greek', 'cyrillic'] },
  { family: 'EB Garamond', pkg: '@fontsource-variable/eb-garamond', id: 'eb-garamond',
    weight: '400 800', axes: ['wght'], styles: ['normal', 'italic'], subsets: ['latin', 'greek', 'cyrillic'] },
  { family: 'Atkinson Hyperlegible Next', pkg: '@fontsource-variable/atkinson-hyperlegible-next',
    id: 'atkinson-hyperlegible-next', weight: '200 800', axes: ['wght'], styles: ['normal', 'italic'],
    subsets: ['latin'] },
  { family: 'Fraunces', pkg: '@fontsource-variable/fraunces', id: 'fraunces',
    weight: '100 900', axes: ['wght'], styles: ['normal', 'italic'], subsets: ['latin'] },
  { family: 'IBM Plex Mono', pkg: '@fontsource/ibm-plex-mono', id: 'ibm-plex-mono',
    axes: ['400', '500'], styles: ['normal'], subsets: ['latin', 'cyrillic'] },
  { family: 'Solitreo', pkg: '@fontsource/solitreo', id: 'solitreo',
    axes: ['400'], styles: ['normal'], subsets: ['hebrew'] },
];

/** Every face we ship: one WOFF2 file per family, weight or style, and script subset. */
export function faces() {
  const out = [];
  for (const f of families) {
    for (const subset of f.subsets) {
      for (const axis of f.axes) {
        for (const style of f.styles) {
          out.push({
            family: f.family,
            pkg: f.pkg,
            subset,
            style,
            weight: axis === 'wght' ? f.weight : axis,
            file: `${f.id}-${subset}-${axis}-${style}.woff2`,
          });
        }
      }
    }
  }
  return out;
}

export const licenceName = (family) => `${family.replaceAll(' ', '')}-OFL.txt`;

function packageDir(pkg) {
  return join(root, 'node_modules', pkg);
}

function readJson(path) {
  return JSON.parse(readFileSync(path, 'utf8'));
}

function fontFaceCss(list) {
  const ranges = new Map();
  const rangeOf = (pkg, subset) => {
    if (!ranges.has(pkg)) ranges.set(pkg, readJson(join(packageDir(pkg), 'unicode.json')));
    const range = ranges.get(pkg)[subset];
    if (!range) throw new Error(`${pkg} has no unicode range for the subset ${subset}`);
    return range;
  };
  const rules = list.map((face) =>
    [
      '@font-face {',
      `  font-family: "${face.family}";`,
      `  font-style: ${face.style};`,
      `  font-weight: ${face.weight};`,
      '  font-display: swap;',
      `  src: url("/fonts/${face.file}") format("woff2");`,
      `  unicode-range: ${rangeOf(face.pkg, face.subset)};`,
      '}',
    ].join('\n'),
  );
  return `/* Written by scripts/fonts.mjs; do not edit. */\n${rules.join('\n\n')}\n`;
}

function licencesMd(list) {
  const lines = [
    '# Fonts shipped with Kestle',
    '',
    'Every font below is licensed under the SIL Open Font License, Version 1.1;',
    'the full text for each family is in licenses/.',
    '',
  ];
  for (const f of families) {
    const meta = readJson(join(packageDir(f.pkg), 'metadata.json'));
    const version = readJson(join(packageDir(f.pkg), 'package.json')).version;
    lines.push(`## ${f.family}`, '');
    lines.push(`- ${meta.license?.attribution ?? 'see the licence text'}`);
    lines.push(`- Licence: ${meta.license?.type ?? 'OFL-1.1'}, [licenses/${licenceName(f.family)}](licenses/${licenceName(f.family)})`);
    lines.push(`- Taken from the npm package ${f.pkg} ${version}`);
    lines.push(`- Files: ${list.filter((x) => x.family === f.family).map((x) => x.file).join(', ')}`);
    lines.push('');
  }
  return lines.join('\n');
}

export function writeFonts() {
  const list = faces();
  const outDir = join(root, 'public', 'fonts');
  rmSync(outDir, { recursive: true, force: true });
  mkdirSync(join(outDir, 'licenses'), { recursive: true });
  for (const face of list) {
    copyFileSync(join(packageDir(face.pkg), 'files', face.file), join(outDir, face.file));
  }
  for (const f of families) {
    copyFileSync(join(packageDir(f.pkg), 'LICENSE'), join(outDir, 'licenses', licenceName(f.family)));
  }
  writeFileSync(join(outDir, 'LICENSES.md'), licencesMd(list));
  const cssDir = join(root, 'src', 'generated');
  mkdirSync(cssDir, { recursive: true });
  writeFileSync(join(cssDir, 'fonts.css'), fontFaceCss(list));
  return list;
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  try {
    writeFonts();
  } catch (e) {
    console.error(`fonts: ${e.message}`);
    process.exit(1);
  }
}
