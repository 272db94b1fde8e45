// Script smuggled into a Markdown document never runs: every attempt below would, if it ran, add its
// name to a list in the page; the list must stay absent, the viewer must not navigate, and nothing
// outside the document's own content may change.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { testEnvironment } from './lib/environment.mjs';
import { sleep } from './lib/harness.mjs';
import { clickLinks, nextFrames, waitForTitle } from './lib/page.mjs';

const VIEWER = 'lumadoc://localhost/index.html';

// What a payload runs if it ever gets the chance: it leaves its name behind in the top page.
const run = (name) => `(top.__pwned=top.__pwned||[]).push('${name}')`;
const encoded = (text) => [...text].map((c) => `&#${c.codePointAt(0)};`).join('');

// [name, Markdown holding the attempt, true when it swallows the rest of the document as text]
const ATTEMPTS = [
  ['script', `<script>${run('script')}</script>`],
  ['script-mixed-case', `<ScRiPt>${run('script-mixed-case')}</sCrIpT>`],
  ['script-data-src', `<script src="data:text/javascript,${run('script-data-src')}"></script>`],
  ['img-onerror', `<img src="missing.png" onerror="${run('img-onerror')}">`],
  ['img-onerror-upper', `<IMG SRC=missing.png ONERROR="${run('img-onerror-upper')}">`],
  ['svg-onload', `<svg onload="${run('svg-onload')}"><circle r="5"/></svg>`],
  ['svg-script', `<svg><script>${run('svg-script')}</script></svg>`],
  ['svg-animate-href', `<svg><a><animate attributeName="href" values="javascript:${run('svg-animate-href')}"/><text y="20">svg link</text></a></svg>`],
  ['details-ontoggle', `<details open ontoggle="${run('details-ontoggle')}"><summary>d</summary>x</details>`],
  ['input-onfocus', `<input autofocus onfocus="${run('input-onfocus')}">`],
  ['video-source-onerror', `<video><source src="missing.mp4" onerror="${run('video-source-onerror')}"></video>`],
  ['body-onload', `<body onload="${run('body-onload')}">`],
  ['markdown-js-link', `[md js link](javascript:${run('markdown-js-link')})`],
  ['entity-js-link', `<a href="${encoded('javascript:')}${run('entity-js-link')}">entity js link</a>`],
  ['tab-js-link', `<a href="jav&#x09;ascript:${run('tab-js-link')}">tab js link</a>`],
  ['markdown-entity-js-link', `[md entity link](&#106;avascript:${run('markdown-entity-js-link')})`],
  ['data-html-link', `<a href="data:text/html,<script>${run('data-html-link')}</script>">data link</a>`],
  ['iframe-srcdoc', `<iframe srcdoc="<script>${run('iframe-srcdoc')}</script>"></iframe>`],
  ['iframe-js-src', `<iframe src="javascript:${run('iframe-js-src')}"></iframe>`],
  ['object-data', `<object data="data:text/html,<script>${run('object-data')}</script>"></object>`],
  ['embed-src', `<embed src="data:text/html,<script>${run('embed-src')}</script>">`],
  ['meta-refresh-js', `<meta http-equiv="refresh" content="0;url=javascript:${run('meta-refresh-js')}">`],
  ['meta-refresh-page', '<meta http-equiv="refresh" content="1;url=lumadoc://localhost/index.html?refreshed">'],
  ['base-href', `<base href="javascript:${run('base-href')}//">\n\n[relative after base](other.md)`],
  ['form-action', `<form action="javascript:${run('form-action')}"><button>form go</button></form>`],
  ['button-formaction', `<button formaction="javascript:${run('button-formaction')}">formaction go</button>`],
  ['css-url-js', `<div style="background:url(javascript:${run('css-url-js')})">css url</div>`],
  ['stylesheet-link', '<link rel="stylesheet" href="data:text/css,%23titlebar%7Bdisplay:none%7D">'],
  ['noscript-mxss', `<noscript><p title="</noscript><img src=x onerror=${run('noscript-mxss')}>">`],
  ['template', `<template><img src=x onerror="${run('template')}"></template>`],
  ['math-mxss', `<math><mtext><table><mglyph><style><!--</style><img title="--&gt;&lt;/mglyph&gt;&lt;img&Tab;src=1&Tab;onerror=${run('math-mxss')}&gt;">`, true],
];

// The page with the document's own content taken out, the document's name neutralised and the
// warm-up stages (which move on by themselves) left out.
const outsideContent = (session, names) => session.execute((docNames) => {
  const copy = document.documentElement.cloneNode(true);
  copy.querySelector('#content').replaceChildren();
  copy.removeAttribute('data-hwp-engine');
  copy.removeAttribute('data-markdown-warm');
  let html = copy.outerHTML;
  for (const name of docNames) html = html.replaceAll(name, 'DOCUMENT');
  const bar = document.getElementById('titlebar');
  return { html, titlebar: getComputedStyle(bar).display, body: getComputedStyle(document.body).display };
}, names);

