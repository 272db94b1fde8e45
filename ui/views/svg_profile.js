// What the HWP view lets through from the engine's pages: the SVG elements and attributes pages are
// drawn with, pictures only as embedded raster images, links only to web and mail addresses, and
// paint, clip, marker and filter references only to definitions inside the page. Everything else
// (scripts, foreign objects, event handlers, styles, other elements) is dropped. The checks are
// plain functions so that they run under node; the page builds its sanitiser from them.

export const SVG_TAGS = [
  'svg', 'g', 'defs', 'clipPath', 'linearGradient', 'radialGradient', 'stop', 'pattern', 'marker',
  'filter', 'feColorMatrix', 'image', 'a', 'rect', 'line', 'path', 'polygon', 'polyline', 'ellipse',
  'circle', 'text', 'tspan',
];

export const SVG_ATTRIBUTES = [
  'xmlns', 'xmlns:xlink', 'xml:space', 'id', 'viewBox', 'preserveAspectRatio', 'transform',
  'x', 'y', 'width', 'height', 'x1', 'y1', 'x2', 'y2', 'cx', 'cy', 'r', 'rx', 'ry', 'd', 'points',
  'fill', 'fill-opacity', 'fill-rule', 'opacity', 'stroke', 'stroke-width', 'stroke-dasharray',
  'stroke-dashoffset', 'stroke-linecap', 'stroke-linejoin', 'stroke-miterlimit', 'stroke-opacity',
  'clip-path', 'clip-rule', 'clipPathUnits',
  'marker-start', 'marker-mid', 'marker-end', 'markerWidth', 'markerHeight', 'markerUnits', 'refX',
  'refY', 'orient',
  'gradientUnits', 'gradientTransform', 'spreadMethod', 'fx', 'fy', 'offset', 'stop-color',
  'stop-opacity', 'patternUnits', 'patternContentUnits', 'patternTransform',
  'filter', 'filterUnits', 'color-interpolation-filters', 'in', 'type', 'values', 'result',
  'font-family', 'font-size', 'font-weight', 'font-style', 'text-decoration', 'letter-spacing',
  'word-spacing', 'textLength', 'lengthAdjust', 'text-anchor',
  'href', 'xlink:href',
];

const IMAGE_URI = /^data:image\/(?:png|jpeg|gif|bmp|webp);base64,[a-z0-9+/=\s]*$/i;
const LINK_URI = /^(?:https?:\/\/|mailto:)/i;
// A url() that does not name a definition in the page would fetch from outside; a backslash could
// spell url() with escapes.
const OUTSIDE_REFERENCE = /url\((?!\s*['"]?#)|\\/i;

// Whether an attribute of an element that is kept keeps its value; names in lower case, as the
// sanitiser hands them over. Only pictures and links carry addresses.
export function svgAttributeAllowed(tag, name, value) {
  if (name === 'href' || name === 'xlink:href') {
    if (tag === 'image') return IMAGE_URI.test(value);
    if (tag === 'a') return LINK_URI.test(value);
    return false;
  }
  return !OUTSIDE_REFERENCE.test(value);
}

export const SVG_PROFILE = {
  ALLOWED_TAGS: SVG_TAGS,
  ALLOWED_ATTR: SVG_ATTRIBUTES,
  RETURN_DOM_FRAGMENT: true,
};

// `createPurify` is the page's DOMPurify; the sanitiser gets an instance of its own, so that its
// hook stays out of the Markdown view's sanitising.
export function createSvgSanitizer(createPurify, win) {
  const purify = createPurify(win);
  purify.addHook('uponSanitizeAttribute', (node, data) => {
    if (!svgAttributeAllowed(node.nodeName.toLowerCase(), data.attrName, data.attrValue)) data.keepAttr = false;
  });
  return (markup) => purify.sanitize(markup, SVG_PROFILE);
}
