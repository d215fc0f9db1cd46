#!/usr/bin/env node
'use strict';
// Builds the plain (unenciphered) Halcyon Arc icon tree from the pinned icon
// package and writes the checksum list that the payload must reproduce.
// Run by hand; see README.md in this folder.

const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const source = require('./source');
const svg = require('./svg');

const USAGE =
  'usage: node tools/iconset/make-iconset.js OUT_DIR [--scratch DIR]\n' +
  '  OUT_DIR   folder outside the repository; "OUT_DIR/Halcyon Arc" is replaced\n' +
  '  --scratch where the icon package is installed (default: a folder in the system temp dir)\n';

const SET_FOLDER = 'Halcyon Arc';
const CHECKSUM_LIST = path.join(source.REPO_ROOT, 'tests', 'vectors', 'iconset.sha256');

const INK = '#000000';
// The accent is one of the colours that the shipped ".rep" presets replace, so
// that the dark and monochrome presets still recolour every coloured icon.
const ACCENT = '#0E6BB5';
const BADGE_GLYPH = '#FFFFFF';

const TOTAL_FILES = 3342;
const TOTAL_FILLED = 847;
const TOTAL_COLORED = 445;

// Folder, number of files, and how many of them are " filled" and " colored".
// The rest are plain outline icons. Categories whose source icons rarely come
// filled take more outline and coloured icons; the others make up the filled total.
const CATEGORIES = [
  { name: 'arrows and buttons', files: 208, filled: 96, colored: 42 },
  { name: 'buildings and vehicles', files: 36, filled: 15, colored: 8 },
  { name: 'chat and comment', files: 59, filled: 13, colored: 14 },
  { name: 'devices', files: 231, filled: 60, colored: 50 },
  { name: 'documents and folders', files: 195, filled: 78, colored: 40 },
  { name: 'food and drinks', files: 20, filled: 8, colored: 4 },
  { name: 'general', files: 450, filled: 210, colored: 90 },
  { name: 'health and sports', files: 41, filled: 17, colored: 9 },
  { name: 'image editing', files: 173, filled: 82, colored: 36 },
  { name: 'mail and calendar', files: 54, filled: 19, colored: 11 },
  { name: 'media', files: 125, filled: 33, colored: 30 },
  { name: 'money and e-commerce', files: 69, filled: 28, colored: 14 },
  { name: 'tables', files: 43, filled: 8, colored: 10 },
  { name: 'weather', files: 55, filled: 13, colored: 12 },
  { name: 'windows and tabs', files: 116, filled: 46, colored: 24 },
  { name: 'word processing', files: 259, filled: 121, colored: 51 },
];

const OVERLAY_FOLDER = 'overlays';
const OVERLAY_FILES = 1208;

// Which folder a source icon belongs to: the first rule that matches wins, so
// the name-based rules come before the package's own broad categories.
const nameRule = (re, except) => (name) => re.test(name) && !(except && except.test(name));
const categoryRule = (...cats) => (name, cat) => cats.includes(cat);
const RULES = [
  ['tables', nameRule(/^(table|row|columns|database|layout-grid|grid-3x3|grid-4x4|sql|csv)(-|$)/)],
  [
    'mail and calendar',
    nameRule(
      /^(mail|mailbox|calendar|inbox|send|at|alarm|clock|hourglass|address-book|stamp)(-|$)/,
      /^clock-hour-/,
    ),
  ],
  ['chat and comment', nameRule(/^(message|messages|bubble|quote|quotes)(-|$)/, /^bubble-tea/)],
  [
    'windows and tabs',
    nameRule(
      new RegExp(
        '^(app-window|browser|window-maximize|window-minimize|tab|tabs|layout|box-model|apps|' +
          'picture-in-picture|float|section|viewport|container|carousel|slideshow|border)(-|$)',
      ),
    ),
  ],
  ['weather', categoryRule('Weather')],
  ['food and drinks', categoryRule('Food')],
  ['health and sports', categoryRule('Health', 'Sport')],
  ['buildings and vehicles', categoryRule('Buildings', 'Vehicles')],
  ['money and e-commerce', categoryRule('E-commerce', 'Currencies')],
  ['media', categoryRule('Media')],
  ['devices', categoryRule('Devices', 'Computers', 'Electrical')],
  ['documents and folders', categoryRule('Document')],
  ['image editing', categoryRule('Design', 'Photography')],
  ['word processing', categoryRule('Text', 'Letters')],
  ['arrows and buttons', categoryRule('Arrows')],
  [
    'general',
    categoryRule(
      'System', 'Symbols', 'Shapes', 'Mood', 'Badges', 'Gestures', 'Nature', 'Animals', 'Games',
      'Map', 'Math', 'Numbers', 'Charts', 'Development', 'Laundry', 'Zodiac', 'Logic', 'Gender',
      'Extensions', 'Version control', 'Communication', 'Database',
    ),
  ],
];

