// GitHub's extras in the real program: one document with all of them renders with the expected
// elements, without console errors or policy violations, and hostile diagrams and formulas run
// nothing.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { before, describe, it } from 'node:test';
import { testEnvironment } from './lib/environment.mjs';
import { waitFor } from './lib/harness.mjs';
import { screenPoint, waitForTitle } from './lib/page.mjs';
import { xdo } from './lib/xdo.mjs';

const CODE = 'function add(a, b) {\n  // sums "<two>" numbers\n  return a + b;\n}';

const EXTRAS = `---
title: Extras
tags:
  - a
  - b
---
# Extras :tada:

Thanks :+1: and \`:smile:\` stays. See the note[^note] and again[^note], and one more[^2].

> [!NOTE]
> Useful information.

> [!WARNING]
> Mind this.

> Not an alert
> [!TIP]

Inline $x^2 + y^2 = z^2$ but $5 and $6 are prices.

$$
\\int_0^1 x\\,dx

= \\frac{1}{2}
$$

\`\`\`javascript
${CODE}
\`\`\`

\`\`\`mermaid
graph TD
  A[Start] --> B{Choice}
  B --> C[Done]
\`\`\`

## fn-note

A heading whose id the footnote takes first. [hostile.md](hostile.md)

[^note]: The note, with **bold**.
[^2]: Second note.
`;

const HOSTILE = `# Hostile

\`\`\`mermaid
graph TD
  A["<img src=x onerror=window.__pwned=1>"] --> B["<script>window.__pwned=2</script>"]
  click A call window.__pwned3() "tip"
  click B "javascript:window.__pwned=4"
\`\`\`

\`\`\`mermaid
%%{init: {"securityLevel": "loose", "themeCSS": "#titlebar { display: none }"}}%%
graph TD
  C --> D
\`\`\`

$\\href{javascript:window.__pwned=5}{click me}$ and $\\url{javascript:window.__pwned=6}$ and $\\htmlClass{x}{y}$

\`\`\`math
\\def\\a{\\a\\a}\\a
\`\`\`
`;

// Records console errors, uncaught errors and policy violations from now on.
const recordTrouble = (session) => session.execute(() => {
  window.__trouble = [];
  const original = console.error;
  console.error = (...args) => {
    window.__trouble.push(`console: ${args.map(String).join(' ')}`);
    original.apply(console, args);
  };
  window.addEventListener('error', (e) => window.__trouble.push(`error: ${e.message}`));
  window.addEventListener('unhandledrejection', (e) => window.__trouble.push(`rejection: ${e.reason}`));
  document.addEventListener('securitypolicyviolation', (e) => window.__trouble.push(`policy: ${e.violatedDirective} ${e.blockedURI}`));
});

const openDocument = async (session, name) => {
  await session.execute((n) => document.querySelector(`#content a[href="${n}"]`).click(), name);
  await waitForTitle(session, name);
};

