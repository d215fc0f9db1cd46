#!/usr/bin/env node
'use strict';
// Draws the setup window's header banner (resources/banner.svg) from outline
// icons of the pinned icon package. Run by hand; see README.md in this folder.

const fs = require('fs');
const path = require('path');
const source = require('./source');
const svg = require('./svg');

const USAGE = 'usage: node tools/iconset/make-banner.js [--scratch DIR]\n';
const OUT = path.join(source.REPO_ROOT, 'resources', 'banner.svg');

// 484 x 82 pixels at 96 per inch, measured in millimetres.
const WIDTH = 128.05833;
const HEIGHT = 21.695834;
const PAPER = '#F8F5EE';
const INK = '#262F56';
const HIGHLIGHT = '#FF4577';

// Seven clusters, each a large glyph with two small ones beside it; the
// marked glyph of one cluster is the single filled shape of the drawing.
const CLUSTERS = [
  ['palette', 'brush', 'droplet'],
  ['vector-bezier', 'pencil', 'ruler'],
  ['photo', 'crop', 'sparkles'],
  ['star', { filled: 'heart' }, 'bolt'],
  ['wand', 'shape', 'color-picker'],
  ['folder', 'file', 'cloud'],
  ['settings', 'bulb', 'zoom-in'],
];

// Cluster layout in icon units: the large glyph fills 24 x 24, the small ones
// half that, stacked to its right; the cluster is 34 x 28 before scaling.
const SLOTS = [
  { x: 0, y: 4, scale: 1 },
  { x: 22, y: 0, scale: 0.5 },
  { x: 22, y: 16, scale: 0.5 },
];
const CLUSTER_W = 34;
const CLUSTER_H = 28;
const CLUSTER_SCALE = 0.47;
const TILT = -15; // degrees; negative turns anticlockwise on screen
const LINE = 0.75; // stroke width on the banner, whatever the glyph's own scale

function glyph(src, entry, slot) {
  const n = svg.number;
  const place = `translate(${n(slot.x)} ${n(slot.y)}) scale(${n(slot.scale)})`;
  if (typeof entry === 'object') {
    let out = `  <g transform="${place}" fill="${HIGHLIGHT}" stroke="none">\n`;
    for (const [, attrs] of src.filled[entry.filled]) {
      const own = { ...attrs };
      delete own.fill;
      out += svg.pathElement(own, HIGHLIGHT, '    ');
    }
    return `${out}  </g>\n`;
  }
  const width = svg.number(LINE / (CLUSTER_SCALE * slot.scale));
  let out = `  <g transform="${place}" stroke-width="${width}">\n`;
  for (const [, attrs] of src.outline[entry]) {
    out += svg.pathElement(attrs, INK, '    ');
  }
  return `${out}  </g>\n`;
}

function banner(src) {
  let body = `<rect x="0" y="0" width="${WIDTH}" height="${HEIGHT}" fill="${PAPER}"/>\n`;
  // Half the width of a turned cluster, so the outer ones stay inside the strip.
  const t = (Math.abs(TILT) * Math.PI) / 180;
  const reach = ((CLUSTER_W * Math.cos(t) + CLUSTER_H * Math.sin(t)) / 2) * CLUSTER_SCALE + 0.8;
  const step = (WIDTH - 2 * reach) / (CLUSTERS.length - 1);
  CLUSTERS.forEach((cluster, i) => {
    const cx = reach + step * i;
    const cy = HEIGHT / 2 + (i % 2 === 0 ? -0.6 : 0.6);
    const transform =
      `translate(${svg.number(cx)} ${svg.number(cy)}) rotate(${TILT}) scale(${CLUSTER_SCALE})` +
      ` translate(${svg.number(-CLUSTER_W / 2)} ${svg.number(-CLUSTER_H / 2)})`;
    body +=
      `<g transform="${transform}" fill="none" stroke="${INK}"` +
      ' stroke-linecap="round" stroke-linejoin="round">\n';
    cluster.forEach((entry, slot) => {
      body += glyph(src, entry, SLOTS[slot]);
    });
    body += '</g>\n';
  });
  return svg.document(484, 82, `0 0 ${WIDTH} ${HEIGHT}`, body);
}

function main() {
  const args = source.parseArgs(process.argv.slice(2), USAGE);
  if (args.positional.length !== 0) {
    process.stderr.write(USAGE);
    process.exit(2);
  }
  const src = source.load(args.scratch);
  for (const cluster of CLUSTERS) {
    for (const entry of cluster) {
      const known = typeof entry === 'object' ? src.filled[entry.filled] : src.outline[entry];
      if (!known) {
        throw new Error(`${JSON.stringify(entry)} is not in the package`);
      }
    }
  }
  const text = banner(src);
  svg.assertSelfContained(text, 'banner');
  fs.writeFileSync(OUT, text);
  process.stdout.write(`wrote ${path.relative(source.REPO_ROOT, OUT)} (${text.length} bytes)\n`);
}

main();