// Small, simple glyphs that read well on a badge; each becomes one overlay.
const OVERLAY_GLYPHS = `
  plus minus check x equal divide percentage question-mark exclamation-mark asterisk hash at
  infinity
  lock lock-open key shield shield-check star heart bookmark flag pin map-pin home user users
  user-plus user-minus bell bell-off clock hourglass
  search zoom-in zoom-out eye eye-off pencil edit trash copy link unlink share download upload
  refresh rotate rotate-clockwise reload
  arrow-up arrow-down arrow-left arrow-right arrow-up-right arrow-down-right arrow-down-left
  arrow-up-left arrow-back-up arrow-forward-up
  chevron-up chevron-down chevron-left chevron-right chevrons-up chevrons-down chevrons-left
  chevrons-right
  player-play player-pause player-stop player-record player-skip-forward player-skip-back
  player-track-next player-track-prev
  settings adjustments filter sort-ascending sort-descending cloud cloud-upload cloud-download bolt
  flame sun moon snowflake droplet leaf
  music microphone camera photo video volume volume-off wifi bluetooth battery plug power database
  server cpu code terminal bug
  folder file file-text paperclip mail send message phone calendar tag ticket gift shopping-cart
  coin currency-dollar currency-euro
  ban alert-triangle alert-circle info-circle help external-link history repeat link-off cloud-off
  wifi-off thumb-up thumb-down trending-up trending-down target crown trophy bulb sparkles brush
  palette point circle square
`
  .trim()
  .split(/\s+/);
const OVERLAY_BASES = 151;

// Badge corners in reading order: 1 top left, 2 top right, 3 bottom left, 4 bottom right.
const BADGE_CENTRES = [
  [6, 6],
  [18, 6],
  [6, 18],
  [18, 18],
];
const BADGE_RADIUS = 6;
// The mask reaches one unit beyond the badge so that the icon below keeps a gap round it.
const MASK_RADIUS = 7;
const GLYPH_SCALE = 0.35; // 24 units of the glyph become 8.4 units on the badge
const GLYPH_STROKE = 2.5;

// Content lines of the payload are the Base64 of an 8-byte nonce plus the
// document, at most 6,136 characters, which bounds a document at 4,594 bytes.
const MAX_DOCUMENT_BYTES = 4594;

function fileName(iconName) {
  return iconName.replace(/-/g, ' ');
}

function plainIcon(nodes) {
  let body = svg.strokeGroupOpen(INK, 2);
  for (const [, attrs] of nodes) {
    body += svg.pathElement(attrs, INK);
  }
  body += '</g>\n';
  return svg.document(24, 24, '0 0 24 24', body);
}

function filledIcon(nodes) {
  let body = `<g fill="${INK}" stroke="none">\n`;
  for (const [, attrs] of nodes) {
    // The fill is inherited from the group; a node's own currentColor says the same.
    const own = { ...attrs };
    if (own.fill === 'currentColor') {
      delete own.fill;
    }
    body += svg.pathElement(own, INK);
  }
  body += '</g>\n';
  return svg.document(24, 24, '0 0 24 24', body);
}

// Two-tone recolouring: the first shape of an outline icon (its main body in
// this package's drawing order) takes the accent, the details stay in ink.
function coloredIcon(nodes) {
  let body = svg.strokeGroupOpen(INK, 2);
  nodes.forEach(([, attrs], index) => {
    const colour = index === 0 ? ACCENT : INK;
    body += svg.pathElement({ ...attrs, stroke: colour }, colour);
  });
  body += '</g>\n';
  return svg.document(24, 24, '0 0 24 24', body);
}

function overlayIcon(nodes, corner) {
  const [cx, cy] = BADGE_CENTRES[corner];
  const half = 12 * GLYPH_SCALE;
  let body = `<circle cx="${cx}" cy="${cy}" r="${BADGE_RADIUS}" fill="${ACCENT}"/>\n`;
  body += svg.strokeGroupOpen(
    BADGE_GLYPH,
    GLYPH_STROKE,
    ` transform="translate(${svg.number(cx - half)} ${svg.number(cy - half)}) scale(${GLYPH_SCALE})"`,
  );
  for (const [, attrs] of nodes) {
    body += svg.pathElement(attrs, BADGE_GLYPH);
  }
  body += '</g>\n';
  return svg.document(24, 24, '0 0 24 24', body);
}

function overlayMask(corner) {
  const [cx, cy] = BADGE_CENTRES[corner];
  return svg.document(
    24,
    24,
    '0 0 24 24',
    `<circle cx="${cx}" cy="${cy}" r="${MASK_RADIUS}" fill="${INK}"/>\n`,
  );
}

