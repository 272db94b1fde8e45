// Cleans the HTML of a Markdown piece. DOMPurify's generic walk cost more than everything else a
// piece needs (2–3 ms per KB of HTML in this web view), yet the HTML that marked writes is almost
// always clean already. So a piece is first parsed exactly as DOMPurify parses it and checked with
// native queries: only the plain HTML elements listed below, no comments or processing
// instructions, and every attribute one that DOMPurify itself (the same instance and settings)
// keeps unchanged. A piece that passes is taken as parsed; any other goes through DOMPurify, which
// removes what is not allowed. Either way the result is the same tree.

// Elements DOMPurify keeps as they are under the view's settings, none of which parses its content
// as raw text or holds foreign (SVG, MathML) content. Anything else sends the piece to DOMPurify.
export const PLAIN_TAGS = [
  'a', 'abbr', 'b', 'blockquote', 'br', 'caption', 'center', 'cite', 'code', 'dd', 'del', 'details', 'dfn',
  'div', 'dl', 'dt', 'em', 'figcaption', 'figure', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'hr', 'i', 'img',
  'input', 'ins', 'kbd', 'li', 'mark', 'ol', 'p', 'pre', 'q', 's', 'samp', 'section', 'small', 'span',
  'strong', 'sub', 'summary', 'sup', 'table', 'tbody', 'td', 'tfoot', 'th', 'thead', 'tr', 'u', 'ul', 'var',
];

// Comments, processing instructions and CDATA sections (NodeFilter's SHOW_ bits).
const SHOW_NON_CONTENT = 0x80 | 0x40 | 0x8;
const OUTSIDE_PLAIN = `:not(${PLAIN_TAGS.join(', ')})`;

// Whether `body`, as DOMParser left it, would come out of `purify` unchanged. `purify` must carry
// the settings (setConfig) and no hooks: its own isValidAttribute then decides each attribute with
// every check its sanitize applies (names, addresses, values that could break out, ids that would
// shadow the page's properties). Its sanitize trims every value but "value"'s, so an untrimmed one
// would change.
export function plainTreeClean(body, purify) {
  if (body.querySelector(OUTSIDE_PLAIN)) return false;
  if (body.ownerDocument.createTreeWalker(body, SHOW_NON_CONTENT).nextNode()) return false;
  for (const node of body.querySelectorAll('*')) {
    if (!node.hasAttributes()) continue;
    const tag = node.localName;
    for (const name of node.getAttributeNames()) {
      const value = node.getAttribute(name);
      if (name !== 'value' && value.trim() !== value) return false;
      if (!purify.isValidAttribute(tag, name, value)) return false;
    }
  }
  return true;
}

// `createPurify` is the page's DOMPurify; the sanitiser gets an instance of its own with `config`
// set (which must ask for a fragment back). Returns a function from HTML to a fragment to insert,
// parsed inert: nothing in it loads or runs until it is put in the page.
export function createMarkdownSanitizer(createPurify, win, config) {
  const purify = createPurify(win);
  purify.setConfig(config);
  const parser = new win.DOMParser();
  return (html) => {
    // The same parse as DOMPurify's: a whole document, whose body is the piece. Parsing elsewhere
    // (a template) treats stray end tags and table parts differently.
    const parsed = parser.parseFromString(html, 'text/html');
    const body = parsed.body;
    if (body?.localName !== 'body' || !plainTreeClean(body, purify)) return purify.sanitize(html);
    const fragment = parsed.createDocumentFragment();
    // The document's parse drops white space before the first element; DOMPurify puts it back.
    const leading = /^[\r\n\t ]+/.exec(html);
    if (leading) fragment.append(leading[0]);
    while (body.firstChild) fragment.appendChild(body.firstChild);
    return fragment;
  };
}
