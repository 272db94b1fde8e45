// The Markdown road's script time under node, without and with GitHub's extras, on documents that
// use none of them (1 MB of prose, 1 MB and 100 KB of sections whose code names no language):
// marked alone in pieces against the same through createDocumentPieces. Interleaved runs, medians;
// prints figures, asserts nothing (the output must be the same).
import * as markedLib from 'marked';
import { createDocumentPieces, createPieceRenderer, MARKED_SETUP, stickStartAnchored } from '../../ui/core.js';
stickStartAnchored(markedLib.Lexer.rules.block.gfm);
stickStartAnchored(markedLib.Lexer.rules.inline.breaks);
function section(i) {
  const rows = Array.from({ length: 12 }, (_, r) => `| ${i}.${r} | 항목 ${r} | ${(r * 37) % 101} | \`value_${r}\` | 설명 텍스트 ${r} |`).join('\n');
  return `## Section ${i}: 설치와 설정\n\nThis paragraph has **bold**, *emphasis*, \`inline code\`, a [link to part ${i}](#section-${i}-설치와-설정)\nand a [neighbour](other.md#part-${i}). 한국어 문장도 섞여 있어서 글꼴 대체가 일어납니다.\nSecond line of the same paragraph, kept as a line break.\n\n| Id | 이름 | Count | Key | Note |\n|---|---|---:|---|---|\n${rows}\n\n\`\`\`\nfunction step${i}(input) {\n  const values = input.map((v) => v * ${i});\n  return values.filter((v) => v % 3 === 0).reduce((a, b) => a + b, 0);\n}\n\`\`\`\n\n![figure ${i}](img/figure%20${i % 8}.png?v=${i})\n\n- item one of ${i}\n- item two with \`code\`\n  - nested item\n- [ ] task to do\n- [x] task done\n\n> A quotation in section ${i}, with a footnote-like remark.\n\n`;
}
function proseSection(i) {
  const sentence = `Sentence ${i} of the prose section, with **bold** and *emphasis*, 한국어 문장도 조금 섞었습니다. `;
  return `## Chapter ${i}\n\n${Array.from({ length: 4 }, () => sentence.repeat(5)).join('\n\n')}\n\n`;
}
const doc = (make, bytes) => { let t = '# Bench\n\n'; for (let i = 0; t.length < bytes; i++) t += make(i); return t; };
const docs = { 'prose 1MB': doc(proseSection, 1 << 20), 'plain 1MB (code without language)': doc(section, 1 << 20), 'plain 100KB': doc(section, 100 << 10) };
const base = new markedLib.Marked(...MARKED_SETUP);
const drain = (p) => { let n = 0; for (;;) { const r = p.next(); n += r.html.length; if (r.done) return n; } };
const A = (t) => drain(createPieceRenderer(base, t, 16384));
const B = (t) => drain(createDocumentPieces(markedLib, t, 16384, { render: {} }).pieces);
const med = (v) => [...v].sort((a, b) => a - b)[v.length >> 1];
for (const [name, text] of Object.entries(docs)) {
  if (A(text) !== B(text)) throw new Error('differs');
  const a = [], b = [];
  for (let k = 0; k < 15; k++) {
    let t = performance.now(); A(text); a.push(performance.now() - t);
    t = performance.now(); B(text); b.push(performance.now() - t);
  }
  console.log(`${name}: before ${med(a).toFixed(1)} ms, after ${med(b).toFixed(1)} ms (${((med(b) / med(a) - 1) * 100).toFixed(1)} %)`);
}