// Icons this tree leaves out: brand marks and other drawings of trademarked
// products, a few motifs unsuited to a general set, and the drawings that rely
// on see-through or unstroked parts.
const EXCLUDED = new RegExp(
  '^brand-|playstation|xbox|airpods|airtag|vision-pro|imac|ipad|shareplay|pokeball|lego|' +
    'mickey|pacman|^bong|cannabis|^poo$',
);

function usable(name, src) {
  if (EXCLUDED.test(name)) {
    return false;
  }
  return src.outline[name].every(
    ([tag, attrs]) => tag === 'path' && attrs.opacity === undefined && attrs.stroke === undefined,
  );
}

function hasFilled(src, name) {
  return Object.prototype.hasOwnProperty.call(src.filled, name);
}

// The package draws many icons again with a small emblem added ("camera-bolt",
// "database-x"); those rank after the icons they decorate.
const EMBLEMS = new Set(
  ('ai bitcoin bolt cancel check code cog dollar down edit exclamation flame heart key minus ' +
    'off pause pin plus question search share smile sad spark sparkle star up x').split(' '),
);

function isDecorated(name, src) {
  const cut = name.lastIndexOf('-');
  return (
    cut > 0 && EMBLEMS.has(name.slice(cut + 1)) && src.outline[name.slice(0, cut)] !== undefined
  );
}

// "1.76" -> [1, 76]; icons the metadata does not date rank last.
function releaseOf(src, name) {
  const meta = src.meta[name];
  const version = meta && meta.styles && meta.styles.outline ? meta.styles.outline.version : '';
  const parts = String(version).split('.').map(Number);
  return parts.length === 2 && parts.every(Number.isInteger) ? parts : [Infinity, Infinity];
}

// Every usable icon goes to the first folder whose rule takes it. Within a
// folder the plainest and longest-standing icons come first: undecorated before
// decorated, then by the package release that first drew the outline (the
// oldest are the package's core icons), then fewest words, then alphabetical.
function buildPools(src) {
  const pools = new Map(CATEGORIES.map((c) => [c.name, []]));
  for (const name of Object.keys(src.outline).sort()) {
    if (!usable(name, src)) {
      continue;
    }
    const cat = src.meta[name] ? src.meta[name].category : '';
    const rule = RULES.find(([, test]) => test(name, cat));
    if (rule) {
      pools.get(rule[0]).push(name);
    }
  }
  const rank = (n) => [
    isDecorated(n, src) ? 1 : 0,
    ...releaseOf(src, n),
    n.split('-').length,
  ];
  for (const pool of pools.values()) {
    pool.sort((a, b) => {
      const [ra, rb] = [rank(a), rank(b)];
      const i = ra.findIndex((v, k) => v !== rb[k]);
      return i >= 0 ? ra[i] - rb[i] : a < b ? -1 : a > b ? 1 : 0;
    });
  }
  return pools;
}

// The outline icons are the first ones of the pool and the coloured icons the
// first of those. The filled icons are those of the outline icons that the
// package also draws filled, then further filled icons of the pool in order.
function chooseVariants(category, pool, src) {
  const outlineCount = category.files - category.filled - category.colored;
  if (outlineCount < category.colored) {
    throw new Error(`${category.name}: fewer outline than coloured icons`);
  }
  const outline = pool.slice(0, outlineCount);
  if (outline.length !== outlineCount) {
    throw new Error(`${category.name}: only ${outline.length} outline icons to choose from`);
  }
  const colored = outline.slice(0, category.colored);
  const drawnFilled = pool.filter((n) => hasFilled(src, n));
  const inOutline = new Set(outline);
  const filled = drawnFilled
    .filter((n) => inOutline.has(n))
    .concat(drawnFilled.filter((n) => !inOutline.has(n)))
    .slice(0, category.filled);
  if (filled.length !== category.filled) {
    throw new Error(`${category.name}: only ${filled.length} filled icons to choose from`);
  }
  return { filled, outline, colored };
}

function buildTree(src) {
  const files = []; // { category, name, text }
  const pools = buildPools(src);
  for (const category of CATEGORIES) {
    const { filled, outline, colored } = chooseVariants(category, pools.get(category.name), src);
    const variants = [
      [outline, '', (n) => plainIcon(src.outline[n])],
      [filled, ' filled', (n) => filledIcon(src.filled[n])],
      [colored, ' colored', (n) => coloredIcon(src.outline[n])],
    ];
    for (const [names, suffix, draw] of variants) {
      for (const n of names) {
        files.push({ category: category.name, name: `${fileName(n)}${suffix}`, text: draw(n) });
      }
    }
  }
  if (OVERLAY_GLYPHS.length !== OVERLAY_BASES || new Set(OVERLAY_GLYPHS).size !== OVERLAY_BASES) {
    throw new Error(`the overlay list must hold ${OVERLAY_BASES} distinct glyphs`);
  }
  for (const glyph of OVERLAY_GLYPHS) {
    if (!src.outline[glyph] || !usable(glyph, src)) {
      throw new Error(`overlay glyph ${glyph} is not in the package`);
    }
    for (let corner = 0; corner < BADGE_CENTRES.length; corner++) {
      const stem = `${fileName(glyph)}.${corner + 1}`;
      files.push({
        category: OVERLAY_FOLDER,
        name: stem,
        text: overlayIcon(src.outline[glyph], corner),
      });
      files.push({ category: OVERLAY_FOLDER, name: `${stem}.mask`, text: overlayMask(corner) });
    }
  }
  return files;
}

