// A small HWPX document of our own, made in code, that the HWP view opens once while the page is
// idle: its reading, layout and drawing run the engine's code the way a reader's document does
// (compressed parts, two faces in Korean and Latin, bold text, a bordered table), so that the
// reader's first document does not pay for the engine's first use. Pure: no DOM, runs under node.

const NS = 'xmlns:hp="http://www.hancom.co.kr/hwpml/2011/paragraph" '
  + 'xmlns:hs="http://www.hancom.co.kr/hwpml/2011/section" '
  + 'xmlns:hh="http://www.hancom.co.kr/hwpml/2011/head" '
  + 'xmlns:hc="http://www.hancom.co.kr/hwpml/2011/core"';

// The faces the engine maps to the installed serif and sans-serif CJK fonts.
export const WARM_FACES = ['함초롬바탕', '함초롬돋움'];

const LINES = [
  '제안요청서의 과업 범위와 일정은 다음과 같습니다. The schedule follows the table below.',
  '사업 기간: 계약일로부터 6개월 (Phase 1–3), 예산 1,250,000,000원 (VAT 포함).',
  '가나다라마바사 아자차카타파하 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz',
];

const CELLS = [
  ['구분', '내용', '기간'],
  ['분석', 'Requirements 분석 및 설계', '1개월'],
  ['구축', '시스템 구축 및 데이터 이관', '4개월'],
  ['시험', '통합 시험, 교육 및 안정화', '1개월'],
];

const escapeXml = (text) => text.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);

const fontface = (lang) => `<hh:fontface lang="${lang}" fontCnt="${WARM_FACES.length}">`
  + WARM_FACES.map((face, id) => `<hh:font id="${id}" face="${face}" type="TTF"/>`).join('')
  + '</hh:fontface>';

const charPr = (id, { height, face, bold = false }) => `<hh:charPr id="${id}" height="${height}" textColor="#000000">`
  + `<hh:fontRef hangul="${face}" latin="${face}" hanja="${face}" japanese="${face}" other="${face}" symbol="${face}" user="${face}"/>`
  + `${bold ? '<hh:bold/>' : ''}</hh:charPr>`;

const paraPr = (id, align) => `<hh:paraPr id="${id}"><hh:align horizontal="${align}"/>`
  + '<hh:margin><hh:left value="0"/><hh:right value="0"/><hh:prev value="0"/><hh:next value="400"/></hh:margin>'
  + '<hh:lineSpacing type="PERCENT" value="160"/></hh:paraPr>';

const HEADER = `<?xml version="1.0" encoding="UTF-8"?><hh:head ${NS} version="1.4" secCnt="1"><hh:refList>`
  + `<hh:fontfaces itemCnt="2">${fontface('HANGUL')}${fontface('LATIN')}</hh:fontfaces>`
  + '<hh:borderFills itemCnt="1"><hh:borderFill id="1">'
  + ['leftBorder', 'rightBorder', 'topBorder', 'bottomBorder']
    .map((side) => `<hh:${side} type="SOLID" width="0.12 mm" color="#000000"/>`).join('')
  + '<hc:fillBrush><hc:winBrush faceColor="#F2F2F2"/></hc:fillBrush></hh:borderFill></hh:borderFills>'
  + `<hh:charProperties itemCnt="3">${charPr(0, { height: 1000, face: 0 })}`
  + `${charPr(1, { height: 1400, face: 1, bold: true })}${charPr(2, { height: 900, face: 1 })}</hh:charProperties>`
  + `<hh:paraProperties itemCnt="2">${paraPr(0, 'JUSTIFY')}${paraPr(1, 'CENTER')}</hh:paraProperties>`
  + '</hh:refList></hh:head>';

const SECTION_DEF = '<hp:secPr><hp:pagePr landscape="WIDELY" width="59528" height="84186">'
  + '<hp:margin header="4252" footer="4252" gutter="0" left="8504" right="8504" top="5668" bottom="4252"/>'
  + '</hp:pagePr></hp:secPr>';

const paragraph = (text, { shape = 0, para = 0 } = {}) =>
  `<hp:p paraPrIDRef="${para}" styleIDRef="0"><hp:run charPrIDRef="${shape}"><hp:t>${escapeXml(text)}</hp:t></hp:run></hp:p>`;

const COLUMN_WIDTHS = [8000, 26000, 8520];

function table() {
  const width = COLUMN_WIDTHS.reduce((a, b) => a + b, 0);
  const rows = CELLS.map((cells, row) => `<hp:tr>${cells.map((text, col) => '<hp:tc borderFillIDRef="1">'
    + `<hp:subList vertAlign="CENTER">${paragraph(text, { shape: row === 0 ? 1 : 2, para: row === 0 ? 1 : 0 })}</hp:subList>`
    + `<hp:cellAddr colAddr="${col}" rowAddr="${row}"/><hp:cellSpan colSpan="1" rowSpan="1"/>`
    + `<hp:cellSz width="${COLUMN_WIDTHS[col]}" height="2400"/>`
    + '<hp:cellMargin left="510" right="510" top="141" bottom="141"/></hp:tc>').join('')}</hp:tr>`).join('');
  return `<hp:p paraPrIDRef="0" styleIDRef="0"><hp:run charPrIDRef="0">`
    + `<hp:tbl rowCnt="${CELLS.length}" colCnt="${COLUMN_WIDTHS.length}" cellSpacing="0" borderFillIDRef="1" textWrap="TOP_AND_BOTTOM">`
    + `<hp:sz width="${width}" height="${2400 * CELLS.length}"/>`
    + '<hp:pos treatAsChar="1" vertRelTo="PARA" horzRelTo="COLUMN" vertAlign="TOP" horzAlign="LEFT"/>'
    + `<hp:inMargin left="510" right="510" top="141" bottom="141"/>${rows}</hp:tbl></hp:run></hp:p>`;
}

