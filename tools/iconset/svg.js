'use strict';
// Writes the package's path nodes as plain SVG 1.1 markup with concrete colours.

const SVG_NS = 'http://www.w3.org/2000/svg';

// Coordinates rounded to four decimals, so the files don't depend on float noise.
function number(n) {
  return String(Math.round(n * 10000) / 10000);
}

function escapeAttr(value) {
  return String(value)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;');
}

// The package's nodes are all <path> elements whose attributes are d and, at
// times, fill="currentColor" (dots drawn as filled shapes); "currentColor" is
// resolved to the colour the caller draws in, so no file depends on CSS context.
function pathElement(attrs, colour, indent = '') {
  let out = `${indent}<path`;
  if (attrs.fill !== undefined) {
    const fill = attrs.fill === 'currentColor' ? colour : attrs.fill;
    out += ` fill="${escapeAttr(fill)}"`;
  }
  if (attrs.stroke !== undefined) {
    out += ` stroke="${escapeAttr(attrs.stroke === 'currentColor' ? colour : attrs.stroke)}"`;
  }
  out += ` d="${escapeAttr(attrs.d)}"/>\n`;
  return out;
}

function document(width, height, viewBox, body) {
  return (
    '<?xml version="1.0" encoding="UTF-8"?>\n' +
    `<svg xmlns="${SVG_NS}" version="1.1" width="${width}" height="${height}"` +
    ` viewBox="${viewBox}">\n` +
    body +
    '</svg>\n'
  );
}

function strokeGroupOpen(colour, width, extra = '') {
  return (
    `<g${extra} fill="none" stroke="${colour}" stroke-width="${width}"` +
    ' stroke-linecap="round" stroke-linejoin="round">\n'
  );
}

// The rules a finished file must keep: ASCII only, one root in the SVG
// namespace, and nothing that reaches outside the document.
function assertSelfContained(text, label) {
  if (!/^[\x09\x0a\x0d\x20-\x7e]*$/.test(text)) {
    throw new Error(`${label}: not ASCII`);
  }
  if (!text.includes(`<svg xmlns="${SVG_NS}" version="1.1"`)) {
    throw new Error(`${label}: no SVG 1.1 root`);
  }
  if (/<script|href=|url\(|<image|<foreignObject|<style|\son[a-z]+=/i.test(text)) {
    throw new Error(`${label}: external reference or script`);
  }
}

module.exports = { number, pathElement, document, strokeGroupOpen, assertSelfContained };
