// The PDF view's place in the open sequence. This build cannot show PDF documents yet; the routing,
// the reload and the sequencing already lead here, and the real view replaces this module.
export function createPdfView(ctx) {
  return {
    load: async () => null,
    show(path) {
      ctx.showError(`${path}\n이 버전에서는 아직 PDF 문서를 볼 수 없습니다.`);
    },
    fail: (err) => ctx.showError(err),
  };
}