function section(short) {
  const body = [
    `<hp:p paraPrIDRef="1" styleIDRef="0"><hp:run charPrIDRef="1">${SECTION_DEF}<hp:t>과업 개요 Overview</hp:t></hp:run></hp:p>`,
  ];
  for (const line of short ? LINES.slice(0, 1) : LINES) body.push(paragraph(line));
  if (!short) body.push(table());
  return `<?xml version="1.0" encoding="UTF-8"?><hs:sec ${NS}>${body.join('')}</hs:sec>`;
}

const MANIFEST = '<?xml version="1.0" encoding="UTF-8"?><opf:package xmlns:opf="http://www.idpf.org/2007/opf/">'
  + '<opf:manifest><opf:item id="header" href="Contents/header.xml" media-type="application/xml"/>'
  + '<opf:item id="section0" href="Contents/section0.xml" media-type="application/xml"/></opf:manifest>'
  + '<opf:spine><opf:itemref idref="header"/><opf:itemref idref="section0"/></opf:spine></opf:package>';

// ---- Packing ------------------------------------------------------------------------------

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n += 1) {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

export function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// Raw deflate in one block with the fixed codes, literals only: enough for the engine's inflater
// to decode, with no need for a compressor on the page.
export function deflateFixed(bytes) {
  const out = [];
  let bits = 0;
  let count = 0;
  const put = (value, length) => { // least significant bit first
    bits |= value << count;
    count += length;
    while (count >= 8) {
      out.push(bits & 0xff);
      bits >>>= 8;
      count -= 8;
    }
  };
  // Huffman codes go out most significant bit first.
  const code = (value, length) => {
    let reversed = 0;
    for (let i = 0; i < length; i += 1) reversed |= ((value >>> i) & 1) << (length - 1 - i);
    put(reversed, length);
  };
  put(1, 1); // last block
  put(1, 2); // fixed codes
  for (const b of bytes) {
    if (b < 144) code(0x30 + b, 8);
    else code(0x190 + b - 144, 9);
  }
  code(0, 7); // end of block (256)
  if (count > 0) out.push(bits & 0xff);
  return Uint8Array.from(out);
}

// A zip archive; entries are [name, bytes, deflate?].
function zip(entries) {
  const encoder = new TextEncoder();
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const [name, data, deflate] of entries) {
    const nameBytes = encoder.encode(name);
    const body = deflate ? deflateFixed(data) : data;
    const header = (central) => {
      const b = new DataView(new ArrayBuffer(central ? 46 : 30));
      let at = 0;
      const u16 = (v) => { b.setUint16(at, v, true); at += 2; };
      const u32 = (v) => { b.setUint32(at, v >>> 0, true); at += 4; };
      u32(central ? 0x02014b50 : 0x04034b50); // signature
      if (central) u16(20); // made by
      u16(20); // version needed
      u16(0); // flags
      u16(deflate ? 8 : 0); // method
      u16(0); u16(0); // time, date
      u32(crc32(data));
      u32(body.length);
      u32(data.length);
      u16(nameBytes.length);
      u16(0); // extra
      if (central) {
        u16(0); u16(0); u16(0); // comment, disk, internal attributes
        u32(0); // external attributes
        u32(offset); // local header
      }
      return new Uint8Array(b.buffer);
    };
    locals.push(header(false), nameBytes, body);
    centrals.push(header(true), nameBytes);
    offset += 30 + nameBytes.length + body.length;
  }
  const directorySize = centrals.reduce((n, part) => n + part.length, 0);
  const end = new DataView(new ArrayBuffer(22));
  end.setUint32(0, 0x06054b50, true);
  end.setUint16(8, entries.length, true);
  end.setUint16(10, entries.length, true);
  end.setUint32(12, directorySize, true);
  end.setUint32(16, offset, true);
  const parts = [...locals, ...centrals, new Uint8Array(end.buffer)];
  const out = new Uint8Array(parts.reduce((n, part) => n + part.length, 0));
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

// The document's bytes, made anew on each call; a short one has a heading and one line only.
export function warmDocumentBytes({ short = false } = {}) {
  const encoder = new TextEncoder();
  return zip([
    ['mimetype', encoder.encode('application/hwp+zip'), false],
    ['Contents/content.hpf', encoder.encode(MANIFEST), true],
    ['Contents/header.xml', encoder.encode(HEADER), true],
    ['Contents/section0.xml', encoder.encode(section(short)), true],
  ]);
}
