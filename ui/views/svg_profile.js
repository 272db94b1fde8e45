// What the HWP view lets through from the engine's pages: the SVG elements and attributes pages are
// drawn with, pictures only as embedded raster images, links only to web and mail addresses, and
// paint, clip, marker and filter references only to definitions inside the page. Everything else
// (scripts, foreign objects, event handlers, styles, other elements) is dropped. The checks are
// plain functions so that they run under node; the page builds its sanitiser from them.
//
// Engine pages are almost always clean already, and DOMPurify's generic walk over a few pages took
// longer than drawing them. So a page is first parsed inert and checked against rules that are
// stricter than DOMPurify's under this profile (only allowed SVG elements and attributes, every
// value passing DOMPurify's own value checks as well as ours, nothing but elements and text); one
// that passes needs no change and is taken as parsed. Anything else goes through DOMPurify, which
// removes what is not allowed.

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

const SVG_NS = 'http://www.w3.org/2000/svg';
const SVG_TAG_SET = new Set(SVG_TAGS);
// Attributes of pages that the HTML parser puts in a namespace; every other one has none.
const ATTRIBUTE_NAMESPACES = new Map([
  ['xmlns', 'http://www.w3.org/2000/xmlns/'],
  ['xmlns:xlink', 'http://www.w3.org/2000/xmlns/'],
  ['xml:space', 'http://www.w3.org/XML/1998/namespace'],
  ['xlink:href', 'http://www.w3.org/1999/xlink'],
]);
const SVG_ATTRIBUTE_SET = new Set(SVG_ATTRIBUTES);

// DOMPurify's own checks on values it keeps (copied from its 3.x source): a value that could end
// a comment, CDATA or raw-text element, one with "/>", and one that starts like a script or other
// scheme it does not allow. Values of its URI-safe attributes (here xmlns and id) skip the last.
const VALUE_BREAKOUT = /((--!?|])>)|<\/(style|script|title|xmp|textarea|noscript|iframe|noembed|noframes)/i;
const SELF_CLOSING = /\/>/;
const ALLOWED_URI = /^(?:(?:(?:f|ht)tps?|mailto|tel|callto|sms|cid|xmpp|matrix):|[^a-z]|[a-z+.\-]+(?:[^a-z+.\-:]|$))/i;
const URI_WHITESPACE = /[\u0000-\u0020\u00A0\u1680\u180E\u2000-\u2029\u205F\u3000]/g;
const URI_SAFE = new Set(['xmlns', 'id']);
// Text that could read as markup if it were ever serialised again; DOMPurify drops such elements.
const MARKUP_IN_TEXT = /<[/\w!]/;

// Most values of a page (numbers, colours, font lists) hold nothing that any check below looks
// for: no "<", ">" or "/" (markup), no parenthesis or backslash (url() and escapes), no ":" (a
// scheme), no control character, no space at either end, and they start with a character that is
// not one the address check strips. Such a value is kept whatever it is, except as an address.
const PLAIN_VALUE = /^[\w#.'"+-](?:[^<>/()\\:\u0000-\u001f]*[^<>/()\\:\u0000-\u001f\s])?$/;

// Whether an attribute, as the HTML parser left it on an SVG element `tag`, would pass both this
// profile and DOMPurify's checks unchanged. Names as parsed (case kept).
export function svgAttributeKeptAsIs(tag, name, value) {
  if (!SVG_ATTRIBUTE_SET.has(name)) return false;
  if (name !== 'href' && name !== 'xlink:href' && PLAIN_VALUE.test(value)) return true;
  if (value.trim() !== value) return false; // DOMPurify would rewrite it trimmed
  if (VALUE_BREAKOUT.test(value) || SELF_CLOSING.test(value)) return false;
  if (!svgAttributeAllowed(tag.toLowerCase(), name.toLowerCase(), value)) return false;
  if (URI_SAFE.has(name) || value === '') return true;
  if (ALLOWED_URI.test(value.replace(URI_WHITESPACE, ''))) return true;
  // Only pictures may carry a data: address, and svgAttributeAllowed has checked which.
  return tag === 'image' && (name === 'href' || name === 'xlink:href') && value.startsWith('data:');
}

// Comments, processing instructions and CDATA sections (NodeFilter's SHOW_ bits).
const SHOW_NON_CONTENT = 0x80 | 0x40 | 0x8;

// Whether every node of `root`, a fragment the HTML parser made, is already what the profile
// allows: page elements at the top, allowed SVG elements below with allowed attributes, text that
// reads as no markup, nothing else. The parser gives an attribute of an SVG element a namespace
// only for the xlink:, xml: and xmlns names, whose namespaces are checked; every other name has
// none. `doc` is the page's document: an id must not shadow one of its or a form's properties
// (DOMPurify's clobbering check). The walk leaves most of it to native queries: it runs over every
// page the reader opens.
export function svgTreeClean(root, doc, form = doc.createElement('form')) {
  for (let top = root.firstChild; top; top = top.nextSibling) {
    if (top.nodeType === 1 ? top.namespaceURI !== SVG_NS || top.localName !== 'svg'
      : top.nodeType !== 3 || top.data.trim() !== '') return false;
  }
  if (doc.createTreeWalker(root, SHOW_NON_CONTENT).nextNode()) return false;
  // All text at once: markup across two text nodes is refused too.
  if (MARKUP_IN_TEXT.test(root.textContent)) return false;
  for (const node of root.querySelectorAll('*')) {
    if (node.namespaceURI !== SVG_NS || !SVG_TAG_SET.has(node.localName)) return false;
    for (const name of node.getAttributeNames()) {
      const value = node.getAttribute(name);
      const namespace = ATTRIBUTE_NAMESPACES.get(name);
      if (namespace !== undefined && node.getAttributeNode(name).namespaceURI !== namespace) return false;
      if (!svgAttributeKeptAsIs(node.localName, name, value)) return false;
      if (name === 'id' && (value in doc || value in form)) return false;
    }
  }
  return true;
}

// `createPurify` is the page's DOMPurify; the sanitiser gets an instance of its own, so that its
// hook stays out of the Markdown view's sanitising. Returns a fragment to insert.
export function createSvgSanitizer(createPurify, win) {
  const purify = createPurify(win);
  purify.addHook('uponSanitizeAttribute', (node, data) => {
    if (!svgAttributeAllowed(node.nodeName.toLowerCase(), data.attrName, data.attrValue)) data.keepAttr = false;
  });
  const doc = win.document;
  const form = doc.createElement('form');
  return (markup) => {
    // A template's content is parsed inert: nothing in it runs or loads until it is inserted.
    const template = doc.createElement('template');
    template.innerHTML = markup;
    if (svgTreeClean(template.content, doc, form)) return template.content;
    return purify.sanitize(markup, SVG_PROFILE);
  };
}
