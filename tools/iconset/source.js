'use strict';
// Fetches the pinned icon package into a scratch folder outside the repository
// and loads its drawing data. Only the hand-run generators use this; the build never does.

const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const PACKAGE_NAME = '@tabler/icons';
const PACKAGE_VERSION = '3.56.0';

const REPO_ROOT = path.resolve(__dirname, '..', '..');

function isInside(child, parent) {
  const rel = path.relative(parent, child);
  return rel === '' || (!rel.startsWith('..') && !path.isAbsolute(rel));
}

function requireOutsideRepo(dir, what) {
  const resolved = path.resolve(dir);
  if (isInside(resolved, REPO_ROOT)) {
    throw new Error(`${what} must lie outside the repository: ${resolved}`);
  }
  return resolved;
}

function defaultScratch() {
  return path.join(os.tmpdir(), 'halcyon-arc-icon-source');
}

// The package is installed with the ordinary npm client at the pinned version;
// a scratch folder that already holds that version is reused as it is.
function install(scratch) {
  const dir = requireOutsideRepo(scratch, 'The scratch folder');
  const pkgDir = path.join(dir, 'node_modules', ...PACKAGE_NAME.split('/'));
  const pkgJson = path.join(pkgDir, 'package.json');
  const installedVersion = () =>
    fs.existsSync(pkgJson) ? JSON.parse(fs.readFileSync(pkgJson, 'utf8')).version : null;
  if (installedVersion() !== PACKAGE_VERSION) {
    fs.mkdirSync(dir, { recursive: true });
    if (!fs.existsSync(path.join(dir, 'package.json'))) {
      fs.writeFileSync(path.join(dir, 'package.json'), '{"private": true}\n');
    }
    childProcess.execFileSync(
      'npm',
      ['install', '--no-audit', '--no-fund', '--save-exact', `${PACKAGE_NAME}@${PACKAGE_VERSION}`],
      { cwd: dir, stdio: ['ignore', 'inherit', 'inherit'] },
    );
  }
  if (installedVersion() !== PACKAGE_VERSION) {
    throw new Error(`${PACKAGE_NAME}@${PACKAGE_VERSION} did not install into ${dir}`);
  }
  return pkgDir;
}

function load(scratch) {
  const pkgDir = install(scratch);
  const read = (name) => JSON.parse(fs.readFileSync(path.join(pkgDir, name), 'utf8'));
  return {
    dir: pkgDir,
    meta: read('icons.json'),
    outline: read('tabler-nodes-outline.json'),
    filled: read('tabler-nodes-filled.json'),
  };
}

// Minimal command line: positional arguments plus "--scratch DIR".
function parseArgs(argv, usage) {
  const positional = [];
  let scratch = defaultScratch();
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--scratch' && i + 1 < argv.length) {
      scratch = argv[++i];
    } else if (argv[i] === '-h' || argv[i] === '--help') {
      process.stdout.write(usage);
      process.exit(0);
    } else if (argv[i].startsWith('--')) {
      process.stderr.write(usage);
      process.exit(2);
    } else {
      positional.push(argv[i]);
    }
  }
  return { positional, scratch };
}

module.exports = {
  PACKAGE_NAME,
  PACKAGE_VERSION,
  REPO_ROOT,
  requireOutsideRepo,
  load,
  parseArgs,
};