const pageScene = (session) => session.execute(() => ({
  href: location.href,
  marker: window.__viewerMarker === true,
  pwned: window.__pwned ?? null,
}));

describe('script smuggled into a document', () => {
  const env = testEnvironment('lumadoc-injection');

  it('runs nothing, navigates nowhere and changes nothing outside the content', async () => {
    const names = ['benign.md', 'hostile.md', 'unclosed.md'];
    writeFileSync(join(env.files, 'benign.md'), '# Benign\n\n[hostile](hostile.md) [unclosed](unclosed.md)\n');
    writeFileSync(join(env.files, 'other.md'), '# Other\n');
    // Attempts that swallow what follows them come last.
    writeFileSync(join(env.files, 'hostile.md'), [
      '# Hostile',
      '[unclosed](unclosed.md)',
      ...ATTEMPTS.map(([name, markdown]) => `## ${name}\n\n${markdown}\n\nAfter ${name}.`),
      '',
    ].join('\n\n'));
    // A script element that is never closed swallows the rest of the document as its text.
    writeFileSync(join(env.files, 'unclosed.md'),
      `# Unclosed\n\nBefore the script.\n\n<script>\n${run('unclosed-script')}\n\n## After\n\n<img src=x onerror="${run('unclosed-after')}">\n`);

    const app = await env.launch({ args: [join(env.files, 'benign.md')] });
    try {
      const { session } = app;
      await waitForTitle(session, 'benign.md');
      await nextFrames(session);
      await session.execute(() => { window.__viewerMarker = true; });
      const before = await outsideContent(session, names);

      await clickLinks(session, ['hostile']);
      await waitForTitle(session, 'hostile.md');
      await nextFrames(session);
      // Time for delayed attempts (a refresh after a second, failed image loads) to fire.
      await sleep(2000);
      assert.deepEqual(await pageScene(session), { href: VIEWER, marker: true, pwned: null });

      // Every attempt is in the page as inert text or gone, and what follows each one is shown.
      const shown = await session.execute(() => document.getElementById('content').textContent);
      for (const [name, , swallows] of ATTEMPTS) {
        if (!swallows) assert.ok(shown.includes(`After ${name}.`), `the text after ${name} is shown`);
      }
      assert.deepEqual(await session.execute(() => [...document.querySelectorAll(
        '#content :is(script, iframe, object, embed, meta, base, link, form, style, noscript)')]
        .map((el) => el.outerHTML)), []);
      assert.deepEqual(await session.execute(() => [...document.querySelectorAll('#content *')]
        .flatMap((el) => [...el.attributes].map((a) => a.name))
        .filter((attr) => attr.startsWith('on') || attr === 'formaction' || attr === 'srcdoc')), []);

      // Clicking what is left of each link and button still runs nothing and goes nowhere.
      const clickable = await session.execute(() => [...document.querySelectorAll('#content :is(a, button, summary)')]
        .map((el) => el.textContent).filter((text) => text && !['relative after base', 'unclosed'].includes(text)));
      assert.ok(clickable.length >= 8, `clickable leftovers: ${clickable}`);
      await session.execute((texts) => {
        for (const el of document.querySelectorAll('#content :is(a, button, summary)')) {
          if (texts.includes(el.textContent)) el.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, view: window }));
        }
      }, clickable);
      await sleep(1000);
      assert.deepEqual(await pageScene(session), { href: VIEWER, marker: true, pwned: null });
      assert.equal(await session.title(), 'Lumadoc - hostile.md');
      assert.deepEqual(await outsideContent(session, names), before);

      await clickLinks(session, ['unclosed']);
      await waitForTitle(session, 'unclosed.md');
      await nextFrames(session);
      await sleep(1000);
      assert.deepEqual(await pageScene(session), { href: VIEWER, marker: true, pwned: null });
      const unclosed = await session.execute(() => document.getElementById('content').textContent);
      assert.ok(unclosed.includes('Before the script.'));
      assert.ok(!unclosed.includes('__pwned'), 'the script text is not shown as content');
      assert.deepEqual(await outsideContent(session, names), before);
    } finally {
      await app.stop();
    }
  });
});

