import { test } from 'node:test';
import assert from 'node:assert/strict';

import { SVG_ATTRIBUTES, SVG_TAGS, svgAttributeAllowed, svgAttributeKeptAsIs } from '../../ui/views/svg_profile.js';

const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

test('svgAttributeAllowed keeps embedded pictures, web and mail links and references inside the page', () => {
  const cases = [
    // [tag, attribute, value, kept]
    ['image', 'href', PNG, true],
    ['image', 'xlink:href', PNG, true],
    ['image', 'href', 'data:image/jpeg;base64,/9j/4AAQ', true],
    ['image', 'href', 'data:image/gif;base64,R0lGOD lh', true],
    ['image', 'href', 'DATA:IMAGE/BMP;BASE64,Qk0=', true],
    ['image', 'href', 'data:image/webp;base64,UklGRg==', true],
    ['image', 'href', 'data:image/svg+xml;base64,PHN2Zz4=', false],
    ['image', 'href', 'data:image/svg+xml,<svg onload="alert(1)"/>', false],
    ['image', 'href', 'data:text/html;base64,PHNjcmlwdD4=', false],
    ['image', 'href', 'data:image/png,raw', false],
    ['image', 'href', 'data:image/png;base64,AAAA"><script>', false],
    ['image', 'href', 'https://example.org/tracker.png', false],
    ['image', 'href', 'file:///etc/passwd', false],
    ['image', 'href', 'picture.png', false],
    ['a', 'href', 'https://example.org/guide?x=1#part', true],
    ['a', 'href', 'http://example.org/', true],
    ['a', 'xlink:href', 'HTTPS://example.org/', true],
    ['a', 'href', 'mailto:someone@example.org', true],
    ['a', 'href', 'javascript:alert(1)', false],
    ['a', 'xlink:href', 'javascript:alert(1)', false],
    ['a', 'href', 'data:text/html,<script>alert(1)</script>', false],
    ['a', 'href', 'file:///home/user/x.hwp', false],
    ['a', 'href', 'tel:+821012345678', false],
    ['a', 'href', '#top', false],
    ['a', 'href', '//example.org/', false],
    ['a', 'href', PNG, false],
    ['pattern', 'href', '#other', false],
    ['linearGradient', 'xlink:href', '#other', false],
    ['rect', 'href', 'https://example.org/', false],
    ['rect', 'fill', 'url(#grad1)', true],
    ['rect', 'fill', "url('#grad1')", true],
    ['g', 'clip-path', 'url( "#clip" )', true],
    ['path', 'marker-end', 'url(#arrow)', true],
    ['image', 'filter', 'url(#grey)', true],
    ['rect', 'fill', 'url(https://example.org/p.svg#g)', false],
    ['rect', 'fill', 'URL(//example.org/p.svg#g)', false],
    ['g', 'filter', 'url(data:image/svg+xml;base64,AAAA#f)', false],
    ['rect', 'fill', 'u\\72l(https://example.org/p.svg#g)', false],
    ['rect', 'stroke', '\\75rl(//example.org/p.svg)', false],
    ['rect', 'fill', '#ffcc00', true],
    ['g', 'transform', 'matrix(1 0 0 1 10 20)', true],
    ['text', 'font-family', "'함초롬바탕', 'Noto Serif CJK KR', serif", true],
  ];
  for (const [tag, name, value, kept] of cases) {
    assert.equal(svgAttributeAllowed(tag, name, value), kept, `${tag} ${name}="${value}"`);
  }
});

test('the profile names what pages are drawn with and nothing that runs or loads by itself', () => {
  for (const tag of ['image', 'a', 'clipPath', 'defs', 'g', 'linearGradient', 'radialGradient', 'stop', 'pattern',
    'ellipse', 'circle', 'path', 'polygon', 'polyline', 'marker', 'filter', 'feColorMatrix', 'text', 'rect', 'line']) {
    assert.ok(SVG_TAGS.includes(tag), tag);
  }
  for (const tag of ['script', 'foreignObject', 'style', 'use', 'animate', 'set', 'iframe', 'feImage', 'object']) {
    assert.ok(!SVG_TAGS.includes(tag), tag);
  }
  for (const name of ['clip-path', 'fill', 'stroke-width', 'stroke-dasharray', 'marker-end', 'opacity', 'transform',
    'href', 'xlink:href', 'preserveAspectRatio', 'textLength', 'lengthAdjust', 'letter-spacing', 'word-spacing']) {
    assert.ok(SVG_ATTRIBUTES.includes(name), name);
  }
  for (const name of ['style', 'onload', 'onclick', 'target', 'attributeName', 'begin', 'src']) {
    assert.ok(!SVG_ATTRIBUTES.includes(name), name);
  }
});

test('svgAttributeKeptAsIs passes only attributes that neither the profile nor DOMPurify would touch', () => {
  const cases = [
    // [tag, attribute as parsed, value, kept as is]
    ['svg', 'viewBox', '0 0 793.71 1122.52', true],
    ['svg', 'xmlns', 'http://www.w3.org/2000/svg', true],
    ['svg', 'xml:space', 'preserve', true],
    ['text', 'font-family', "'함초롬바탕', 'Noto Serif CJK KR', 'NanumMyeongjo', serif", true],
    ['path', 'd', 'M0 0L4 2L0 4z', true],
    ['g', 'transform', 'translate(10 20)', true],
    ['g', 'clip-path', 'url(#c1)', true],
    ['clipPath', 'id', 'c1', true],
    ['image', 'href', PNG, true],
    ['image', 'xlink:href', PNG, true],
    ['a', 'href', 'https://example.org/guide?x=1#part', true],
    ['a', 'href', 'mailto:someone@example.org', true],
    ['rect', 'width', '', true],
    // Not in the profile, or not in the case the parser gives it.
    ['rect', 'onclick', 'x()', false],
    ['rect', 'style', 'fill: red', false],
    ['g', 'data-page', '1', false],
    ['svg', 'viewbox', '0 0 1 1', false],
    // Refused by the profile's own checks.
    ['image', 'href', 'https://example.org/t.png', false],
    ['a', 'href', 'javascript:alert(1)', false],
    ['rect', 'fill', 'url(https://example.org/p.svg#g)', false],
    // Values DOMPurify would drop or rewrite.
    ['rect', 'fill', 'javascript:alert(1)', false],
    ['rect', 'fill', 'vbscript:x', false],
    ['rect', 'fill', 'data:text/html,x', false],
    ['text', 'font-family', 'a/>b', false],
    ['text', 'font-family', 'x--> y', false],
    ['text', 'font-family', 'x</style>', false],
    ['rect', 'width', ' 5', false],
    ['rect', 'width', '5\u00a0', false],
    ['text', 'font-family', 'Serif\u3000', false],
    ['a', 'href', ' https://example.org/', false],
    // Nothing left once the address check strips its spaces: no scheme DOMPurify allows.
    ['rect', 'fill', '\u200b', false],
    ['rect', 'fill', '\u0001', false],
    ['rect', 'fill', '\u180e', false],
    // Kept, though not in the shape most values have.
    ['rect', 'fill', 'a\u0001b', true],
    ['text', 'font-family', '"HY헤드라인M", serif', true],
    ['rect', 'fill', '#0a0b0c', true],
    ['rect', 'x', '-12.5', true],
  ];
  for (const [tag, name, value, kept] of cases) {
    assert.equal(svgAttributeKeptAsIs(tag, name, value), kept, `${tag} ${name}="${value}"`);
  }
});