describe('GitHub extras in Markdown', () => {
  const env = testEnvironment('lumadoc-extras');
  let app;

  before(async () => {
    writeFileSync(join(env.files, 'start.md'), '# Start\n\n[extras.md](extras.md) [hostile.md](hostile.md)\n');
    writeFileSync(join(env.files, 'extras.md'), EXTRAS);
    writeFileSync(join(env.files, 'hostile.md'), HOSTILE);
    app = await env.launch({ args: [join(env.files, 'start.md')] });
    await waitForTitle(app.session, 'start.md');
    await recordTrouble(app.session);
    await openDocument(app.session, 'extras.md');
    await waitFor(() => app.session.execute(() => document.querySelector('#content .mermaid-diagram svg') !== null),
      { timeout: 30000, what: 'the diagram' });
  });

  it('renders every extra', async () => {
    const seen = await app.session.execute(() => {
      const content = document.getElementById('content');
      const texts = (selector) => [...content.querySelectorAll(selector)].map((n) => n.textContent.trim());
      const code = content.querySelector('pre code.hljs');
      return {
        frontMatter: texts('table.front-matter th'),
        h1: content.querySelector('h1').textContent,
        paragraph: content.querySelector('h1 + p').textContent,
        alerts: [...content.querySelectorAll('.markdown-alert')].map((a) => [a.className, a.querySelector('.markdown-alert-title').textContent, !!a.querySelector('svg path')]),
        plainQuote: content.querySelector('blockquote')?.textContent.trim(),
        keywords: texts('pre code.hljs .hljs-keyword'),
        codeText: code?.textContent,
        katex: content.querySelectorAll('.math .katex').length,
        prices: [...content.querySelectorAll('p')].find((p) => p.textContent.includes('prices')).textContent,
        display: content.querySelectorAll('div.math-display .katex-display').length,
        diagramText: texts('.mermaid-diagram svg .nodeLabel, .mermaid-diagram svg text').join(' '),
        diagramStyle: content.querySelector('.mermaid-diagram svg style')?.textContent.length > 0,
      };
    });
    assert.deepEqual(seen.frontMatter, ['title', 'tags']);
    assert.equal(seen.h1, 'Extras 🎉');
    assert.equal(seen.paragraph, 'Thanks 👍 and :smile: stays. See the note1 and again1, and one more2.');
    assert.deepEqual(seen.alerts, [
      ['markdown-alert markdown-alert-note', 'Note', true],
      ['markdown-alert markdown-alert-warning', 'Warning', true],
    ]);
    assert.equal(seen.plainQuote, 'Not an alert[!TIP]');
    assert.deepEqual(seen.keywords, ['function', 'return']);
    assert.equal(seen.codeText, `${CODE}\n`);
    assert.equal(seen.katex, 2);
    assert.match(seen.prices, /but \$5 and \$6 are prices\.$/);
    assert.equal(seen.display, 1);
    assert.match(seen.diagramText, /Start.*Choice.*Done/);
    assert.equal(seen.diagramStyle, true);
  });

  it('draws math with the KaTeX fonts from the page', async () => {
    const loaded = await waitFor(() => app.session.executeAsync(() => document.fonts.ready.then(() =>
      [...document.fonts].filter((f) => f.family.replace(/"/g, '').startsWith('KaTeX') && f.status === 'loaded').length))
      .then((r) => r.ok), { timeout: 10000, what: 'KaTeX fonts' });
    assert.ok(loaded >= 1);
  });

  it('numbers footnotes, lists them at the end and links both ways; the ids stay unique', async () => {
    const notes = await app.session.execute(() => {
      const content = document.getElementById('content');
      const target = (a) => document.getElementById(a.getAttribute('href').slice(1));
      const refs = [...content.querySelectorAll('a[data-footnote-ref]')];
      const backs = [...content.querySelectorAll('a[data-footnote-backref]')];
      return {
        refs: refs.map((a) => [a.id, a.textContent, target(a)?.tagName]),
        backs: backs.map((a) => [a.getAttribute('href'), target(a) === refs.find((r) => `#${r.id}` === a.getAttribute('href'))]),
        items: [...content.querySelectorAll('section.footnotes li')].map((li) => [li.id, li.textContent.trim()]),
        heading: [...content.querySelectorAll('h2')].map((h) => h.id),
        last: content.lastElementChild.querySelector('section.footnotes') !== null,
      };
    });
    assert.deepEqual(notes.refs, [['fnref-note', '1', 'LI'], ['fnref-note-2', '1', 'LI'], ['fnref-2', '2', 'LI']]);
    assert.deepEqual(notes.backs, [['#fnref-note', true], ['#fnref-note-2', true], ['#fnref-2', true]]);
    assert.deepEqual(notes.items, [['fn-note', 'The note, with bold. ↩ ↩2'], ['fn-2', 'Second note. ↩']]);
    assert.deepEqual(notes.heading, ['fn-note-1', 'footnote-label']);
    assert.equal(notes.last, true);

    // A back-link brings its reference into view.
    const { ok: top } = await app.session.executeAsync(() => new Promise((resolve) => {
      document.querySelector('a[data-footnote-backref][href="#fnref-2"]').click();
      setTimeout(() => {
        const scroller = document.getElementById('scroller').getBoundingClientRect();
        resolve(document.getElementById('fnref-2').getBoundingClientRect().top - scroller.top);
      }, 1500);
    }));
    assert.ok(top >= -2 && top < 40, `reference at ${top}`);
  });

  it('copies a heading\'s address from the mark that hovering shows', async () => {
    await app.session.execute(() => {
      window.__copied = [];
      navigator.clipboard.writeText = (text) => {
        window.__copied.push(text);
        return Promise.resolve();
      };
      document.getElementById('scroller').scrollTop = 0;
    });
    const point = await screenPoint(app.session, '#content h1');
    await xdo(env.display, 'mousemove', String(point.x + 5), String(point.y));
    const mark = await waitFor(() => app.session.execute(() => {
      const button = document.querySelector('#content h1 > .heading-link');
      return button && { opacity: getComputedStyle(button).opacity, heading: button.parentElement.id };
    }), { what: 'the link mark' });
    assert.deepEqual(mark, { opacity: '1', heading: 'extras-' });
    const { ok: copied } = await app.session.executeAsync(() => new Promise((resolve) => {
      document.querySelector('#content h1 > .heading-link').click();
      setTimeout(() => resolve(window.__copied), 100);
    }));
    assert.deepEqual(copied, [`${join(env.files, 'extras.md')}#extras-`]);
    const text = await app.session.execute(() => document.querySelector('#content h1').textContent);
    assert.equal(text, 'Extras 🎉');
  });

  it('runs nothing from hostile diagrams and formulas', async () => {
    await openDocument(app.session, 'hostile.md');
    await waitFor(() => app.session.execute(() => document.querySelectorAll('#content .mermaid-diagram svg').length === 2),
      { timeout: 30000, what: 'the hostile diagrams' });
    const { ok: found } = await app.session.executeAsync(() => new Promise((resolve) => {
      for (const node of document.querySelectorAll('#content a, #content .mermaid-diagram *')) {
        node.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
      }
      setTimeout(() => resolve({
        pwned: [typeof window.__pwned, typeof window.__pwned3],
        scripts: document.querySelectorAll('#content script, #content foreignObject, #content [onerror], #content [onclick]').length,
        javascriptLinks: [...document.querySelectorAll('#content [href], #content [xlink\\:href]')]
          .filter((n) => /javascript:/i.test(n.getAttribute('href') ?? n.getAttribute('xlink:href') ?? '')).length,
        titlebar: getComputedStyle(document.getElementById('titlebar')).display !== 'none',
        mathErrors: document.querySelectorAll('#content .katex-error').length,
        url: location.href,
      }), 500);
    }));
    assert.deepEqual(found, {
      pwned: ['undefined', 'undefined'],
      scripts: 0,
      javascriptLinks: 0,
      titlebar: true,
      mathErrors: found.mathErrors,
      url: 'lumadoc://localhost/index.html',
    });
    assert.ok(found.mathErrors >= 1, 'the macro bomb shows as an error');
  });

  it('raised no console error and no policy violation', async () => {
    const trouble = await app.session.execute(() => window.__trouble);
    assert.deepEqual(trouble, []);
  });
});