function pathLine(file) {
  return `${SET_FOLDER}\\${file.category}\\${file.name}.svg`;
}

function compareBytes(a, b) {
  return Buffer.compare(Buffer.from(a, 'ascii'), Buffer.from(b, 'ascii'));
}

function verify(files) {
  const fail = (msg) => {
    throw new Error(`check failed: ${msg}`);
  };
  if (files.length !== TOTAL_FILES) {
    fail(`${files.length} files instead of ${TOTAL_FILES}`);
  }
  const expected = new Map(CATEGORIES.map((c) => [c.name, c.files]));
  expected.set(OVERLAY_FOLDER, OVERLAY_FILES);
  const perFolder = new Map();
  for (const f of files) {
    perFolder.set(f.category, (perFolder.get(f.category) || 0) + 1);
  }
  for (const [name, count] of expected) {
    if (perFolder.get(name) !== count) {
      fail(`${name}: ${perFolder.get(name) || 0} files instead of ${count}`);
    }
  }
  if (perFolder.size !== expected.size) {
    fail(`${perFolder.size} folders instead of ${expected.size}`);
  }
  const count = (suffix) =>
    files.filter((f) => f.category !== OVERLAY_FOLDER && f.name.endsWith(suffix)).length;
  if (count(' filled') !== TOTAL_FILLED) {
    fail(`${count(' filled')} filled files instead of ${TOTAL_FILLED}`);
  }
  if (count(' colored') !== TOTAL_COLORED) {
    fail(`${count(' colored')} colored files instead of ${TOTAL_COLORED}`);
  }
  const seen = new Set();
  for (const f of files) {
    const line = pathLine(f);
    if (seen.has(line)) {
      fail(`duplicate ${line}`);
    }
    seen.add(line);
    const nameOk =
      f.category === OVERLAY_FOLDER
        ? /^[a-z0-9 ]+\.[1-4](\.mask)?$/.test(f.name)
        : /^[a-z0-9 ]+$/.test(f.name);
    if (!nameOk) {
      fail(`bad file name ${line}`);
    }
    svg.assertSelfContained(f.text, line);
    if (Buffer.byteLength(f.text) > MAX_DOCUMENT_BYTES) {
      fail(`${line} is ${Buffer.byteLength(f.text)} bytes`);
    }
  }
  const bases = new Set(
    files
      .filter((f) => f.category === OVERLAY_FOLDER)
      .map((f) => f.name.replace(/\.[1-4](\.mask)?$/, '')),
  );
  if (bases.size !== OVERLAY_BASES) {
    fail(`${bases.size} overlay bases instead of ${OVERLAY_BASES}`);
  }
}

function writeTree(outDir, files) {
  const root = path.join(outDir, SET_FOLDER);
  fs.rmSync(root, { recursive: true, force: true });
  for (const f of files) {
    const dir = path.join(root, f.category);
    fs.mkdirSync(dir, { recursive: true });
    fs.writeFileSync(path.join(dir, `${f.name}.svg`), f.text);
  }
  return root;
}

function checksumList(files) {
  const lines = files
    .map((f) => ({
      line: pathLine(f),
      hash: crypto.createHash('sha256').update(f.text).digest('hex'),
    }))
    .sort((a, b) => compareBytes(a.line, b.line));
  return lines.map((l) => `${l.hash}  ${l.line}\n`).join('');
}

function main() {
  const args = source.parseArgs(process.argv.slice(2), USAGE);
  if (args.positional.length !== 1) {
    process.stderr.write(USAGE);
    process.exit(2);
  }
  const outDir = source.requireOutsideRepo(args.positional[0], 'The output folder');
  const src = source.load(args.scratch);
  const files = buildTree(src);
  verify(files);
  const root = writeTree(outDir, files);
  fs.mkdirSync(path.dirname(CHECKSUM_LIST), { recursive: true });
  fs.writeFileSync(CHECKSUM_LIST, checksumList(files));
  process.stdout.write(
    `${source.PACKAGE_NAME}@${source.PACKAGE_VERSION}: wrote ${files.length} files to ${root}\n` +
      `checksums: ${path.relative(source.REPO_ROOT, CHECKSUM_LIST)}\n`,
  );
}

main();
