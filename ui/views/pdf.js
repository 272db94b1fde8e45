// The PDF view: our viewer page (pdf.js) in a frame that fills the content element. The host
// admits the document's folder and makes it the current document; the viewer page loads the file
// itself through the local-file URL and reports its position, which holds whatever the zoom.
import { fileNameOf } from '../core.js';

const VIEWER_PAGE = 'pdf/viewer.html';

export function createPdfView(ctx) {
  const { el, state } = ctx;
  let frame = null;

  return {
    load: (path) => ctx.invoke('open_binary', { path }),

    show(path, saved, { fragment = '', forcedScroll = null }) {
      frame = document.createElement('iframe');
      const query = new URLSearchParams({ file: ctx.host.convertFileSrc(path) });
      // A page named in the link wins over the remembered position.
      const top = forcedScroll ?? (saved || 0);
      if (!fragment && top > 0) query.set('top', String(top));
      frame.src = `${VIEWER_PAGE}?${query}${fragment ? `#${fragment}` : ''}`;
      frame.title = fileNameOf(path);
      const shown = frame;
      state.anchorGeneration += 1;
      state.linkTargets = new WeakMap();
      // Until the viewer has restored the position there is nothing to report.
      state.viewOffset = () => (shown.isConnected ? shown.contentWindow?.lumadocPdf?.offset() ?? null : null);
      el.content.className = 'markdown-body pdf-mode';
      el.content.replaceChildren(frame);
      ctx.showContent();
      state.currentPath = path;
      ctx.setTitle(fileNameOf(path));
      frame.addEventListener('load', () => {
        if (shown.isConnected) ctx.focusDocument(shown);
      }, { once: true });
    },

    fail: (err) => ctx.showError(err),

    // Whether a message came from the viewer page on screen.
    isFrameWindow: (source) => frame !== null && frame.isConnected && source === frame.contentWindow,
  };
}
