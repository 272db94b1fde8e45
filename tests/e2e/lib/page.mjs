// Small helpers for looking at and driving the viewer page from a test.
import { waitFor } from './harness.mjs';

// Where a point of an element is on the screen (the web view fills the frameless window): its
// centre, but no more than 20 px from its left edge and 10 px from its top.
export async function screenPoint(session, selector) {
  const rect = await session.windowRect();
  const box = await session.execute((sel) => {
    const r = document.querySelector(sel).getBoundingClientRect();
    return { x: r.left + Math.min(r.width / 2, 20), y: r.top + Math.min(r.height / 2, 10) };
  }, selector);
  return { x: rect.x + box.x, y: rect.y + box.y };
}

// A host command through the page's bridge: { ok: value } or { err: text }.
export const invoke = (session, command, args) =>
  session.executeAsync((c, a) => window.__LUMADOC__.invoke(c, a), command, args ?? {});

export const pageState = (session) => session.execute(() => ({
  title: document.title,
  barTitle: document.getElementById('tb-title').textContent,
  startHidden: document.getElementById('empty-state').hidden,
  contentHidden: document.getElementById('content').hidden,
  contentClass: document.getElementById('content').className,
  scrollTop: document.getElementById('scroller').scrollTop,
  url: location.href,
}));

export const waitForTitle = (session, name, timeout = 20000) =>
  waitFor(async () => (await session.title()) === `Lumadoc - ${name}`, { timeout, what: `the title ${name}` });

export const nextFrames = (session) =>
  session.executeAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

// Clicks the document links with these texts in one go (in the same task, or `gap` ms apart).
export const clickLinks = (session, texts, gap = 0) => session.execute((names, delay) => {
  const links = names.map((n) => [...document.querySelectorAll('#content a')].find((a) => a.textContent === n));
  links.forEach((link, i) => (delay ? setTimeout(() => link.click(), i * delay) : link.click()));
}, texts, gap);
