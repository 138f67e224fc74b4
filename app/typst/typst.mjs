// Kestle's `typst` command: compiles one Typst source to PDF with the Typst compiler package, taking
// exactly the command line the PDF export passes:
//
//   typst compile --root DIR [--font-path DIR]... INPUT OUTPUT
//
// Each warning is printed to standard error as one "warning: ..." line. On an error every error is
// printed as "error: ..." and the program exits with 1 without writing OUTPUT; a wrong command line
// exits with 2.
import { writeFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { NodeCompiler } from '@myriaddreamin/typst-ts-node-compiler';

function fail(message, code) {
  process.stderr.write(`error: ${message}\n`);
  process.exit(code);
}

function parse(argv) {
  const usage = 'usage: typst compile --root DIR [--font-path DIR]... INPUT OUTPUT';
  if (argv[0] !== 'compile') fail(usage, 2);
  const fontPaths = [];
  const files = [];
  let root = null;
  for (let i = 1; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--root' || a === '--font-path') {
      if (i + 1 >= argv.length) fail(`${a} needs a folder; ${usage}`, 2);
      if (a === '--root') root = argv[++i];
      else fontPaths.push(resolve(argv[++i]));
    } else if (a.startsWith('--')) {
      fail(`unknown option ${a}; ${usage}`, 2);
    } else {
      files.push(a);
    }
  }
  if (root === null || files.length !== 2) fail(usage, 2);
  return { root: resolve(root), fontPaths, input: resolve(files[0]), output: files[1] };
}

// One line per diagnostic: its message, then its hints.
function lines(kind, error) {
  if (!error) return [];
  return error.shortDiagnostics.flatMap((d) => [
    `${kind}: ${String(d.message).replace(/\s*\n\s*/g, ' ')}`,
    ...(d.hints ?? []).map((h) => `  hint: ${h}`),
  ]);
}

const args = parse(process.argv.slice(2));
let compiled;
let compiler;
try {
  compiler = NodeCompiler.create({ workspace: args.root, fontArgs: [{ fontPaths: args.fontPaths }] });
  compiled = compiler.compile({ mainFilePath: args.input });
} catch (e) {
  fail(String(e?.message ?? e), 1);
}
const warnings = lines('warning', compiled.takeWarnings());
if (warnings.length) process.stderr.write(warnings.join('\n') + '\n');
if (compiled.hasError() || !compiled.result) {
  const errors = lines('error', compiled.takeError());
  fail(errors.length ? errors.join('\n').replace(/^error: /, '') : 'the source did not compile', 1);
}
try {
  writeFileSync(args.output, compiler.pdf(compiled.result));
} catch (e) {
  fail(`cannot write ${args.output}: ${e?.message ?? e}`, 1);
}
