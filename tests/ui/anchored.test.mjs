import { test } from 'node:test';
import assert from 'node:assert/strict';

import { Marked } from '../../node_modules/marked/lib/marked.esm.js';
import { isStartAnchored, setextCandidateEnd, stickStartAnchored } from '../../ui/core.js';

test('isStartAnchored accepts only patterns that can match at position 0 alone', () => {
  const cases = [
    [/^a/, true],
    [/^(a|b)c/, true],
    [/^(?:a(?:b|c))+/, true],
    [/^[|]x/, true],
    [/^[\]|]x/, true], // an escaped bracket does not end the class
    [/^\|x/, true],
    [/^\(|x/, false], // an escaped parenthesis opens no group
    [/^a|b/, false],
    [/^(?:a)|(b)/, false],
    [/^a|^b/, true], // every alternative anchored
    [/^a|^b|c/, false],
    [/a/, false],
    [/a^/, false],
    [/^a/m, false],
    [/^a/g, false],
    [/^a/y, false],
    [/^a/iu, true],
    ['^a', false],
    [null, false],
  ];
  for (const [re, expected] of cases) {
    assert.equal(isStartAnchored(re), expected, String(re));
  }
});

test('stickStartAnchored replaces anchored patterns with twins that match the same way', () => {
  const rules = { head: /^(#{1,6}) (.*)/, list: /^ *[-*] (\w+)/i, any: /b+/, either: /^a|b/, name: 'x' };
  const original = { ...rules };
  assert.equal(stickStartAnchored(rules), 2);
  assert.equal(rules.any, original.any);
  assert.equal(rules.either, original.either);
  assert.equal(rules.name, 'x');

  const inputs = ['## Title', 'x ## Title', '# A\n## B', '', '- Item', '  * ITEM rest', 'text - item'];
  for (const key of ['head', 'list']) {
    // Repeated calls on different inputs: a sticky pattern must not carry its position over.
    for (const input of [...inputs, ...inputs]) {
      assert.deepEqual(rules[key].exec(input), original[key].exec(input), `${key} exec ${JSON.stringify(input)}`);
      assert.equal(rules[key].test(input), original[key].test(input), `${key} test ${JSON.stringify(input)}`);
      assert.deepEqual(input.match(rules[key]), input.match(original[key]));
      assert.equal(input.replace(rules[key], '<$1>'), input.replace(original[key], '<$1>'));
      assert.equal(input.search(rules[key]), input.search(original[key]));
    }
  }
});

test('marked gives the same HTML with sticky rules', async () => {
  const samples = [
    '# Heading\n\nSetext\n======\n\nSub\n---\n',
    'one\ntwo\n\n***\n\n- a\n- b\n  - c\n\n1. x\n2. y\n\n- [ ] task\n- [x] done\n',
    '> quote\n> more\n\n    indented code\n\n```js\nconst a = 1;\n```\n',
    '<div id="x">html</div>\n\n[ref]: https://example.com "Title"\n\nSee [it][ref] and [inline](./a%20b.md#part-2).\n',
    '| a | b |\n|---|:-:|\n| 1 | 2 |\n| 3 | 4 |\n\ntext after\n',
    '**bold** *em* `code` ~~del~~ https://example.com <b>tag</b>\\\nhard break\nsoft break\n',
    '![img](img/a%20b.png?v=2) 한글 문단\n둘째 줄\n\n## 설치 방법 {#x}\n',
    '    \n\n\n\n', // blank lines only
  ];
  const opts = { gfm: true, breaks: true, async: false };
  const before = samples.map((s) => new Marked(opts).parse(s));
  const probe = new Marked(opts);
  // The shared rule tables that the page patches.
  const { block, inline } = probe.Lexer.rules;
  assert.ok(stickStartAnchored(block.gfm) > 10);
  assert.ok(stickStartAnchored(inline.breaks) > 5);
  const after = samples.map((s) => new Marked(opts).parse(s));
  assert.deepEqual(after, before);
});

test('the linear setext check leaves marked\'s output as it was', () => {
  const samples = [
    'Title\n===\n\ntext\n',
    'two\nlines\n---\n\n\n\nnext\n',
    'para\n\n---\n', // a rule after a blank line
    '- item\n---\n',
    'text\n  ---  \nmore\n',
    'text\n    ---\n', // indented too far: no heading
    'a\n> quote\n---\n',
    'a\nb\nc\n', // no underline at all
    'first\n=== not an underline\n',
    'x\n===',
    'log line 1\nlog line 2\nlog line 3\n'.repeat(50),
  ];
  const opts = { gfm: true, breaks: true, async: false };
  const plain = new Marked(opts);
  const bounded = new Marked(opts);
  bounded.use({ tokenizer: { lheading: (src) => (setextCandidateEnd(src) < 0 ? undefined : false) } });
  for (const sample of samples) assert.equal(bounded.parse(sample), plain.parse(sample), JSON.stringify(sample));
});

test('setextCandidateEnd finds the first underline before a blank line', () => {
  const cases = [
    ['Title\n===\n\n\nx', 12],
    ['a\nb\n--- \nc', 9],
    ['a\n\n---\n', -1],
    ['a\nb\nc', -1],
    ['single line', -1],
    ['a\n=== x\n', -1],
    ['a\n===', 5],
  ];
  for (const [src, want] of cases) assert.equal(setextCandidateEnd(src), want, JSON.stringify(src));
});