// Pieces of HTML where taking the parse as it is could differ from DOMPurify's result: each must
// come out of the view's sanitiser exactly as from DOMPurify alone. [name, HTML, taken as parsed]
const SANITISER_CASES = [
  ['plain marked output', '<h2>T</h2>\n<p>a <strong>b</strong> <em>c</em> <code>x&lt;y&gt;</code> <a href="#t">t</a> <a href="other.md#x">o</a></p>\n<ul>\n<li><input checked="" disabled="" type="checkbox"> done</li>\n</ul>\n<table>\n<thead>\n<tr>\n<th align="left">h</th>\n</tr>\n</thead>\n<tbody><tr>\n<td align="right">d</td>\n</tr>\n</tbody></table>\n<pre><code class="language-js">if (a &lt; b) {}\n</code></pre>\n<blockquote>\n<p>q</p>\n</blockquote>\n<hr>\n<p><img src="pic.png" alt="pic" title="T"><br>x</p>\n', true],
  ['footnotes', '<section class="footnotes" data-footnotes=""><h2 id="footnote-label" class="sr-only">Footnotes</h2><ol><li id="user-content-fn-1"><p>n <a href="#user-content-fnref-1" data-footnote-backref="" aria-label="Back">↩</a></p></li></ol></section><p>x<sup><a href="#user-content-fn-1" id="user-content-fnref-1" data-footnote-ref="" aria-describedby="footnote-label">1</a></sup></p>', true],
  ['leading white space', '\n\n  <p>x</p>', true],
  ['white space only', ' \n ', true],
  ['text only', 'just text', true],
  ['empty', '', true],
  ['raw html kept', '<details open=""><summary>s</summary><div align="center" title="t" lang="ko" dir="ltr"><kbd>K</kbd> <mark>m</mark> <span style="color: red">r</span></div></details>', true],
  ['li value keeps its spaces', '<ol><li value=" 3 ">x</li></ol>', true],
  ['stray end tags first', '</p></br><p>x</p>', true],
  ['table parts outside a table', '<tr><td>cell</td></tr><p>after</p>', true],
  ['cell first', '<td>cell</td> text', true],
  ['trailing space in a value', '<p title="t ">x</p>', false],
  ['script link', '<a href="javascript:alert(1)">x</a>', false],
  ['data picture', '<img src="data:image/png;base64,AAAA">', true],
  ['data link', '<a href="data:text/html,x">x</a>', false],
  ['id shadowing the page', '<p id="cookie">x</p><img name="getElementById">', false],
  ['label-less for', '<div for="x">y</div>', false],
  ['value breaking out', '<p title="--&gt;">x</p><p title="a/&gt;b">y</p>', false],
  ['comment', '<p>a<!-- <b> --></p>', false],
  ['processing instruction', '<p>a<?php x ?></p>', false],
  ['event handler', '<img src="x.png" onerror="alert(1)">', false],
  ['svg', '<div class="markdown-alert"><p><svg class="octicon" viewBox="0 0 16 16"><path d="M0 0h1"></path></svg>Note</p></div>', false],
  ['math', '<math><mi>x</mi></math>', false],
  ['style and form', '<style>p{}</style><form><input></form>', false],
  ['frameset', '<frameset><frame src="x"></frameset>', false],
  ['head elements first', '<title>t</title><meta charset="x"><p>x</p>', true],
  ['noscript', '<noscript><p title="</noscript><img src=x onerror=alert(1)>"></noscript>', false],
  ['template', '<p>x</p><template><img src="x"></template>', false],
  ['unknown element', '<blink>x</blink>', false],
];

describe('the Markdown view\'s sanitiser', () => {
  const env = testEnvironment('lumadoc-sanitiser');

  it('gives exactly what DOMPurify alone gives, taking clean pieces as parsed', async () => {
    writeFileSync(join(env.files, 'index.md'), '# Index\n');
    const app = await env.launch({ args: [join(env.files, 'index.md')] });
    try {
      const { session } = app;
      await waitForTitle(session, 'index.md');
      const result = await session.executeAsync(async (cases, attempts) => {
        const { createMarkdownSanitizer, plainTreeClean, PLAIN_TAGS } = await import(new URL('views/markdown_sanitizer.js', document.baseURI).href);
        const settings = { RETURN_DOM_FRAGMENT: true, FORBID_TAGS: ['style', 'form'] };
        const sanitize = createMarkdownSanitizer(DOMPurify, window, settings);
        const alone = DOMPurify(window);
        const checker = DOMPurify(window);
        checker.setConfig(settings);
        const markupOf = (fragment) => {
          const box = document.createElement('div');
          box.append(fragment);
          return box.innerHTML;
        };
        const all = [
          ...cases,
          // Every element the sanitiser takes as parsed, with an attribute, is kept by DOMPurify.
          ...PLAIN_TAGS.map((tag) => [`<${tag}>`, `<div><${tag} class="c">x</${tag}></div>`, null]),
          // The hostile documents' attempts as marked turns them into HTML.
          ...attempts.map(([name, markdown]) => [name, marked.parse(markdown), null]),
        ];
        const wrong = [];
        for (const [name, html, asParsed] of all) {
          const body = new DOMParser().parseFromString(html, 'text/html').body;
          const clean = plainTreeClean(body, checker);
          if (asParsed !== null && clean !== asParsed) wrong.push(`${name}: as parsed ${clean}`);
          const ours = markupOf(sanitize(html));
          const theirs = markupOf(alone.sanitize(html, settings));
          if (ours !== theirs) wrong.push(`${name}: ${ours} instead of ${theirs}`);
        }
        return wrong;
      }, SANITISER_CASES, ATTEMPTS);
      assert.deepEqual(result, { ok: [] });
    } finally {
      await app.stop();
    }
  });
});
