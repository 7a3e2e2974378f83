#!/usr/bin/env node
// Writes resources/icons/ from the Remix Icon set (npm package "remixicon", pinned below):
//
//   <name>.svg             the few icons the UI draws itself, one 24x24 SVG each: a transparent
//                          full-size rectangle followed by one filled glyph path
//   remix-paths.json       every icon of the set: {"icon-name": ["path data", ...], ...} with the
//                          glyph paths' d attributes (never the transparent rectangle), keys sorted,
//                          no whitespace
//   LICENSE-remixicon.txt  the license file shipped in the package, under a line naming its origin
//
// The output depends only on the pinned package, so running this again gives the same bytes.
// The files are committed; run this only to move to another remixicon version.
//
// Usage: node scripts/gen_icons.mjs [--package DIR]
//   Without --package the pinned version is installed with npm into a temporary folder that is
//   removed afterwards. With --package DIR, DIR is an unpacked remixicon package (the folder
//   holding its package.json) and must be the pinned version.

import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

// Pinned: the 4.8.0 package ships its icons under Apache-2.0. Releases from 4.9.0 on ship them
// under the "Remix Icon License v1.0" instead, which adds restrictions; check it before moving.
const REMIXICON_VERSION = '4.8.0';

// The icons the UI loads from resources/icons/ by file name.
const UI_ICONS = [
  'arrow-left-line',
  'arrow-right-s-line',
  'check-line',
  'close-line',
  'error-warning-line',
  'external-link-line',
  'file-line',
  'folder-fill',
  'play-circle-line',
  'refresh-line',
  'settings-fill',
  'upload-cloud-2-line',
];

// Older remixicon releases start every icon with this invisible 24x24 box; it carries no shape.
const FULL_SIZE_RECT = 'M0 0h24v24H0z';

const scriptDir = path.dirname(fileURLToPath(import.meta.url));
const outDir = path.join(scriptDir, '..', 'resources', 'icons');

function parseArgs(argv) {
  const args = { packageDir: null };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--package' && i + 1 < argv.length) {
      args.packageDir = path.resolve(argv[++i]);
    } else {
      throw new Error(`usage: node scripts/gen_icons.mjs [--package DIR] (unexpected "${argv[i]}")`);
    }
  }
  return args;
}

function installPackage(prefix) {
  const npm = process.platform === 'win32' ? 'npm.cmd' : 'npm';
  execFileSync(
    npm,
    ['install', '--prefix', prefix, '--no-save', '--no-audit', '--no-fund', '--ignore-scripts',
      '--loglevel=error', `remixicon@${REMIXICON_VERSION}`],
    { stdio: ['ignore', 'inherit', 'inherit'], shell: process.platform === 'win32' },
  );
  return path.join(prefix, 'node_modules', 'remixicon');
}

// All .svg files below dir, as [icon name, file path], in a fixed order.
function listSvgFiles(dir) {
  const found = [];
  const walk = (d) => {
    const entries = fs.readdirSync(d, { withFileTypes: true })
      .map((e) => e.name)
      .sort();
    for (const name of entries) {
      const full = path.join(d, name);
      if (fs.statSync(full).isDirectory()) walk(full);
      else if (name.endsWith('.svg')) found.push([name.slice(0, -4), full]);
    }
  };
  walk(dir);
  return found;
}

// The d attributes of the glyph paths of one remixicon SVG file. The set draws everything with
// <path> elements; anything else would be lost here, so it is refused rather than skipped.
function glyphPaths(svgText, file) {
  const other = svgText.match(/<(circle|ellipse|rect|line|polyline|polygon|use|image|text)\b/);
  if (other) throw new Error(`${file}: <${other[1]}> element, only <path> is handled`);
  const paths = [];
  for (const m of svgText.matchAll(/<path\b([^>]*)>/g)) {
    const d = m[1].match(/\sd="([^"]*)"/);
    if (!d) throw new Error(`${file}: <path> without d attribute`);
    const data = d[1].trim();
    if (data === FULL_SIZE_RECT) continue;
    paths.push(data);
  }
  if (paths.length === 0) throw new Error(`${file}: no glyph path`);
  return paths;
}

function uiIconSvg(paths) {
  return '<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">'
    + `<path fill="none" d="${FULL_SIZE_RECT}"/><path d="${paths.join(' ')}"/></svg>\n`;
}

function generate(pkgDir) {
  const pkg = JSON.parse(fs.readFileSync(path.join(pkgDir, 'package.json'), 'utf8'));
  if (pkg.name !== 'remixicon' || pkg.version !== REMIXICON_VERSION) {
    throw new Error(`${pkgDir} holds ${pkg.name}@${pkg.version}, expected remixicon@${REMIXICON_VERSION}`);
  }

  const icons = new Map();
  const multiPath = [];
  for (const [name, file] of listSvgFiles(path.join(pkgDir, 'icons'))) {
    if (icons.has(name)) throw new Error(`icon name "${name}" occurs in two categories`);
    const paths = glyphPaths(fs.readFileSync(file, 'utf8'), file);
    if (paths.length > 1) multiPath.push(name);
    icons.set(name, paths);
  }

  fs.mkdirSync(outDir, { recursive: true });
  const written = [];
  const write = (name, text) => {
    fs.writeFileSync(path.join(outDir, name), text);
    written.push([name, Buffer.byteLength(text)]);
  };

  for (const name of UI_ICONS) {
    const paths = icons.get(name);
    if (!paths) throw new Error(`remixicon@${REMIXICON_VERSION} has no icon "${name}"`);
    write(`${name}.svg`, uiIconSvg(paths));
  }

  // Plain code-unit order, not locale order, so the file is the same on every machine.
  const names = [...icons.keys()].sort();
  const table = {};
  for (const name of names) table[name] = icons.get(name);
  write('remix-paths.json', `${JSON.stringify(table)}\n`);

  const licenseFile = ['License', 'LICENSE', 'LICENSE.txt', 'License.txt']
    .map((n) => path.join(pkgDir, n))
    .find((p) => fs.existsSync(p));
  if (!licenseFile) throw new Error(`no license file in ${pkgDir}`);
  const licenseText = fs.readFileSync(licenseFile, 'utf8');
  write('LICENSE-remixicon.txt',
    `From the npm package remixicon@${REMIXICON_VERSION} (file "${path.basename(licenseFile)}"), `
    + `covering resources/icons/*.svg and remix-paths.json:\n\n${licenseText}`);

  for (const [name, size] of written) console.log(`${String(size).padStart(9)}  ${name}`);
  console.log(`${icons.size} icons in remix-paths.json`
    + (multiPath.length ? `; with several paths: ${multiPath.join(', ')}` : ''));
}

function main() {
  const args = parseArgs(process.argv.slice(2));
  if (args.packageDir) {
    generate(args.packageDir);
    return;
  }
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'remixicon-'));
  try {
    generate(installPackage(tmp));
  } finally {
    fs.rmSync(tmp, { recursive: true, force: true });
  }
}

main();
